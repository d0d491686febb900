// The detail drawer: everything the page knows about one repository, drawn from `state` on
// every redraw while it is open. Its markup is built as text and put in only when it changed,
// with the scroll position kept; every value from the back end goes through esc.
import { $, esc } from './dom.js';
import { fmt, kat, t } from './i18n.js';
import { icon } from './icons.js';
import { call } from './channel.js';
import { state } from './state.js';
import { rel, shortModel, size } from './format.js';
import { forgeName } from './hosts.js';
import { repoAvatar } from './avatar.js';
import { activityKind, aiEnabled, pillHtml } from './status.js';
import { progressHtml } from './row.js';
import { FocusReturn, focusPlace, restoreFocus } from './focus.js';
import { modalOpen } from './modal.js';
import { forget, patch } from './patch.js';
import { actions, dialogs } from './registry.js';
import { runVerb, verbDisabled, verbIcon, verbLabel } from './repo_actions.js';

// The repository the drawer's content was last drawn for.
let builtFor = null;
const returnFocus = new FocusReturn();

export function drawerOpen() {
  return state.drawerId !== null;
}

function markRows() {
  for (const row of $('#list').children) row.classList.toggle('selected', row.dataset.id === state.drawerId);
}

// The drawer takes the focus itself (Tab goes on to its first control), so that no control
// shows a focus ring or takes an Enter the user did not aim at it. It takes it once it has
// become visible, which a transition may hold back by a few frames, and only from what had it
// when the drawer opened: never from a dialog or from a field the user went to in the meantime.
function takeFocus(id, from, tries) {
  const drawer = $('#drawer');
  const el = document.activeElement;
  if (state.drawerId !== id || modalOpen() || drawer.contains(el)) return;
  if (el !== from && el !== document.body) return;
  drawer.focus({ preventScroll: true });
  if (document.activeElement !== drawer && tries > 1) requestAnimationFrame(() => takeFocus(id, from, tries - 1));
}

// A repository opened anew starts at the top of the drawer; the drawer takes the focus once it is
// shown and gives it back to what had it when it closes.
export function openDrawer(id) {
  if (!state.repos.has(id)) return;
  const drawer = $('#drawer');
  const again = state.drawerId === id;
  const from = document.activeElement;
  if (state.drawerId === null) returnFocus.take(drawer);
  state.drawerId = id;
  renderDrawer();
  if (!again) drawer.scrollTop = 0;
  $('#drawer-scrim').hidden = false;
  drawer.setAttribute('aria-hidden', 'false');
  requestAnimationFrame(() => {
    if (state.drawerId !== id) return;
    drawer.classList.add('open');
    takeFocus(id, from, 10);
  });
  markRows();
}

export function closeDrawer() {
  const wasOpen = state.drawerId !== null;
  state.drawerId = null;
  const drawer = $('#drawer');
  drawer.classList.remove('open');
  drawer.setAttribute('aria-hidden', 'true');
  $('#drawer-scrim').hidden = true;
  markRows();
  if (wasOpen) returnFocus.give(drawer);
}

const mono = (text) => `<span class="mono">${esc(text)}</span>`;
const heading = (title, aside = '') =>
  `<div class="d-head"><h3>${esc(title)}</h3>${aside ? `<span class="d-aside">${esc(aside)}</span>` : ''}</div>`;
const kv = (label, value, second = '') =>
  `<div class="kv"><div class="k">${esc(label)}</div><div class="v">${value}` +
  `${second ? `<div class="v2">${second}</div>` : ''}</div></div>`;

function headHtml(r) {
  const ai = r.ai;
  return '<header class="d-top">' + repoAvatar(r, 'lg') +
    `<div class="d-who"><div class="d-owner">${esc(r.owner)}</div>` +
    `<h2 class="d-name" title="${esc(r.name)}">${esc(r.name)}</h2>` +
    (ai && ai.title ? `<div class="d-aititle">${icon('sparkle')}<span>${esc(ai.title)}</span></div>` : '') +
    `<button type="button" class="link-btn" data-dact="github">${esc(verbLabel('github', r))}${icon(verbIcon('github', r))}</button></div>` +
    `<button type="button" class="icon-btn" data-dact="close" title="${esc(t('schliessen.esc'))}">${icon('x')}</button>` +
    '</header>';
}

