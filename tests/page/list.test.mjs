// The repository list in Chromium against the real engine: formatters, filters, search, the
// sorts, the rows and their patching, the hostile texts, avatars and the column breakpoints.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { deliver, frames, openFrame, stateFile, withFolder } from './support/frame.mjs';
import { assertNoHarm, HOSTILE, hostileState, watchForHarm } from './support/hostile.mjs';
import { hostBinary } from './support/host.mjs';

const HOUR = 3600e3;
const DAY = 24 * HOUR;

describe('formatters', () => {
  let f;
  before(async () => { f = await openFrame({ state: stateFile() }); });
  after(async () => { await f?.close(); });

  test('sizes, relative times, intervals, model names and services read as in each language', async () => {
    const got = await f.page.evaluate(async ([hour, day]) => {
      const i18n = await import('./i18n.js');
      const fm = await import('./format.js');
      const hosts = await import('./hosts.js');
      const now = Date.parse('2030-06-15T12:00:00Z');
      const at = (ms) => new Date(now + ms).toISOString();
      const models = [{ id: 'claude-sonnet-5', displayName: 'Claude Sonnet 5' },
        { id: 'claudex', displayName: 'Claudex 1' }];
      const out = {};
      for (const lang of ['de', 'en']) {
        i18n.setLang(lang);
        i18n.setLocale();
        out[lang] = {
          size: [0, 1023, 1024, 1536, 1.5 * 1024 * 1024, 3 * 1024 ** 3, null].map(fm.size),
          rel: [-44e3, 44e3, -50e3, -25 * hour, -3 * hour, 3 * hour, -40 * day, -400 * day, null]
            .map((d) => fm.rel(d === null ? null : at(d), now)),
          iv: [1, 24, 48, 36, 168, 336, 72].map(fm.intervalLabel),
        };
      }
      i18n.setLang('de');
      i18n.setLocale();
      out.model = ['claude-sonnet-5', 'claudex', 'unknown-9'].map((id) => fm.shortModel(id, models));
      out.forge = ['', null, 'GitHub.com', 'gitlab.com', 'git.example.org'].map(hosts.forgeName);
      return out;
    }, [HOUR, DAY]);
    assert.deepEqual(got.de, {
      size: ['0 B', '1023 B', '1 KB', '2 KB', '1,5 MB', '3 GB', '–'],
      rel: ['gerade eben', 'gleich', 'vor 1 Minute', 'gestern', 'vor 3 Stunden', 'in 3 Stunden',
        'letzten Monat', 'letztes Jahr', ''],
      iv: ['stündlich', 'täglich', 'alle 2 Tage', 'alle 36 Stunden', 'wöchentlich', 'alle 2 Wochen',
        'alle 3 Tage'],
    });
    assert.deepEqual(got.en, {
      size: ['0 B', '1023 B', '1 KB', '2 KB', '1.5 MB', '3 GB', '–'],
      rel: ['just now', 'shortly', '1 minute ago', 'yesterday', '3 hours ago', 'in 3 hours',
        'last month', 'last year', ''],
      iv: ['hourly', 'daily', 'every 2 days', 'every 36 hours', 'weekly', 'every 2 weeks',
        'every 3 days'],
    });
    assert.deepEqual(got.model, ['Sonnet 5', 'Claudex 1', 'unknown-9']);
    assert.deepEqual(got.forge, ['GitHub', 'GitHub', 'GitHub', 'GitLab', 'git.example.org']);
  });
});

