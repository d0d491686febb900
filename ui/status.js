// A repository's status as the list shows it: the activity while one runs, else the back end's
// status word; the rank of each for the status sort, and the pill that shows it.
import { esc } from './dom.js';
import { fmt, t } from './i18n.js';
import { icon } from './icons.js';
import { state } from './state.js';

export const activityKind = (r) => (r.activity && r.activity.kind) || 'idle';
export const isBusy = (r) => activityKind(r) !== 'idle';

const LIVE = new Set(['checking', 'queued', 'downloading']);

export function displayStatus(r) {
  const kind = activityKind(r);
  return LIVE.has(kind) ? kind : r.status;
}

export const STATUS_ORDER = Object.freeze({
  error: 0,
  downloading: 1, checking: 1, queued: 1,
  new: 2, outdated: 2,
  missing: 3,
  unknown: 4,
  seen: 5, current: 5,
});

// True when a Claude key is stored (blank counts as none).
export function aiEnabled() {
  const key = state.settings && state.settings.aiApiKey;
  return typeof key === 'string' && key.trim() !== '';
}

// "Neuer Stand seit …" with the time the user last looked, or the words for "last time".
export function newSince(r) {
  const d = r.seenAt ? fmt.dfLong.format(new Date(r.seenAt)) : t('seit.ansehen');
  return t('neu.seit', { d });
}

// Percent of a download with a known, non-zero total, else null.
export function downloadPercent(a) {
  if (!a || !a.total) return null;
  return Math.floor((a.received * 100) / a.total);
}

const DOT = '<span class="dot"></span>';
const SPIN = '<span class="spinner"></span>';

function pillParts(r, s) {
  switch (s) {
    case 'current': return ['current', icon('check'), t('pill.current'), ''];
    case 'outdated': return ['outdated', DOT, t('pill.outdated'), ''];
    case 'missing': return ['missing', DOT, t('pill.missing'), ''];
    case 'new': return ['outdated', DOT, t('pill.new'), newSince(r)];
    case 'seen': return ['current', icon('eye'), t('pill.seen'), ''];
    case 'unknown': return ['unknown', DOT, t('pill.unknown'), ''];
    case 'error': return ['error', icon('alertCircle'), t('pill.error'), (r.remote && r.remote.error) || ''];
    case 'checking': return ['busy', SPIN, t('pill.checking'), ''];
    case 'queued': return ['queued', icon('hourglass'), t('pill.queued'), ''];
    case 'downloading': {
      const p = downloadPercent(r.activity);
      return ['busy', SPIN, p === null ? t('pill.laedt') : t('pill.pct', { p }), ''];
    }
    default: return null;
  }
}

// The status pill's markup; an unknown status gives none.
export function pillHtml(r) {
  const p = pillParts(r, displayStatus(r));
  if (!p) return '';
  const [cls, mark, text, tip] = p;
  const title = tip ? ` title="${esc(tip)}"` : '';
  return `<span class="pill ${cls}"${title}>${mark}<span>${esc(text)}</span></span>`;
}
