// The back end's events and what each changes in the page's state.
import { $ } from './dom.js';
import { t, tn } from './i18n.js';
import { listen } from './channel.js';
import { applySnapshot, scheduleActivityRender, scheduleRender, state, upsert } from './state.js';
import { closeDrawer } from './drawer.js';
import { toast } from './toast.js';
import { setFilter } from './actions.js';

export const EVENTS = Object.freeze(['snapshot', 'repo-updated', 'repo-removed', 'repo-progress',
  'run-state', 'next-check', 'run-finished', 'toast', 'log']);

const OFFLINE_MS = 6000;
const hasItems = (list) => Array.isArray(list) && list.length > 0;

// The toast after a check run, or null when none is shown.
export function summaryToast(sum, hidden = document.visibilityState === 'hidden') {
  if (sum.trigger === 'auto' && hidden) return null;
  if (sum.cancelled) return { text: t('run.abgebrochen'), kind: 'info' };
  if (sum.offline) return { text: t('run.offline'), kind: 'warn', duration: OFFLINE_MS };
  const parts = [];
  if (hasItems(sum.updated)) parts.push(t('gesichert', { x: tn('n.repos', sum.updated.length) }));
  if (hasItems(sum.outdated)) parts.push(t('run.mitupdate', { n: sum.outdated.length }));
  if (hasItems(sum.failed)) parts.push(t('mit.fehler', { n: sum.failed.length }));
  if (!parts.length) parts.push(t(sum.checked > 0 ? 'hero.ok' : 'run.nichts'));
  const failed = hasItems(sum.failed);
  return { text: parts.join(' · '), kind: failed ? 'warn' : 'success', showErrors: failed };
}

const handlers = {
  snapshot: (snap) => applySnapshot(snap),
  'repo-updated': (view) => upsert(view),
  'repo-removed': (id) => {
    state.repos.delete(id);
    if (state.drawerId === id) closeDrawer();
    scheduleRender();
  },
  'repo-progress': (p) => {
    const r = p && state.repos.get(p.id);
    if (!r) return;
    r.activity = p.activity;
    scheduleActivityRender(p.id);
  },
  'run-state': (run) => {
    state.run = run;
    scheduleRender();
  },
  'next-check': (time) => {
    state.nextCheckAt = time ?? null;
    scheduleRender();
  },
  'run-finished': (sum) => {
    const s = summaryToast(sum);
    if (!s) return;
    const action = s.showErrors ? { label: t('anzeigen'), run: () => setFilter('error') } : null;
    toast(s.text, s.kind, action, s.duration);
  },
  toast: (m) => toast(m && m.text, m && m.kind),
  log: (entry) => {
    if (!entry || entry.level !== 'error') return;
    state.unseenErrors += 1;
    $('#activity-badge').hidden = false;
  },
};

// Subscribes to every event, one after the other, in the order of EVENTS.
export async function subscribe() {
  for (const name of EVENTS) await listen(name, handlers[name]);
}