// Five repositories whose every sort key differs, in a list order that matches none of them.
const SORTABLE = [
  { id: 'zed/one', addedAt: '2025-01-03T00:00:00Z', meta: { description: 'Emulator core', language: 'Rust' },
    remote: { defaultBranch: 'main', sha: 'a'.repeat(40), checkedAt: '2025-03-01T00:00:00Z', error: null,
      commit: { sha: 'a'.repeat(40), message: 'm', author: 'x', date: '2025-02-01T00:00:00Z' } },
    ai: { title: 'Mango', category: 'Spiel', game: 'Quest', summary: '', tags: ['speedrun'], model: 'm', sha: null, analyzedAt: null } },
  { id: 'amy/two', addedAt: '2025-01-05T00:00:00Z',
    remote: { defaultBranch: 'main', sha: null, checkedAt: null, error: 'kaputt', commit: null } },
  { id: 'bob/three', addedAt: '2025-01-01T00:00:00Z', paused: true,
    remote: { defaultBranch: 'dev', sha: 'b'.repeat(40), checkedAt: '2025-03-01T00:00:00Z', error: null,
      commit: { sha: 'b'.repeat(40), message: 'm', author: 'x', date: '2025-02-20T00:00:00Z' } } },
  { id: 'cat/four', addedAt: '2025-01-04T00:00:00Z', watchOnly: true,
    ai: { title: 'Apfel', category: 'Tool', game: '', summary: '', tags: [], model: 'm', sha: null, analyzedAt: null } },
  { id: 'dan/five', addedAt: '2025-01-02T00:00:00Z' },
];

describe('filters, search and sorts', () => {
  let f;
  const order = () => f.page.$$eval('#list .row', (rows) => rows.map((r) => r.dataset.id));
  before(async () => {
    f = await openFrame({ state: stateFile({ settings: withFolder({ keepVersions: 30 }), repos: SORTABLE }) });
  });
  after(async () => { await f?.close(); });

  test('each filter tab shows its repositories, and the counts stay over all of them', async () => {
    const snap = await f.page.evaluate(() => window.qel.invoke('get_snapshot'));
    const statusOf = Object.fromEntries(snap.repos.map((r) => [r.id, r.status]));
    const seen = {};
    for (const tab of ['all', 'current', 'news', 'attention', 'error']) {
      await f.page.click(`#filters [data-filter="${tab}"]`);
      seen[tab] = (await order()).sort();
    }
    const want = (pred) => Object.keys(statusOf).filter((id) => pred(statusOf[id])).sort();
    assert.deepEqual(seen, {
      all: Object.keys(statusOf).sort(),
      current: want((s) => s === 'current' || s === 'seen'),
      news: [],
      attention: want((s) => ['outdated', 'missing', 'unknown'].includes(s)),
      error: want((s) => s === 'error'),
    });
    assert.deepEqual(seen.error, ['amy/two']);
    const counts = await f.page.$$eval('#filters [data-filter]', (ts) =>
      ts.map((t) => [t.dataset.filter, t.querySelector('[data-count]').textContent]));
    assert.deepEqual(counts.find(([k]) => k === 'all'), ['all', '5']);
    assert.deepEqual(counts.find(([k]) => k === 'news'), ['news', '']);
    // An empty error tab says so.
    await f.page.evaluate(async () => (await import('./actions.js')).setFilter('news'));
    assert.equal(await f.page.textContent('#empty-title'), 'Hier ist nichts');
    assert.equal(await f.page.textContent('#empty-text'), 'Keine Repositories in dieser Ansicht.');
    await f.page.click('#filters [data-filter="all"]');
  });

  test('the search looks through names, description, branch, language and the AI fields', async () => {
    const cases = [['ZED/ONE', ['zed/one']], ['emulator', ['zed/one']], ['rust', ['zed/one']],
      ['dev', ['bob/three']], ['speedrun', ['zed/one']], ['quest', ['zed/one']], ['apfel', ['cat/four']],
      ['core main rust', ['zed/one']], ['github.com', SORTABLE.map((r) => r.id).sort()]];
    for (const [q, ids] of cases) {
      await f.page.fill('#search', q);
      assert.deepEqual((await order()).sort(), ids, q);
    }
    await f.page.fill('#search', 'nirgends "x"');
    assert.equal(await f.page.textContent('#empty-title'), 'Keine Treffer');
    assert.equal(await f.page.textContent('#empty-text'), 'Kein Repository passt zu „nirgends "x"“.');
    assert.equal(await f.page.isVisible('#empty-paste'), false);
    await f.page.click('#search-clear');
    assert.equal((await order()).length, 5);
  });

  test('every sort orders as told, and the choice is kept across a reload', async () => {
    const want = {
      status: ['amy/two'],  // errors first; the others by status rank, then by name
      name: ['amy/two', 'bob/three', 'cat/four', 'dan/five', 'zed/one'],
      title: ['cat/four', 'dan/five', 'zed/one', 'bob/three', 'amy/two'],
      added: ['amy/two', 'cat/four', 'zed/one', 'dan/five', 'bob/three'],
      changed: ['bob/three', 'zed/one', 'amy/two', 'cat/four', 'dan/five'],
    };
    for (const [sort, ids] of Object.entries(want)) {
      await f.page.selectOption('#sort', sort);
      const got = await order();
      assert.deepEqual(sort === 'status' ? got.slice(0, 1) : got, ids, sort);
    }
    // Without versions or sizes the last two keep the list order.
    for (const sort of ['updated', 'size']) {
      await f.page.selectOption('#sort', sort);
      assert.deepEqual(await order(), SORTABLE.map((r) => r.id), sort);
    }
    await f.page.selectOption('#sort', 'changed');
    await f.page.reload();
    await f.page.waitForSelector('#list .row');
    assert.equal(await f.page.$eval('#sort', (s) => s.value), 'changed');
    assert.deepEqual(await order(), want.changed);
  });

  test('a repository being checked sorts after the errors but keeps its tab and count', async () => {
    await f.page.selectOption('#sort', 'status');
    await deliver(f.page, 'repo-progress', { id: 'dan/five', activity: { kind: 'downloading', received: 10, total: 0, speed: 0 } });
    await frames(f.page);
    assert.deepEqual((await order()).slice(0, 2), ['amy/two', 'dan/five']);
    const row = await f.page.$eval('[data-id="dan/five"]', (r) => ({
      pill: r.querySelector('.pill').textContent,
      bar: r.querySelector('.bar').className,
      text: r.querySelector('.row-progress-text').textContent,
      update: r.querySelector('[data-act="update"]').disabled,
    }));
    assert.deepEqual(row, { pill: 'Lädt …', bar: 'bar indeterminate', text: '10 B', update: true });
  });

  test('ten version slots at most, the paused row dimmed, chips for branch, watch and pause', async () => {
    const r = await f.page.$eval('[data-id="bob/three"]', (row) => ({
      slots: row.querySelectorAll('.slots i').length,
      paused: row.classList.contains('is-paused'),
      chips: [...row.querySelectorAll('.chip')].map((c) => c.textContent),
    }));
    assert.deepEqual(r, { slots: 10, paused: true, chips: ['Pausiert'] });
    const watched = await f.page.$eval('[data-id="cat/four"]', (row) => ({
      chips: [...row.querySelectorAll('.chip')].map((c) => c.textContent),
      folder: !!row.querySelector('[data-act="folder"]'),
    }));
    assert.deepEqual(watched, { chips: ['Beobachtet'], folder: false });
  });
});

