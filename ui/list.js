// The list of repositories: filtered, searched and sorted from `state`, drawn as one keyed row
// per repository. A redraw builds each row's markup as text and touches a row only when that
// text changed, and then only the columns that changed: the avatar stays, so its image never
// reloads, and rows move only when their place changed. A change of activity alone (progress)
// rebuilds only the rows of those repositories, unless it moves one of them in the status sort.
// Of a long list only the rows in view are drawn; scrolling draws the rows that come into view.
import { $, perFrame } from './dom.js';
import { LANG, t } from './i18n.js';
import { state } from './state.js';
import { renderCounts } from './frame.js';
import { displayStatus, STATUS_ORDER } from './status.js';
import { rowHtml } from './row.js';
import { focusPlace, restoreFocus } from './focus.js';
import { parse, patch, replaceChanged } from './patch.js';

const FILTERS = Object.freeze({
  all: () => true,
  current: (r) => r.status === 'current' || r.status === 'seen',
  news: (r) => !!r.news,
  attention: (r) => r.status === 'outdated' || r.status === 'missing' || r.status === 'unknown',
  error: (r) => r.status === 'error',
});

export function searchLine(r) {
  const meta = r.meta || {};
  const ai = r.ai || {};
  return [`${r.owner}/${r.name}`, r.host, meta.description, r.effectiveBranch, meta.language,
    ai.title, ai.game, ai.category, (ai.tags || []).join(' ')]
    .map((p) => (p === null || p === undefined ? '' : String(p))).join(' ').toLowerCase();
}

const nameKey = (r) => `${r.owner}/${r.name}`.toLowerCase();
// The web view's locale-aware comparison in its default locale, as `localeCompare` does it.
const collator = new Intl.Collator();
// Each name key's place among all names, so that sorting compares numbers: worked out again
// only when a name comes that is not yet placed.
let namePlace = new Map();
// The places of these name keys (of the repositories in `state`).
function namePlaces(keys) {
  if (!keys.every((k) => namePlace.has(k))) {
    const all = [...new Set([...state.repos.values()].map(nameKey))].sort(collator.compare);
    namePlace = new Map(all.map((k, i) => [k, i]));
  }
  return keys.map((k) => namePlace.get(k));
}
const time = (v) => {
  const ms = v ? new Date(v).getTime() : NaN;
  return Number.isNaN(ms) ? null : ms;
};
// Newest first; without a time last.
const newestFirst = (ta, tb) => {
  if (ta === null || tb === null) return ta === null ? (tb === null ? 0 : 1) : -1;
  return tb - ta;
};
const rank = (r) => STATUS_ORDER[displayStatus(r)] ?? 6;
const commitDate = (r) => time(r.remote && r.remote.commit && r.remote.commit.date);
const newestVersion = (r) => time((r.versions || [])[0] && r.versions[0].created);
const titleOf = (r) => String((r.ai && r.ai.title) || r.name);

// Each sort as a key worked out once per repository (given its name's place) and a comparison
// of two keys.
const SORTERS = Object.freeze({
  status: { key: (r, place) => rank(r) * 1e7 + place, cmp: (a, b) => a - b },
  name: { key: (r, place) => place, cmp: (a, b) => a - b },
  title: { key: titleOf, cmp: (a, b) => titleCollator().compare(a, b) },
  added: { key: (r) => time(r.addedAt), cmp: newestFirst },
  changed: { key: (r, place) => [commitDate(r), place],
    cmp: (a, b) => newestFirst(a[0], b[0]) || a[1] - b[1] },
  updated: { key: newestVersion, cmp: newestFirst },
  size: { key: (r) => r.localSize || 0, cmp: (a, b) => b - a },
});
let titles = null;
function titleCollator() {
  if (!titles || titles.lang !== LANG) titles = { lang: LANG, collator: new Intl.Collator(LANG) };
  return titles.collator;
}

// The search line of each repository view as received (a new view is a new object).
const lines = new WeakMap();
function lineOf(r) {
  let line = lines.get(r);
  if (line === undefined) {
    line = searchLine(r);
    lines.set(r, line);
  }
  return line;
}