const disabled = (name, r) => (verbDisabled(name, r) ? ' disabled' : '');

function overviewHtml(r) {
  const meta = r.meta || {};
  const remote = r.remote || {};
  const upd = r.status === 'outdated' || r.status === 'missing';
  const progress = activityKind(r) === 'downloading' ? `<div class="d-progress">${progressHtml(r)}</div>` : '';
  return '<section class="d-sec d-overview">' + pillHtml(r) +
    (meta.description ? `<p class="drawer-desc">${esc(meta.description)}</p>` : '') +
    (r.status === 'error' && remote.error
      ? `<div class="d-error">${icon('alertCircle')}<span class="msg">${esc(remote.error)}</span></div>` : '') +
    progress +
    '<div class="d-buttons">' +
    `<button type="button" class="btn primary" data-dact="update"${disabled('update', r)}>` +
    `${icon(verbIcon('update', r))}<span>${esc(t(upd ? 'jetzt.aktualisieren' : 'pruefen'))}</span></button>` +
    `<button type="button" class="btn" data-dact="folder"${disabled('folder', r)}>` +
    `${icon(verbIcon('folder', r))}<span>${esc(t('ordner.oeffnen'))}</span></button></div></section>`;
}

function aiButton(r, cls, idleIcon, idleKey) {
  if (r.analyzing) {
    return `<button type="button" class="${cls}" data-dact="ai" disabled><span class="spinner"></span>` +
      `<span>${esc(t('ki.analysiere'))}</span></button>`;
  }
  return `<button type="button" class="${cls}" data-dact="ai">${icon(idleIcon)}<span>${esc(t(idleKey))}</span></button>`;
}

function aiHtml(r) {
  const ai = r.ai;
  const models = state.settings && state.settings.aiModels;
  const aside = ai && ai.analyzedAt ? `${shortModel(ai.model, models)} · ${rel(ai.analyzedAt)}` : '';
  let body;
  if (ai) {
    const chips = [];
    if (ai.category) chips.push(`<span class="chip ai">${esc(kat(ai.category))}</span>`);
    if (ai.game) chips.push(`<span class="chip ai">${esc(ai.game)}</span>`);
    for (const tag of ai.tags || []) chips.push(`<span class="chip faint">${esc(tag)}</span>`);
    const head = r.remote && r.remote.sha;
    const newer = ai.sha && head && !String(head).startsWith(ai.sha);
    body = '<div class="ai-card">' +
      `<div class="ai-title">${icon('sparkle')}<span>${esc(ai.title)}</span></div>` +
      (chips.length ? `<div class="chips">${chips.join('')}</div>` : '') +
      (ai.summary ? `<p class="ai-summary">${esc(ai.summary)}</p>` : '') +
      (newer ? `<p class="ai-newer">${esc(t('ki.neuer'))}</p>` : '') +
      aiButton(r, 'btn small', 'sparkle', 'ki.neu') + '</div>';
  } else if (aiEnabled()) {
    body = `<p class="d-muted">${esc(t('ki.leer.an'))}</p>` + aiButton(r, 'btn ai-tint', 'sparkle', 'ki.einordnen');
  } else {
    body = `<p class="d-muted">${esc(t('ki.leer.aus'))}</p>` +
      `<button type="button" class="btn" data-dact="ai-settings">${icon('key')}<span>${esc(t('ki.einrichten'))}</span></button>`;
  }
  return `<section class="d-sec">${heading(t('ki.titel'), aside)}${body}</section>`;
}