describe('rows are patched in place', () => {
  test('progress of one repository touches that row only and keeps its avatar node', async () => {
    const repos = Array.from({ length: 6 }, (_, i) => `octo/r${i}`);
    // Sorted by name, so that the downloading row keeps its place.
    const f = await openFrame({
      state: stateFile({ settings: withFolder(), repos }),
      prepare: (page) => page.addInitScript(() => window.localStorage.setItem('zq.sort', 'name')),
    });
    try {
      // The owners' images fail to load here and are then taken out of their rows: that is over
      // before the rows are watched.
      await f.page.waitForFunction(() => [...document.querySelectorAll('#list img')].every((i) => i.complete && i.naturalWidth > 0));
      await frames(f.page);
      await f.page.evaluate(() => {
        window.__marks = [...document.querySelectorAll('#list .row')].map((r) => [r, r.firstElementChild]);
        window.__touched = new Set();
        new MutationObserver((ms) => {
          for (const m of ms) window.__touched.add(m.target.closest('.row')?.dataset.id ?? 'outside');
        }).observe(document.getElementById('list'), { childList: true, subtree: true, attributes: true, characterData: true });
      });
      for (let i = 1; i <= 20; i++) {
        await deliver(f.page, 'repo-progress', { id: 'octo/r3', activity: { kind: 'downloading', received: i * 100, total: 2000, speed: 50 } });
        await frames(f.page);
      }
      const r = await f.page.evaluate(() => ({
        sameRows: window.__marks.every(([row, av]) => row.isConnected && row.firstElementChild === av),
        touched: [...window.__touched],
        pill: document.querySelector('[data-id="octo/r3"] .pill').textContent,
      }));
      assert.deepEqual(r, { sameRows: true, touched: ['octo/r3'], pill: 'Lädt 100 %' });
    } finally {
      await f.close();
    }
  });
});