export function filteredSorted() {
  const keep = FILTERS[state.filter] || FILTERS.all;
  let list = [...state.repos.values()].filter(keep);
  const q = state.query.trim().toLowerCase();
  if (q) list = list.filter((r) => lineOf(r).includes(q));
  const sorter = Object.hasOwn(SORTERS, state.sort) ? SORTERS[state.sort] : SORTERS.status;
  const places = namePlaces(list.map(nameKey));
  const keyed = list.map((r, i) => ({ r, k: sorter.key(r, places[i]) }));
  keyed.sort((a, b) => sorter.cmp(a.k, b.k));  // Array.prototype.sort is stable
  return keyed.map((e) => e.r);
}

// Only the rows in view are in the page, and a few beyond it on either side, each placed at its
// place in the whole list, which is as high as all its rows: the scroll bar spans the whole list,
// and a row that comes or goes moves no other. Every row is ROW_PX high (list.css).
const ROW_PX = 64;
// Rows drawn beyond the view: a whole drawing builds the new ones of them but a few in the next
// frame, so that a keystroke of the search builds little more than what it shows.
const BEYOND = 8;
const BEYOND_AT_ONCE = 2;
const statusSort = () => state.sort === 'status' || !Object.hasOwn(SORTERS, state.sort);
// The ids of the list as last drawn, in order, and under the status sort the rank each had then.
let shown = [];
const shownRank = new Map();
// The rows in the page by repository id, and the part of the list they are.
const drawn = new Map();
const span = { from: 0, to: 0, whole: true, held: '' };

// Replaces the changed columns of a row; the avatar (the first part) is never replaced.
function putColumns(row, markup) {
  // A column drawn anew takes the focused control with it: the control at the same place of
  // the new markup gets the focus back, so a keyboard user stays on the row.
  const place = focusPlace(row);
  replaceChanged(row, markup, 1);
  if (place >= 0 && !row.contains(document.activeElement)) restoreFocus(row, place);
}

// A row brought up to date with its markup, if that changed.
function patchRow(row, markup) {
  patch(row, markup, putColumns);
}

function newRow(r, markup, rise) {
  const row = document.createElement('div');
  row.className = rise && document.visibilityState === 'visible' ? 'row rise' : 'row';
  row.setAttribute('role', 'listitem');
  row.dataset.id = r.id;
  patch(row, markup, (el) => el.replaceChildren(...parse(markup).children));
  return row;
}

// The parts of the list [from, to) that lie in the scrolled view or within `beyond` rows of it,
// for each of the given numbers of rows.
function inView(box, ...beyond) {
  const content = $('#content');
  const top = box.getBoundingClientRect().top + box.clientTop - content.getBoundingClientRect().top;
  // A window not shown yet may not have its size: a screen's worth then (its resize draws again).
  const height = content.clientHeight || 1080;
  const n = shown.length;
  let first = Math.floor(-top / ROW_PX);
  let last = Math.ceil((height - top) / ROW_PX);
  // A view past the end of a list that just got shorter is about to be pulled up to its end.
  if (first >= n) [first, last] = [n - (last - first), n];
  return beyond.map((k) => {
    const from = Math.min(n, Math.max(0, first - k));
    return { from, to: Math.min(n, Math.max(from, last + k)) };
  });
}

// The places in the list of the row that holds the keyboard focus and of its neighbours: they
// stay in the page wherever the view is, so that the focus stays and Tab and Shift+Tab go on
// from it to the next row or the one before.
function focusHeld(box) {
  const el = document.activeElement;
  const row = el && el !== box && box.contains(el) ? el.closest('.row') : null;
  const at = row ? shown.indexOf(row.dataset.id) : -1;
  return at < 0 ? [] : [at - 1, at, at + 1].filter((i) => i >= 0 && i < shown.length);
}

