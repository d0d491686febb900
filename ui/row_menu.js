// The context menu of one repository: its items are fixed when it opens.
import { t } from './i18n.js';
import { call } from './channel.js';
import { state } from './state.js';
import { showMenu } from './menu.js';
import { forgeName } from './hosts.js';
import { isBusy } from './status.js';
import { openDrawer } from './drawer.js';
import { analyzeRepo, confirmRemove, copyText, openCompare, updateRepo } from './actions.js';

// The menu opened from a row's button: its left edge this far left of the button's right edge.
export const MENU_WIDTH = 220;
const BELOW = 4;

export function rowMenuItems(r) {
  const busy = isBusy(r);
  const id = r.id;
  const items = [
    { icon: 'refresh', label: t('pruefen.aktualisieren'), disabled: busy, run: () => updateRepo(id) },
    { icon: 'download', label: t('neu.herunterladen'), disabled: busy, run: () => updateRepo(id, true) },
    { icon: 'sparkle', label: t(r.ai ? 'ki.erneut' : 'ki.einordnen'), disabled: !!r.analyzing,
      run: () => analyzeRepo(id) },
    { separator: true },
    { icon: 'folder', label: t('ordner.oeffnen'), disabled: !(r.versions || []).length,
      run: () => call('open_repo_folder', { id }) },
    { icon: 'external', label: t('auf.oeffnen', { f: forgeName(r.host) }),
      run: () => call('open_url', { url: r.htmlUrl }) },
    { icon: 'copy', label: t('link.kopieren'), run: () => copyText(r.htmlUrl) },
    { icon: 'info', label: t('details'), hint: 'Enter', run: () => openDrawer(id) },
    { separator: true },
  ];
  if (r.news) {
    items.push({ icon: 'compare', label: t('menu.compare'), run: () => openCompare(id) });
    items.push({ icon: 'check', label: t('gesehen.markieren'), run: () => call('mark_seen', { id }) });
  }
  items.push(r.watchOnly
    ? { icon: 'download', label: t('menu.sichern'), run: () => call('set_watch_only', { id, on: false }) }
    : { icon: 'eye', label: t('menu.beob'), run: () => call('set_watch_only', { id, on: true }) });
  items.push(r.paused
    ? { icon: 'play', label: t('opt.auto'), run: () => call('set_paused', { id, paused: false }) }
    : { icon: 'pause', label: t('pausieren'), run: () => call('set_paused', { id, paused: true }) });
  items.push({ icon: 'trash', label: t('entfernen.dots'), danger: true, disabled: busy,
    run: () => confirmRemove(id) });
  return items;
}

export function rowMenu(id, x, y, from = null) {
  const r = state.repos.get(id);
  if (!r) return;
  showMenu(x, y, rowMenuItems(r), from);
}

// Opened from the row's "more" button: ends under the button, then kept inside the window.
export function rowMenuAtButton(id, button) {
  const b = button.getBoundingClientRect();
  rowMenu(id, b.right - MENU_WIDTH, b.bottom + BELOW, button);
}