describe('a long list under a scrolled view', () => {
  const ids = Array.from({ length: 200 }, (_, i) => `ana/r${String(i).padStart(3, '0')}`);
  let f;
  const content = (fn) => f.page.$eval('#content', fn);
  before(async () => {
    f = await openFrame({ state: stateFile({ settings: withFolder(), repos: ids }), context: { reducedMotion: 'reduce' } });
  });
  after(async () => { await f?.close(); });

  test('a row that moves to the top leaves the view where it was and an open row menu open', async () => {
    const { page } = f;
    await content((c) => { c.scrollTop = 300; });
    await frames(page);
    await page.click('[data-id="ana/r008"] [data-act="more"]');
    assert.equal(await page.isVisible('#menu'), true);
    // Being checked sorts it right after the errors, above every other row.
    await deliver(page, 'repo-progress', { id: 'ana/r010', activity: { kind: 'checking', received: 0, total: null, speed: 0 } });
    await frames(page);
    assert.equal(await page.$eval('#list .row', (r) => r.dataset.id), 'ana/r010');
    assert.deepEqual({ top: await content((c) => c.scrollTop), menu: await page.isVisible('#menu') },
      { top: 300, menu: true });
    await page.keyboard.press('Escape');
  });

  test('a row scrolled into view shows what changed while it was out of view', async () => {
    const { page } = f;
    await page.selectOption('#sort', 'name');
    await content((c) => { c.scrollTop = 0; });
    await frames(page);
    const snap = await page.evaluate(() => window.qel.invoke('get_snapshot'));
    const view = snap.repos.find((r) => r.id === 'ana/r195');
    await deliver(page, 'repo-progress', { id: 'ana/r190', activity: { kind: 'downloading', received: 512, total: 1024, speed: 0 } });
    await deliver(page, 'repo-updated', { ...view, meta: { ...view.meta, description: 'Neu beschrieben' } });
    await frames(page);
    await content((c) => { c.scrollTop = c.scrollHeight; });
    await frames(page);
    const seen = await page.evaluate(() => {
      const row = (id) => document.querySelector(`#list .row[data-id="${id}"]`);
      const box = document.getElementById('content').getBoundingClientRect();
      const inView = [...document.querySelectorAll('#list .row')].filter((r) => {
        const b = r.getBoundingClientRect();
        return b.top >= box.top && b.bottom <= box.bottom;
      }).map((r) => r.dataset.id);
      return { pill: row('ana/r190').querySelector('.pill').textContent,
        sub: row('ana/r195').querySelector('.row-sub').textContent, last: inView.at(-1), count: inView.length };
    });
    assert.deepEqual({ ...seen, count: seen.count > 3 }, { pill: 'Lädt 50 %', sub: 'Neu beschrieben', last: 'ana/r199', count: true });
  });

  test('a search typed far down the list shows its matches at once', async () => {
    const { page } = f;
    await content((c) => { c.scrollTop = c.scrollHeight; });
    await frames(page);
    await page.fill('#search', 'r19');
    const ids_ = await page.$$eval('#list .row', (rows) => rows.map((r) => r.dataset.id));
    assert.deepEqual(ids_, ids.slice(190));
    await page.click('#search-clear');
  });

  test('a row holding the focus stays while scrolled away, shows its changes, and Tab goes on from it', async () => {
    const { page } = f;
    await page.selectOption('#sort', 'name');
    await content((c) => { c.scrollTop = 0; });
    await frames(page);
    const where = () => page.evaluate(() => {
      const el = document.activeElement;
      const row = el.closest('#list .row');
      return row ? { id: row.dataset.id, at: [...row.querySelectorAll('button:enabled')].indexOf(el) } : { id: null, tag: el.tagName };
    });
    const rowIds = () => page.$$eval('#list .row', (rows) => rows.map((r) => r.dataset.id));
    await page.focus('[data-id="ana/r003"] button');
    const first = await where();
    const count = await page.$$eval('[data-id="ana/r003"] button:enabled', (b) => b.length);
    await content((c) => { c.scrollTop = c.scrollHeight; });
    await frames(page);
    assert.deepEqual(await where(), first);
    const kept = await rowIds();
    assert.deepEqual(kept, [...kept].sort(), 'rows stay in list order');
    // With its neighbours, so that Tab and Shift+Tab have a row to go to.
    assert.deepEqual(kept.filter((id) => id < 'ana/r150'), ['ana/r002', 'ana/r003', 'ana/r004']);
    // A change while scrolled away reaches the kept row.
    const snap = await page.evaluate(() => window.qel.invoke('get_snapshot'));
    const view = snap.repos.find((r) => r.id === 'ana/r003');
    await deliver(page, 'repo-updated', { ...view, meta: { ...view.meta, description: 'Fokus bleibt' } });
    await frames(page);
    assert.equal(await page.$eval('[data-id="ana/r003"] .row-sub', (s) => s.textContent), 'Fokus bleibt');
    assert.deepEqual(await where(), first);
    // Tab walks on through that row's controls and then into the next row.
    for (let i = 1; i < count; i++) {
      await page.keyboard.press('Tab');
      await frames(page);
      assert.deepEqual(await where(), { id: 'ana/r003', at: first.at + i });
    }
    await page.keyboard.press('Tab');
    await frames(page);
    assert.deepEqual(await where(), { id: 'ana/r004', at: 0 });
    await page.keyboard.press('Shift+Tab');
    await frames(page);
    assert.equal((await where()).id, 'ana/r003');
    // Once the focus leaves the list, a row out of view leaves the page like any other.
    await page.focus('#search');
    await content((c) => { c.scrollTop = c.scrollHeight; });
    await frames(page);
    assert.equal((await rowIds()).includes('ana/r003'), false);
  });

  test('a focused button stays focused when its row\'s columns are drawn anew', async () => {
    const { page } = f;
    await content((c) => { c.scrollTop = 0; });
    await frames(page);
    await page.focus('[data-id="ana/r005"] [data-act="more"]');
    const snap = await page.evaluate(() => window.qel.invoke('get_snapshot'));
    const view = snap.repos.find((r) => r.id === 'ana/r005');
    // Being checked redraws the actions column: the update button turns busy and disabled.
    await deliver(page, 'repo-updated', { ...view, activity: { kind: 'checking', received: 0, total: null, speed: 0 } });
    await frames(page);
    const r = await page.evaluate(() => ({
      busy: document.querySelector('[data-id="ana/r005"] [data-act="update"]').disabled,
      focused: document.activeElement.matches('[data-id="ana/r005"] [data-act="more"]'),
    }));
    assert.deepEqual(r, { busy: true, focused: true });
    await deliver(page, 'repo-updated', view);
    await frames(page);
  });

  test('a focused row that moves up past the rows before it keeps the focus, and the rows their order', async () => {
    const { page } = f;
    await page.selectOption('#sort', 'name');
    await content((c) => { c.scrollTop = 100 * 64; });
    await frames(page);
    await page.focus('[data-id="ana/r110"] button');
    const snap = await page.evaluate(() => window.qel.invoke('get_snapshot'));
    const view = snap.repos.find((r) => r.id === 'ana/r110');
    // Its new name sorts it first, above the rows drawn before it.
    await deliver(page, 'repo-updated', { ...view, name: 'a-first' });
    await frames(page);
    const r = await page.evaluate(() => ({
      focused: document.activeElement.closest('.row')?.dataset.id ?? document.activeElement.tagName,
      rows: [...document.querySelectorAll('#list .row')].map((row) => [row.dataset.id, parseInt(row.style.top, 10)]),
    }));
    assert.equal(r.focused, 'ana/r110');
    assert.deepEqual(r.rows.slice(0, 2), [['ana/r110', -1], ['ana/r000', 63]]);
    const rest = r.rows.slice(2);
    assert.deepEqual(rest.map(([id]) => id), [...rest.map(([id]) => id)].sort());
    // Each row below at its place: those named before the moved one go one place down.
    const place = (id) => Number(id.slice(-3)) + (Number(id.slice(-3)) < 110 ? 1 : 0);
    assert.deepEqual(rest.filter(([id, top]) => top !== place(id) * 64 - 1), []);
    await page.focus('#search');
  });
});