function hostHtml(r) {
  const meta = r.meta || {};
  const remote = r.remote || {};
  const commit = remote.commit || {};
  const rows = [];
  rows.push(kv(t('kv.branch'), r.effectiveBranch ? mono(r.effectiveBranch) : '–',
    esc(t(r.branch ? 'kv.fest' : 'kv.standard'))));
  let value = '–';
  if (commit.message) value = esc(commit.message);
  else if (remote.sha) value = `<span class="d-muted">${esc(t('kv.nadetails'))}</span>`;
  let second = '';
  if (remote.sha) {
    second = mono(String(remote.sha).slice(0, 7));
    if (commit.author) second += ` · ${esc(commit.author)}`;
    if (commit.date) second += ` · ${esc(rel(commit.date))}`;
  }
  rows.push(kv(t('kv.commit'), value, second));
  const hasStars = meta.stars !== null && meta.stars !== undefined;
  if (meta.language || hasStars) {
    const parts = [];
    if (meta.language) parts.push(meta.language);
    if (hasStars) parts.push(`★ ${fmt.nf0.format(meta.stars)}`);
    if (meta.archived) parts.push(t('archiviert'));
    rows.push(kv(t('kv.info'), esc(parts.join(' · '))));
  }
  rows.push(kv(t('kv.geprueft'), esc(remote.checkedAt ? rel(remote.checkedAt) : t('noch.nie'))));
  return `<section class="d-sec">${heading(t('auf', { f: forgeName(r.host) }))}<div class="kvs">${rows.join('')}</div></section>`;
}

function versionsHtml(r) {
  const versions = r.versions || [];
  const k = (state.settings && state.settings.keepVersions) || 0;
  const aside = t('sich.aside', { n: versions.length, k, s: size(r.localSize) });
  const head = r.remote && r.remote.sha;
  let body;
  if (!versions.length) {
    body = `<p class="d-muted">${esc(t('keine.sicherung'))}</p>`;
  } else {
    body = '<div class="vers">' + versions.map((v, i) => {
      let badge = '';
      if (i === 0) {
        const current = head && v.sha && String(head).startsWith(v.sha);
        badge = current ? `<span class="badge ok">${esc(t('badge.aktuell'))}</span>`
          : `<span class="badge">${esc(t('badge.neueste'))}</span>`;
      }
      return `<div class="ver" data-file="${esc(v.fileName)}">${icon('zip', 'ver-ico')}` +
        `<div class="ver-main"><div class="ver-date">${esc(fmt.dfLong.format(new Date(v.created)))}${badge}</div>` +
        `<div class="ver-meta">${mono(v.sha)} · ${esc(size(v.size))}</div></div>` +
        '<div class="ver-acts">' +
        `<button type="button" class="icon-btn small" data-vact="reveal" title="${esc(t('explorer'))}">${icon('folder')}</button>` +
        `<button type="button" class="icon-btn small danger" data-vact="delete" title="${esc(t('sich.loeschen.tip'))}">${icon('trash')}</button>` +
        '</div></div>';
    }).join('') + '</div>';
  }
  return `<section class="d-sec">${heading(t('sicherungen'), aside)}${body}</section>`;
}

function optLine(title, desc, control, { label = true } = {}) {
  const tag = label ? 'label' : 'div';
  return `<${tag} class="opt"><span class="opt-text"><b>${esc(title)}</b><span>${esc(desc)}</span></span>${control}</${tag}>`;
}

function optionsHtml(r) {
  const f = forgeName(r.host);
  const lines = [];
  lines.push(optLine(t('opt.watch'), t('opt.watch.d'),
    `<input type="checkbox" class="switch" data-dact="watch"${r.watchOnly ? ' checked' : ''}>`));
  if (r.news) {
    const d = r.seenAt ? fmt.dfLong.format(new Date(r.seenAt)) : t('seit.ansehen');
    lines.push(optLine(t('neu.seit', { d }), t('opt.neu.d', { f }),
      '<span class="opt-btns">' +
      `<button type="button" class="btn small" data-dact="compare">${icon(verbIcon('compare', r))}<span>${esc(t('wasneu'))}</span></button>` +
      `<button type="button" class="btn small" data-dact="seen">${icon(verbIcon('seen', r))}<span>${esc(t('gesehen'))}</span></button></span>`,
      { label: false }));
  }
  lines.push(optLine(t('opt.auto'), t('opt.auto.d'),
    `<input type="checkbox" class="switch" data-dact="paused"${r.paused ? '' : ' checked'}>`));
  lines.push(optLine(t('neu.herunterladen'), t('opt.neuladen.d'),
    `<button type="button" class="btn small" data-dact="force"${disabled('force', r)}>${esc(t('neuladen'))}</button>`,
    { label: false }));
  return `<section class="d-sec">${heading(t('optionen'))}<div class="opts">${lines.join('')}</div></section>`;
}

