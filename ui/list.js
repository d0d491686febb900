// The list of repositories: filtered, searched and sorted from `state`, drawn as one keyed row
// per repository. A redraw builds each row's markup as text and touches a row only when that
// text changed, and then only the columns that changed: the avatar stays, so its image never
// reloads, and rows move only when their place changed. A change of activity alone (progress)
// rebuilds only the rows of those repositories, unless it moves one of them in the status sort.
import { $ } from './dom.js';
import { LANG, t } from './i18n.js';
import { render, state } from './state.js';
import { renderCounts } from './frame.js';
import { displayStatus, STATUS_ORDER } from './status.js';
import { rowHtml } from './row.js';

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
const byName = (a, b) => nameKey(a).localeCompare(nameKey(b));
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

const SORTERS = Object.freeze({
  status: (a, b) => rank(a) - rank(b) || byName(a, b),
  name: byName,
  title: (a, b) => String((a.ai && a.ai.title) || a.name)
    .localeCompare(String((b.ai && b.ai.title) || b.name), LANG),
  added: (a, b) => newestFirst(time(a.addedAt), time(b.addedAt)),
  changed: (a, b) => newestFirst(commitDate(a), commitDate(b)) || byName(a, b),
  updated: (a, b) => newestFirst(newestVersion(a), newestVersion(b)),
  size: (a, b) => (b.localSize || 0) - (a.localSize || 0),
});

export function filteredSorted() {
  const keep = FILTERS[state.filter] || FILTERS.all;
  let list = [...state.repos.values()].filter(keep);
  const q = state.query.trim().toLowerCase();
  if (q) list = list.filter((r) => searchLine(r).includes(q));
  const sorter = Object.hasOwn(SORTERS, state.sort) ? SORTERS[state.sort] : SORTERS.status;
  return list.sort(sorter);  // Array.prototype.sort is stable
}

// The markup each row was last built from, and its status rank when it was placed.
const built = new WeakMap();
const placedRank = new WeakMap();
// The rows by repository id, as the last whole drawing left them.
const rowsById = new Map();

function parse(markup) {
  const tpl = document.createElement('template');
  tpl.innerHTML = markup;
  return tpl.content;
}

// Replaces the changed columns of a row; the avatar (the first part) is never replaced.
export function patchRow(row, markup) {
  const fresh = [...parse(markup).children];
  const old = [...row.children];
  if (fresh.length !== old.length) {
    row.replaceChildren(...fresh);
  } else {
    for (let i = 1; i < fresh.length; i++) {
      if (fresh[i].outerHTML !== old[i].outerHTML) old[i].replaceWith(fresh[i]);
    }
  }
  built.set(row, markup);
}

function newRow(r, markup) {
  const row = document.createElement('div');
  row.className = document.visibilityState === 'visible' ? 'row rise' : 'row';
  row.setAttribute('role', 'listitem');
  row.dataset.id = r.id;
  row.replaceChildren(...parse(markup).children);
  built.set(row, markup);
  return row;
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
  const box = $('#list');
  const rows = new Map();
  for (const row of [...box.children]) rows.set(row.dataset.id, row);
  const keep = new Set(list.map((r) => r.id));
  for (const [id, row] of rows) {
    if (!keep.has(id)) {
      row.remove();
      rows.delete(id);
    }
  }
  let prev = null;
  rowsById.clear();
  for (const r of list) {
    const markup = rowHtml(r);
    let row = rows.get(r.id);
    if (!row) row = newRow(r, markup);
    else if (built.get(row) !== markup) patchRow(row, markup);
    rowsById.set(r.id, row);
    placedRank.set(row, rank(r));
    row.classList.toggle('is-paused', !!r.paused);
    row.classList.toggle('selected', r.id === state.drawerId);
    const want = prev ? prev.nextSibling : box.firstChild;
    if (want !== row) box.insertBefore(row, want);
    prev = row;
  }
  box.hidden = list.length === 0;
  $('#colhead').hidden = list.length === 0;
  $('.list-head').hidden = c.all === 0;
  renderEmpty(c.all, list.length);
}

// Only the rows of these repositories, after a change of their activity: filters and search do
// not look at the activity, and only the status sort does. A row that the status sort would move
// gets the whole drawing; a repository not shown only changes the counts.
export function renderRows(ids) {
  const statusSort = state.sort === 'status' || !Object.hasOwn(SORTERS, state.sort);
  for (const id of ids) {
    const r = state.repos.get(id);
    const row = rowsById.get(id);
    if (!r || !row || !row.isConnected) continue;
    if (statusSort && placedRank.get(row) !== rank(r)) {
      renderList();
      return;
    }
  }
  renderCounts();
  for (const id of ids) {
    const r = state.repos.get(id);
    const row = rowsById.get(id);
    if (!r || !row || !row.isConnected) continue;
    const markup = rowHtml(r);
    if (built.get(row) !== markup) patchRow(row, markup);
  }
}

render.list = renderList;
render.rows = renderRows;