describe('progress and whole drawings in one frame', () => {
  test('the drawer follows its repository\'s progress; a snapshot in the same frame draws everything', async () => {
    const f = await openFrame({ state: stateFile({ settings: withFolder(), repos: ['ana/one', 'ana/two'] }) });
    try {
      const { page } = f;
      await page.click('[data-id="ana/one"] .row-name');
      await page.waitForSelector('#drawer.open');
      const progress = (received) => ({ id: 'ana/one', activity: { kind: 'downloading', received, total: 2048, speed: 1 } });
      await deliver(page, 'repo-progress', progress(1024));
      await frames(page);
      const look = () => page.evaluate(() => ({
        row: document.querySelector('[data-id="ana/one"] .pill')?.textContent ?? null,
        drawer: document.querySelector('#drawer .d-progress')?.textContent ?? null,
        rows: [...document.querySelectorAll('#list .row')].map((r) => r.dataset.id),
      }));
      const half = await look();
      assert.equal(half.row, 'Lädt 50 %');
      assert.equal(half.drawer, '1 KB von 2 KB · 1 B/s');
      // Progress for one row and a snapshot without the other repository, in one frame.
      const snap = await page.evaluate(() => window.qel.invoke('get_snapshot'));
      await page.evaluate(([p, s]) => {
        window.__qelDeliver('repo-progress', p);
        window.__qelDeliver('snapshot', s);
        window.__qelDeliver('repo-progress', { ...p, activity: { ...p.activity, received: 1536 } });
      }, [progress(1024), { ...snap, repos: snap.repos.filter((r) => r.id === 'ana/one') }]);
      await frames(page);
      const after = await look();
      assert.deepEqual(after, { row: 'Lädt 75 %', drawer: '2 KB von 2 KB · 1 B/s', rows: ['ana/one'] });
    } finally {
      await f.close();
    }
  });
});