// Puts the rows of the part in view into the page, in list order. `fresh` (a whole drawing)
// also brings the rows already there up to date, lets the rows of repositories new to the list
// rise, and builds new rows only for the view and BEYOND_AT_ONCE rows around it, leaving the
// others to the next frame; scrolling only adds the rows that come into view. The row with the
// focus and its neighbours stay (focusHeld) until the focus leaves them.
function draw({ fresh = false, before = null } = {}) {
  let known = null;  // the ids of the list before, once a new row asks
  const isNew = (id) => {
    if (!before) return false;
    known ??= new Set(before);
    return !known.has(id);
  };
  const box = $('#list');
  // The list's height first: a shorter list may pull the view up. It stays while rows come and
  // go (a layout in between, as taking a focused row out runs one, must not clip the view).
  box.style.height = shown.length ? `${shown.length * ROW_PX - 1}px` : '';
  const none = { from: 0, to: 0 };
  const [{ from, to }, now] = shown.length ? inView(box, BEYOND, BEYOND_AT_ONCE) : [none, none];
  const held = focusHeld(box).filter((at) => at < from || at >= to);
  const heldKey = held.join();
  if (!fresh && span.whole && from === span.from && to === span.to && heldKey === span.held) return;
  const places = held.filter((at) => at < from);
  for (let at = from; at < to; at++) places.push(at);
  places.push(...held.filter((at) => at >= to));
  const keep = new Set(places.map((at) => shown[at]));
  for (const [id, row] of drawn) {
    if (!keep.has(id)) {
      row.remove();
      drawn.delete(id);
    }
  }
  let whole = true;
  let prev = null;
  for (const at of places) {
    const id = shown[at];
    const r = state.repos.get(id);
    if (!r) continue;  // removed since the list was drawn; the redraw it asked for is due
    let row = drawn.get(id);
    if (!row) {
      if (fresh && at >= from && at < to && (at < now.from || at >= now.to)) {
        whole = false;
        continue;
      }
      row = newRow(r, rowHtml(r), isNew(id));
      drawn.set(id, row);
    } else if (fresh) {
      patchRow(row, rowHtml(r));
    }
    row.classList.toggle('is-paused', !!r.paused);
    row.classList.toggle('selected', id === state.drawerId);
    // Each row's top border separates it from the one above; the first row's lies just above
    // the list, where the list clips it.
    const top = `${at * ROW_PX - 1}px`;
    if (row.style.top !== top) row.style.top = top;
    const next = prev ? prev.nextSibling : box.firstChild;
    if (next !== row && row.contains(document.activeElement)) {
      // Moving the focused row would take the focus away: the rows still to place go behind it.
      for (let el = next; el !== row; el = prev ? prev.nextSibling : box.firstChild) box.append(el);
    } else if (next !== row) {
      box.insertBefore(row, next);
    }
    prev = row;
  }
  span.from = from;
  span.to = to;
  span.whole = whole;
  span.held = heldKey;
  if (!whole) drawNextFrame();
}

const drawNextFrame = perFrame(() => draw());

let following = false;
function followView() {
  if (following) return;
  following = true;
  $('#content').addEventListener('scroll', () => draw(), { passive: true });
  // A row kept for the focus leaves once the focus has gone elsewhere.
  $('#list').addEventListener('focusout', drawNextFrame);
  window.addEventListener('resize', () => draw());
}

function renderEmpty(all, shown) {
  const empty = $('#empty');
  const paste = $('#empty-paste');
  if (all === 0) {
    $('#empty-title').textContent = t('leer.titel');
    $('#empty-text').textContent = t('leer.text');
    paste.hidden = false;
  } else if (shown === 0) {
    const q = state.query;
    $('#empty-title').textContent = t(q !== '' ? 'leer.treffer' : 'leer.nichts');
    let text;
    if (q.trim() !== '') text = t('leer.query', { q });
    else if (state.filter === 'error') text = t('leer.keinefehler');
    else if (state.filter === 'attention') text = t('leer.aktuell');
    else text = t('leer.ansicht');
    $('#empty-text').textContent = text;
    paste.hidden = true;
  }
  empty.hidden = !(all === 0 || shown === 0);
}

export function renderList() {
  const c = renderCounts();
  const list = filteredSorted();
  const before = shown;
  shown = list.map((r) => r.id);
  shownRank.clear();
  if (statusSort()) for (const r of list) shownRank.set(r.id, rank(r));
  const box = $('#list');
  box.hidden = list.length === 0;
  $('#colhead').hidden = list.length === 0;
  $('.list-head').hidden = c.all === 0;
  followView();
  draw({ fresh: true, before });
  renderEmpty(c.all, list.length);
}

// Only the rows of these repositories, after a change of their activity: filters and search do
// not look at the activity, and only the status sort does. A repository that the status sort
// would move gets the whole drawing; one not in the page only changes the counts.
export function renderRows(ids) {
  for (const id of ids) {
    const r = state.repos.get(id);
    if (r && shownRank.has(id) && shownRank.get(id) !== rank(r)) {
      renderList();
      return;
    }
  }
  renderCounts();
  for (const id of ids) {
    const r = state.repos.get(id);
    const row = drawn.get(id);
    if (!r || !row) continue;
    patchRow(row, rowHtml(r));
  }
}