export function drawerHtml(r) {
  return headHtml(r) + overviewHtml(r) + aiHtml(r) + hostHtml(r) + versionsHtml(r) + optionsHtml(r) +
    `<div class="d-remove"><button type="button" class="btn plain danger-text" data-dact="remove">` +
    `${icon(verbIcon('remove', r))}<span>${esc(t('entfernen.qel'))}</span></button></div>`;
}

export function renderDrawer() {
  const r = state.drawerId !== null ? state.repos.get(state.drawerId) : null;
  if (!r) return;  // its repository has gone: applySnapshot closes it
  const drawer = $('#drawer');
  drawer.dataset.id = r.id;
  if (!drawer.childElementCount) forget(drawer);
  patch(drawer, drawerHtml(r), (el, markup) => {
    // Drawn anew for the same repository: the content stays where the user's eyes and focus are.
    const same = builtFor === r.id;
    const top = same ? el.scrollTop : 0;
    const place = same ? focusPlace(el) : -1;
    el.innerHTML = markup;
    el.scrollTop = top;
    restoreFocus(el, place);
    builtFor = r.id;
  });
}

// The drawer's buttons: its own two, and the repository verbs of the same name.
const DRAWER_OWN = Object.freeze({
  close: () => closeDrawer(),
  'ai-settings': () => dialogs.settings('ai'),
});
const DRAWER_VERBS = Object.freeze(['github', 'update', 'folder', 'ai', 'compare', 'seen', 'force', 'remove']);

function drawerAction(name, r) {
  if (Object.hasOwn(DRAWER_OWN, name)) DRAWER_OWN[name](r);
  else if (DRAWER_VERBS.includes(name)) runVerb(name, r);
}

const VERSION_ACTIONS = Object.freeze({
  reveal: (r, fileName) => call('reveal_version', { id: r.id, fileName }),
  delete: (r, fileName) => actions.confirmDeleteVersion(r.id, fileName),
});

function shown() {
  return state.drawerId !== null ? state.repos.get(state.drawerId) : null;
}

export function wireDrawer() {
  const drawer = $('#drawer');
  drawer.addEventListener('click', (e) => {
    const r = shown();
    if (!r || !(e.target instanceof Element)) return;
    const vbtn = e.target.closest('[data-vact]');
    if (vbtn) {
      const ver = vbtn.closest('[data-file]');
      const act = VERSION_ACTIONS[vbtn.dataset.vact];
      if (ver && act) act(r, ver.dataset.file);
      return;
    }
    const btn = e.target.closest('button[data-dact]');
    if (btn) drawerAction(btn.dataset.dact, r);
  });
  drawer.addEventListener('change', (e) => {
    const r = shown();
    const el = e.target;
    if (!r || !(el instanceof HTMLInputElement)) return;
    let sent;
    if (el.dataset.dact === 'watch') sent = runVerb('watch', r, el.checked);
    else if (el.dataset.dact === 'paused') sent = runVerb('pause', r, !el.checked);
    else return;
    // The switch shows what the back end holds: a refused change puts it back.
    sent.catch((err) => {
      forget(drawer);
      renderDrawer();
      throw err;
    });
  });
  // The second click of a double click on a row lands on the scrim its first click showed: it
  // leaves the drawer open (the double click opens the row's folder, see wire.js).
  $('#drawer-scrim').addEventListener('click', (e) => {
    if (e.detail < 2) closeDrawer();
  });
}