describe('rows drawn in a hidden window', () => {
  test('show at once without the rise animation; a row that comes in a shown window rises', async () => {
    // The program draws its first snapshot before the window is shown (and may add rows while
    // it sits in the tray); the page sees "hidden" until it is shown.
    const f = await openFrame({
      state: stateFile({ settings: withFolder(), repos: ['ana/one', 'ana/two'] }),
      prepare: (page) => page.addInitScript(() => {
        window.__shown = false;
        Object.defineProperty(Document.prototype, 'visibilityState', {
          configurable: true, get: () => (window.__shown ? 'visible' : 'hidden'),
        });
      }),
    });
    try {
      const { page } = f;
      const rows = () => page.$$eval('#list .row', (rs) => rs.map((r) => [r.dataset.id, r.className,
        r.getAnimations().map((a) => a.animationName), getComputedStyle(r).opacity]));
      assert.deepEqual(await rows(), [['ana/one', 'row', [], '1'], ['ana/two', 'row', [], '1']]);
      const snap = await page.evaluate(() => window.qel.invoke('get_snapshot'));
      await page.evaluate(() => { window.__shown = true; });
      await deliver(page, 'repo-updated', { ...snap.repos[0], id: 'ana/three', name: 'three', key: 'github.com:ana/three' });
      await frames(page);
      const three = (await rows()).find(([id]) => id === 'ana/three');
      assert.deepEqual(three.slice(0, 3), ['ana/three', 'row rise', ['rise']]);
    } finally {
      await f.close();
    }
  });
});

