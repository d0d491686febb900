// The page's one client state record and the way it is drawn: every change goes into `state`,
// and the page is drawn from it, at most once per animation frame.
//
// The parts of a drawing are the functions in `render`; app.js puts the views' own in their place
// (frame, hero card, list, rows, status bar, drawer).
import { perFrame } from './dom.js';
import { applyTheme } from './theme.js';
import { views } from './registry.js';

const STORE_PREFIX = 'zq.';
export const SORTS = Object.freeze(['status', 'name', 'title', 'added', 'changed', 'updated', 'size']);

export function load(name, fallback) {
  try {
    const v = window.localStorage.getItem(STORE_PREFIX + name);
    return v === null ? fallback : v;
  } catch {
    return fallback;
  }
}

export function store(name, value) {
  try {
    window.localStorage.setItem(STORE_PREFIX + name, String(value));
  } catch {
    // only the stored choice is lost
  }
}

function storedSort() {
  const v = load('sort', 'status');
  return SORTS.includes(v) ? v : 'status';
}

export const state = {
  settings: null,
  repos: new Map(),
  run: { running: false, total: 0, done: 0 },
  nextCheckAt: null,
  paths: null,
  version: '',
  autostartActive: false,
  filter: 'all',
  sort: storedSort(),
  query: '',
  drawerId: null,
  unseenErrors: 0,
  dismissedClip: new Set(),
  lastClip: '',
};

const noop = () => {};
export const render = { frame: noop, hero: noop, list: noop, rows: noop, statusbar: noop, drawer: noop };

export function hasBackupDir() {
  return !!(state.settings && state.settings.backupDir);
}

export function renderAll() {
  render.frame();
  if (!hasBackupDir()) return;
  render.hero();
  render.list();
  render.statusbar();
  if (state.drawerId !== null) render.drawer();
}

// What the next frame draws: everything, or only what the activity of these repositories
// changes (their rows, the hero card, the status bar, and the drawer when it shows one of them).
const pending = { all: false, rows: new Set() };
const request = perFrame(() => renderPending());

export function scheduleRender() {
  pending.all = true;
  request();
}

// For a change of one repository's activity alone (its progress).
export function scheduleActivityRender(id) {
  pending.rows.add(id);
  request();
}

// Draws what was asked for since the last frame.
export function renderPending() {
  const ids = [...pending.rows];
  const all = pending.all;
  pending.all = false;
  pending.rows.clear();
  if (all) {
    renderAll();
    return;
  }
  if (!ids.length || !hasBackupDir()) return;
  render.hero();
  render.rows(ids);
  render.statusbar();
  if (state.drawerId !== null && ids.includes(state.drawerId)) render.drawer();
}

export function applySnapshot(snap) {
  state.settings = snap.settings ?? null;
  state.run = snap.run ?? { running: false, total: 0, done: 0 };
  state.nextCheckAt = snap.nextCheckAt ?? null;
  state.paths = snap.paths ?? null;
  state.version = snap.version ?? '';
  state.autostartActive = !!snap.autostartActive;
  state.repos = new Map();
  for (const r of snap.repos || []) state.repos.set(r.id, r);
  applyTheme(state.settings);
  renderAll();
  // A drawer whose repository has gone closes once the rest is drawn (without a backup folder
  // nothing of the main view is drawn, the drawer included).
  if (hasBackupDir() && state.drawerId !== null && !state.repos.has(state.drawerId)) views.closeDrawer();
}

// One repository as the back end last sent it; a new one goes to the end of the list.
export function upsert(view) {
  state.repos.set(view.id, view);
  scheduleRender();
}
