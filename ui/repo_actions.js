// The verbs on one repository, one row each: its icon and label (functions of the repository
// where they change with it), the row button's tooltip where it differs from the label, when
// the verb applies at all and, in the row, whether it shows there, when it is disabled, its key,
// and what it does: `run(r, el)` sends the command or starts the action. The row's buttons, the
// drawer, the row menu and the keyboard draw from this table; the actions and views it starts
// come from the registry.
import { t } from './i18n.js';
import { call } from './channel.js';
import { forgeName } from './hosts.js';
import { aiEnabled, isBusy } from './status.js';
import { actions, views } from './registry.js';

const hasVersions = (r) => (r.versions || []).length > 0;
const hasNews = (r) => !!r.news;

export const REPO_ACTIONS = Object.freeze({
  update: {
    icon: 'refresh', label: () => t('pruefen.aktualisieren'), disabled: isBusy,
    tip: (r) => t(r.status === 'outdated' || r.status === 'missing' ? 'jetzt.aktualisieren' : 'pruefen.aktualisieren'),
    rowClass: (r) => (isBusy(r) ? 'spinning' : ''),
    run: (r) => actions.updateRepo(r.id),
  },
  force: {
    icon: 'download', label: () => t('neu.herunterladen'), disabled: isBusy,
    run: (r) => actions.updateRepo(r.id, true),
  },
  ai: {
    icon: 'sparkle', label: (r) => t(r.ai ? 'ki.erneut' : 'ki.einordnen'), disabled: (r) => !!r.analyzing,
    inRow: () => aiEnabled(),
    rowClass: (r) => [r.analyzing ? 'pulsing' : '', r.ai ? 'ai' : ''].filter(Boolean).join(' '),
    run: (r) => actions.analyzeRepo(r.id),
  },
  folder: {
    icon: 'folder', label: () => t('ordner.oeffnen'), disabled: (r) => !hasVersions(r),
    inRow: (r) => !r.watchOnly,
    run: (r) => call('open_repo_folder', { id: r.id }),
  },
  github: {
    icon: 'external', label: (r) => t('auf.oeffnen', { f: forgeName(r.host) }),
    run: (r) => call('open_url', { url: r.htmlUrl }),
  },
  copy: { icon: 'copy', label: () => t('link.kopieren'), run: (r) => actions.copyText(r.htmlUrl) },
  details: { icon: 'info', label: () => t('details'), key: 'Enter', run: (r) => views.openDrawer(r.id) },
  compare: {
    icon: 'compare', label: () => t('menu.compare'), tip: () => t('row.compare.tip'), when: hasNews,
    run: (r) => actions.openCompare(r.id),
  },
  seen: {
    icon: 'check', label: () => t('gesehen.markieren'), when: hasNews,
    run: (r) => call('mark_seen', { id: r.id }),
  },
  // `on`: whether only to watch; the opposite of what the repository does by default.
  watch: {
    icon: (r) => (r.watchOnly ? 'download' : 'eye'), label: (r) => t(r.watchOnly ? 'menu.sichern' : 'menu.beob'),
    run: (r, on = !r.watchOnly) => call('set_watch_only', { id: r.id, on }),
  },
  pause: {
    icon: (r) => (r.paused ? 'play' : 'pause'), label: (r) => t(r.paused ? 'opt.auto' : 'pausieren'),
    run: (r, paused = !r.paused) => call('set_paused', { id: r.id, paused }),
  },
  remove: {
    icon: 'trash', label: () => t('entfernen.dots'), danger: true, disabled: isBusy,
    run: (r) => actions.confirmRemove(r.id),
  },
  more: { icon: 'more', label: () => t('weitere'), run: (r, button) => views.rowMenuAtButton(r.id, button) },
});

// The row's buttons and the row menu's items, in order (null: a separator).
export const ROW_BUTTONS = Object.freeze(['update', 'ai', 'compare', 'seen', 'folder', 'more']);
export const MENU_ITEMS = Object.freeze(['update', 'force', 'ai', null, 'folder', 'github', 'copy', 'details',
  null, 'compare', 'seen', 'watch', 'pause', 'remove']);

const of = (value, r) => (typeof value === 'function' ? value(r) : value);

export const verbIcon = (name, r) => of(REPO_ACTIONS[name].icon, r);
export const verbLabel = (name, r) => REPO_ACTIONS[name].label(r);
export const verbDisabled = (name, r) => !!(REPO_ACTIONS[name].disabled && REPO_ACTIONS[name].disabled(r));
export const verbApplies = (name, r) => !REPO_ACTIONS[name].when || REPO_ACTIONS[name].when(r);

// The verbs of the row's buttons for the repository `r`, and of its menu (null: a separator).
export const rowVerbs = (r) => ROW_BUTTONS.filter((name) => verbApplies(name, r) &&
  (!REPO_ACTIONS[name].inRow || REPO_ACTIONS[name].inRow(r)));
export const menuVerbs = (r) => MENU_ITEMS.filter((name) => name === null || verbApplies(name, r));

// Runs the verb `name` on the repository `r` (or, for one not in the page's state, `{ id }`).
export function runVerb(name, r, el) {
  return REPO_ACTIONS[name].run(r, el);
}

// The verb that the key `key` runs on a repository, or null.
export function verbForKey(key) {
  return Object.keys(REPO_ACTIONS).find((name) => REPO_ACTIONS[name].key === key) ?? null;
}