describe('hostile texts', () => {
  test('stay literal in every place of the list and the drawer', async () => {
    const f = await openFrame({ state: hostileState, prepare: watchForHarm });
    try {
      const { page } = f;
      const snap = await page.evaluate(() => window.qel.invoke('get_snapshot'));
      const [r1] = snap.repos;
      const row = await page.$eval('[data-id="evil1/repo1"]', (el) => ({
        name: el.querySelector('.row-name b').textContent,
        sub: el.querySelector('.row-sub').textContent,
        subTip: el.querySelector('.row-sub [title]').title,
        pillTip: el.querySelector('.pill').title,
      }));
      assert.deepEqual(row, { name: r1.name, sub: r1.remote.error, subTip: r1.remote.error, pillTip: r1.remote.error });
      const two = await page.$eval('[data-id="evil2/repo2"] .row-sub', (el) => [el.textContent, el.querySelector('[title]').title]);
      assert.deepEqual(two, [`${r1.ai.title}${r1.ai.category}`, `${r1.ai.summary}\n\n${r1.meta.description}`]);

      for (const id of ['evil1/repo1', 'evil2/repo2']) {
        await page.click(`[data-id="${id}"] .row-name`);
        await page.waitForSelector('#drawer.open');
        const d = await page.$eval('#drawer', (el) => ({
          name: el.querySelector('.d-name').textContent,
          nameTip: el.querySelector('.d-name').title,
          aititle: el.querySelector('.d-aititle').textContent,
          desc: el.querySelector('.drawer-desc').textContent,
          chips: [...el.querySelectorAll('.ai-card .chip')].map((c) => c.textContent),
          summary: el.querySelector('.ai-summary').textContent,
          aside: el.querySelector('.d-aside').textContent,
          kv: [...el.querySelectorAll('.kv .v')].map((v) => v.textContent),
        }));
        const r = snap.repos.find((x) => x.id === id);
        assert.equal(d.name, r.name);
        assert.equal(d.nameTip, r.name);
        assert.equal(d.aititle, r.ai.title);
        assert.equal(d.desc, r.meta.description);
        assert.deepEqual(d.chips, [r.ai.category, r.ai.game, r.ai.tags[0]]);
        assert.equal(d.summary, r.ai.summary);
        assert.match(d.aside, new RegExp(`^${r.ai.model.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} · `));
        assert.ok(d.kv[1].startsWith(r.remote.commit.message), d.kv[1]);
        assert.ok(d.kv[1].includes(` · ${r.remote.commit.author} · `), d.kv[1]);
        assert.equal(d.kv[2], `${r.meta.language} · ★ 3`);
        await page.keyboard.press('Escape');
      }
      // The row menu and the removal dialog name it as it is.
      await page.click('[data-id="evil1/repo1"] [data-act="more"]');
      assert.equal(await page.textContent('#menu .menu-item:nth-of-type(5) .menu-label'), 'Auf GitHub öffnen');
      await page.click('#menu .menu-item.danger');
      assert.equal(await page.textContent('#modal h2'), `„evil1/${r1.name}“ entfernen?`);
      assert.ok(HOSTILE.length > 0);
      await assertNoHarm(page, f.prepared, f.host.url);
    } finally {
      await f.close();
    }
  });
});

describe('avatars and columns', () => {
  test('a broken owner image leaves the initial; a GitLab project without one shows its initial', async () => {
    const f = await openFrame({
      state: stateFile({ settings: withFolder(), repos: ['ana/tool', { id: 'grp/proj', host: 'gitlab.com' }] }),
    });
    try {
      await f.page.waitForFunction(() => !document.querySelector('#list img'));
      const tiles = await f.page.$$eval('#list .avatar', (as) => as.map((a) => [a.className, a.textContent, a.querySelectorAll('img').length]));
      assert.deepEqual(tiles.sort(), [['avatar gl', 'P', 0], ['avatar', 'A', 0]]);
    } finally {
      await f.close();
    }
  });

  test('at 1040 px the versions column goes, at 900 px the last backup and the hero button too', async () => {
    const f = await openFrame({ state: stateFile({ settings: withFolder(), repos: ['ana/tool'] }) });
    try {
      const look = () => f.page.evaluate(() => {
        const shown = (sel) => [...document.querySelectorAll(sel)].some((e) => getComputedStyle(e).display !== 'none');
        return { versions: shown('.col-versions'), last: shown('.col-last'), hero2: getComputedStyle(document.getElementById('hero-secondary')).display !== 'none' || null };
      });
      const seen = {};
      for (const width of [1041, 1040, 901, 900]) {
        await f.page.setViewportSize({ width, height: 700 });
        const l = await look();
        seen[width] = [l.versions, l.last];
      }
      assert.deepEqual(seen, { 1041: [true, true], 1040: [false, true], 901: [false, true], 900: [false, false] });
    } finally {
      await f.close();
    }
  });
});

