// The settings dialog: a navigation column of six tabs and the page of the chosen tab. Every
// change is saved at once and the dialog is drawn again from the snapshot that comes back;
// events of the back end change the state but never redraw an open dialog.
import { $$, esc } from './dom.js';
import { t, th } from './i18n.js';
import { icon } from './icons.js';
import { call } from './channel.js';
import { state } from './state.js';
import { modal } from './modal.js';
import { focusFirst, focusPlace, restoreFocus } from './focus.js';
import { toast } from './toast.js';
import { gross, intervalLabel, rel } from './format.js';
import { THEMES, saveSetting, sendQueued } from './settings_save.js';
import { choiceCtl, group, row, segmentsCtl, stepperCtl, switchCtl, wireControls } from './controls.js';
import { githubPage, wireGithubPage } from './settings_accounts.js';
import { PAGE_KEYS, keyChip } from './keys.js';
import { aiPage, wireAiPage } from './settings_ai.js';

export const TABS = Object.freeze([
  { id: 'general', icon: 'sliders', label: 'tab.general' },
  { id: 'schedule', icon: 'clock', label: 'tab.schedule' },
  { id: 'storage', icon: 'layers', label: 'tab.storage' },
  { id: 'github', icon: 'key', label: 'tab.github' },
  { id: 'ai', icon: 'sparkle', label: 'tab.ai' },
  { id: 'about', icon: 'info', label: 'tab.about' },
]);
export const INTERVALS = Object.freeze([1, 3, 6, 12, 24, 48, 72, 168, 336]);
const TOAST_LONG_MS = 6000;
const TOAST_FAIL_MS = 7000;

let settingsTab = 'general';
let opening = null;

const settings = () => state.settings || {};

// Reports a folder scan ("adopt") or a list import ("import"); null (cancelled) shows nothing.
export function listResult(result, prefix) {
  if (!result) return;
  const added = (result.added || []).length;
  const failed = result.failed || [];
  if (added > 0) toast(t(`${prefix}.n`, { n: added }), 'success');
  else if (failed.length === 0) toast(t(`${prefix}.0`), 'info');
  if (failed.length > 0) {
    const first = failed[0];
    toast(t('adopt.fail', { n: failed.length, i: first.input, m: first.message }), 'error', null,
      TOAST_FAIL_MS);
  }
}

export function chooseDir() {
  return sendQueued('choose_backup_dir').then((snap) => {
    if (!snap) return;
    renderSettings();
    toast(t('ordner.geaendert'), 'success');
  }, () => {});
}

function intervalOptions(stored) {
  const hours = [...INTERVALS];
  if (!hours.includes(stored)) hours.push(stored);
  return hours.map((h) => ({ value: h, label: gross(intervalLabel(h)) }));
}

function pageHead(title, lead) {
  return `<h2 class="set-h">${title}</h2><p class="set-lead">${lead}</p>`;
}

function generalPage(s) {
  const themes = THEMES.map((v) => ({ value: v, label: t(`theme.${v}`) }));
  return pageHead(th('tab.general'), th('gen.lead')) +
    group(th('gen.system'), [
      row({ title: th('gen.autostart'), desc: th('gen.autostart.d'), control: switchCtl('autostart', !!s.autostart) }),
      row({ title: th('gen.tray'), desc: th('gen.tray.d'), control: switchCtl('closeToTray', !!s.closeToTray) }),
      row({ title: th('gen.notif'), desc: th('gen.notif.d'), control: switchCtl('notifications', !!s.notifications) }),
    ]) +
    group(th('gen.darst'), [
      row({ title: th('gen.theme'), desc: th('gen.theme.d'),
        control: segmentsCtl('theme', themes, THEMES.includes(s.theme) ? s.theme : 'system') }),
    ]);
}

function schedulePage(s) {
  const auto = !!s.autoCheck;
  const next = auto && state.nextCheckAt ? th('sch.next', { rel: rel(state.nextCheckAt) }) : '';
  const hours = Number(s.intervalHours);
  return pageHead(th('tab.schedule'), th('sch.lead')) +
    group('', [
      row({ title: th('sch.auto'), desc: th('sch.auto.d'), control: switchCtl('autoCheck', auto) }),
      row({ title: th('sch.freq'), desc: next, disabled: !auto,
        control: choiceCtl('intervalHours', intervalOptions(hours), hours) }),
      row({ title: th('sch.dl'), desc: th('sch.dl.d'), disabled: !auto,
        control: switchCtl('autoDownload', !!s.autoDownload, !auto) }),
      row({ title: th('sch.watch'), desc: th('sch.watch.d'), control: switchCtl('watchByDefault', s.watchByDefault === true) }),
      row({ title: th('sch.start'), desc: th('sch.start.d'), control: switchCtl('checkOnStartup', !!s.checkOnStartup) }),
    ]);
}

function storagePage(s) {
  const folder = `<div class="set-folder">${icon('folder')}` +
    `<span class="set-folder-path mono path">${esc(s.backupDir || '–')}</span>` +
    `<button type="button" class="btn small" data-act="open-backup">${th('oeffnen')}</button>` +
    `<button type="button" class="btn small" data-act="choose-dir">${th('aendern')}</button></div>`;
  const listButtons = `<button type="button" class="btn small" data-act="export">${th('sto.export')}</button>` +
    `<button type="button" class="btn small" data-act="import">${th('sto.import')}</button>`;
  return pageHead(th('tab.storage'), th('sto.lead')) +
    `<div class="set-group-title">${th('sto.ordner')}</div>${folder}` +
    `<p class="set-note">${th('sto.drive')}</p>` +
    group(th('sto.liste'), [
      row({ title: th('sto.adopt'), desc: th('sto.adopt.d'), control: switchCtl('autoAdopt', s.autoAdopt !== false) }),
      row({ title: th('sto.scan'), desc: th('sto.scan.d'),
        control: `<button type="button" class="btn small" data-act="scan">${th('sto.scan')}</button>` }),
      row({ title: th('sto.liste'), desc: th('sto.liste.d'), control: listButtons }),
    ]) +
    group(th('sto.versionen'), [
      row({ title: th('sto.keep'), desc: th('sto.keep.d'), control: stepperCtl('keepVersions', Number(s.keepVersions), 1, 50) }),
      row({ title: th('sto.par'), desc: th('sto.par.d'), control: stepperCtl('parallelDownloads', Number(s.parallelDownloads), 1, 8) }),
    ]);
}

function aboutPage() {
  const paths = state.paths || {};
  const ctrl = th('k.strg');
  return pageHead(th('ab.titel'), '') +
    `<div class="set-card"><img src="icon.png" alt="" width="44" height="44" draggable="false">` +
    `<div><div class="set-title">Qel</div><div class="set-desc">${th('ab.version', { v: state.version })}</div></div></div>` +
    group(th('ab.daten'), [
      row({ title: th('ab.config'), desc: `<span class="mono path">${esc(paths.configFile || '')}</span>`,
        control: `<button type="button" class="btn small" data-act="open-data">${th('oeffnen')}</button>` }),
      row({ title: th('ab.modus'), desc: th(paths.portable ? 'ab.portabel' : 'ab.profil') }),
    ]) +
    group(th('ab.kurz'), PAGE_KEYS.map((k) =>
      `<div class="set-key"><span>${th(k.label)}</span><kbd class="key-chip">${keyChip(k, ctrl)}</kbd></div>`));
}

const PAGES = {
  general: generalPage,
  schedule: schedulePage,
  storage: storagePage,
  github: () => githubPage(),
  ai: () => aiPage(),
  about: aboutPage,
};

function dialogMarkup() {
  const tabs = TABS.map((tab) => `<button type="button" class="set-tab${tab.id === settingsTab ? ' active' : ''}"` +
    ` data-tab="${tab.id}">${icon(tab.icon)}<span>${th(tab.label)}</span></button>`).join('');
  return `<nav class="set-nav"><h2 class="set-nav-h">${th('einstellungen')}</h2>${tabs}` +
    `<div class="set-nav-foot">${th('nav.foot')}</div></nav>` +
    `<section class="set-page" data-page="${settingsTab}">` +
    `<button type="button" class="icon-btn set-close" data-close title="${th('schliessen')}">${icon('x')}</button>` +
    `${PAGES[settingsTab](settings())}<div class="set-fade" aria-hidden="true"></div></section>`;
}

const notAwaited = (cmd) => () => call(cmd);

const ACTIONS = {
  'open-backup': notAwaited('open_backup_dir'),
  'open-data': notAwaited('open_data_dir'),
  'choose-dir': chooseDir,
  scan: () => call('scan_backup_dir').then((r) => listResult(r, 'adopt'), () => {}),
  export: () => call('export_list').then((p) => {
    if (p) toast(t('export.ok', { p }), 'success', null, TOAST_LONG_MS);
  }, () => {}),
  import: () => call('import_list').then((r) => listResult(r, 'import'), () => {}),
};

function wireDialog(el) {
  for (const b of $$('[data-tab]', el)) {
    b.addEventListener('click', () => {
      settingsTab = b.dataset.tab;
      renderSettings();
    });
  }
  for (const c of $$('[data-close]', el)) c.addEventListener('click', () => opening.close());
  for (const b of $$('[data-act]', el)) {
    const act = ACTIONS[b.dataset.act];
    if (act) b.addEventListener('click', act);
  }
  const page = el.querySelector('.set-page');
  if (settingsTab === 'github') wireGithubPage(page);
  else if (settingsTab === 'ai') wireAiPage(page);
  else wireControls(page, saveSetting);
}

export function settingsOpen() {
  return !!opening && opening.isOpen();
}

// Draws the open settings dialog anew from the state; does nothing while it is not open.
// The focused control and, on the same tab, the page's scroll position stay where they were.
export function renderSettings() {
  if (!settingsOpen()) return;
  const el = opening.el;
  const place = focusPlace(el);
  const before = el.querySelector('.set-page');
  const top = before && before.dataset.page === settingsTab ? before.scrollTop : 0;
  el.innerHTML = dialogMarkup();
  wireDialog(el);
  el.querySelector('.set-page').scrollTop = top;
  if (place >= 0) restoreFocus(el, place);
  else if (!el.contains(document.activeElement)) focusFirst(el);
}

export function openSettings(tab) {
  if (tab && TABS.some((x) => x.id === tab)) settingsTab = tab;
  opening = modal('', true, 'settings-modal');
  renderSettings();
  return opening;
}