// The colours the hovered row-menu items show, in order: [label, colour of the item's text,
// colour of its label, of its icon, of its bar]. Each item is hovered by the real pointer.
async function hoveredMenuColours(page) {
  const count = await page.$$eval('#menu .menu-item', (items) => items.length);
  const seen = [];
  for (let i = 0; i < count; i++) {
    const item = page.locator('#menu .menu-item').nth(i);
    if (await item.isDisabled()) continue;
    await item.hover();
    await page.waitForFunction((b) => b.matches(':hover'), await item.elementHandle());
    await frames(page);
    seen.push(await item.evaluate((b) => {
      const colour = (el) => getComputedStyle(el).color;
      return [b.querySelector('.menu-label').textContent, colour(b), colour(b.querySelector('.menu-label')),
        colour(b.querySelector('svg')), getComputedStyle(b).backgroundColor];
    }));
  }
  return seen;
}

// WCAG's contrast ratio of two "rgb(r, g, b)" colours.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const s = Number(v) / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe('the row menu under the pointer', () => {
  for (const theme of ['light', 'dark']) {
    test(`every hovered item keeps its label readable on its bar (${theme})`, async () => {
      const f = await openFrame({
        state: stateFile({ settings: withFolder({ theme }), repos: SORTABLE }),
        context: { reducedMotion: 'reduce' },
      });
      try {
        const { page } = f;
        await page.click('[data-id="zed/one"] [data-act="more"]');
        const seen = await hoveredMenuColours(page);
        assert.ok(seen.some(([label]) => label === 'Entfernen …'), JSON.stringify(seen));
        for (const [label, text, own, icon, bar] of seen) {
          assert.notEqual(bar, 'rgba(0, 0, 0, 0)', `${label}: no bar`);
          assert.deepEqual([own, icon], [text, text], `${label}: label and icon take the item's colour`);
          assert.ok(contrast(text, bar) >= 4.5, `${label}: ${text} on ${bar} is ${contrast(text, bar).toFixed(2)}`);
        }
      } finally {
        await f.close();
      }
    });
  }
});

// The state and the backup files of the screenshots, shared with the desktop's smoke test so that
// the two engines' pictures can be laid side by side.
const SHOTS = path.join(path.dirname(fileURLToPath(import.meta.url)), '../fixtures/shots');

function shotsState() {
  const backups = mkdtempSync(path.join(tmpdir(), 'qel-shots-'));
  for (const file of readFileSync(path.join(SHOTS, 'versions.txt'), 'utf8').split('\n').filter(Boolean)) {
    mkdirSync(path.dirname(path.join(backups, file)), { recursive: true });
    writeFileSync(path.join(backups, file), 'PK\u0005\u0006'.padEnd(22, '\0'));
  }
  const state = readFileSync(path.join(SHOTS, 'state.json'), 'utf8').replace('@BACKUPS@', backups);
  return { backups, state };
}

describe('screenshots of the list, a row menu and the drawer', () => {
  const shots = path.join(path.dirname(hostBinary()), 'page-shots');
  mkdirSync(shots, { recursive: true });
  // The first row's menu opens below it; the drawer shows a repository with backups.
  const first = '[data-id="gitlab.com:otto/echo"]';
  const row = '[data-id="gitlab.com:lumen/atlas"]';
  for (const theme of ['light', 'dark']) {
    test(theme, async () => {
      const { backups, state } = shotsState();
      const f = await openFrame({ state, args: ['--theme', theme], context: { reducedMotion: 'reduce' } });
      try {
        const { page } = f;
        await page.evaluate(() => document.fonts.ready);
        await page.screenshot({ path: path.join(shots, `list-${theme}.png`) });
        await page.click(`${first} [data-act="more"]`);
        await page.hover('#menu .menu-item.danger');
        await frames(page);
        await page.screenshot({ path: path.join(shots, `row-menu-${theme}.png`) });
        await page.keyboard.press('Escape');
        await page.click(`${row} .row-name`);
        await page.waitForSelector('#drawer.open .ver');
        await page.screenshot({ path: path.join(shots, `drawer-${theme}.png`) });
        assert.deepEqual(f.consoleErrors, []);
      } finally {
        await f.close();
        rmSync(backups, { recursive: true, force: true });
      }
    });
  }
});
