// The page's frame in Chromium against the real engine: the start, the onboarding, the events
// and their redraws, the run summary, toasts, the menu, dialogs and the Escape order.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { deliver, frames, openFrame, stateFile, withFolder } from './support/frame.mjs';

const EVENTS = ['snapshot', 'repo-updated', 'repo-removed', 'repo-progress', 'run-state',
  'next-check', 'run-finished', 'toast', 'log'];

describe('the start', () => {
  test('runs its steps in order and reports ready once the snapshot is drawn', async () => {
    // The clipboard is looked at only once a backup folder is set.
    const f = await openFrame({ state: stateFile({ settings: withFolder() }), args: ['--theme', 'dark'] });
    try {
      await f.page.waitForFunction(() => window.__calls.some((c) => c.name === 'read_clipboard'));
      const calls = await f.calls();
      const names = calls.map((c) => `${c.kind} ${c.name}`);
      const upTo = names.indexOf('invoke read_clipboard') + 1;
      assert.deepEqual(names.slice(0, upTo), [
        'invoke tolvarn_theme', 'invoke tolvarn_lang', 'invoke set_lang',
        ...EVENTS.map((e) => `listen ${e}`),
        'invoke get_snapshot', 'invoke app_ready', 'invoke read_clipboard',
      ]);
      // set_lang goes out after the texts are filled, with the page's language.
      const setLang = calls.find((c) => c.name === 'set_lang');
      assert.deepEqual(setLang.args, { lang: 'de' });
      assert.equal(setLang.lang, 'de');
      // When the page reports ready, the first snapshot is on screen in the launcher's theme.
      const ready = calls.find((c) => c.name === 'app_ready');
      assert.equal(ready.main, true);
      assert.equal(ready.theme, 'dark');
      assert.equal((await f.host.record()).uiReady, true);
      // Every text slot of the static markup is filled.
      const empty = await f.page.evaluate(() => [
        ...[...document.querySelectorAll('[data-t]')].filter((e) => !e.textContent),
        ...[...document.querySelectorAll('[data-t-title]')].filter((e) => !e.title),
        ...[...document.querySelectorAll('[data-t-ph]')].filter((e) => !e.placeholder),
      ].map((e) => e.outerHTML));
      assert.deepEqual(empty, []);
      assert.deepEqual(f.consoleErrors, []);
    } finally {
      await f.close();
    }
  });

  test('a rejected snapshot is reported and the page still says it is ready', async () => {
    const f = await openFrame({
      state: stateFile(),
      route: (route) => {
        const m = JSON.parse(route.request().postData() || '{}');
        if (m.cmd === 'get_snapshot') {
          return route.fulfill({ contentType: 'application/json',
            body: JSON.stringify({ ok: false, error: 'Schnappschuss kaputt' }) });
        }
        return route.continue();
      },
    });
    try {
      const calls = await f.calls();
      const names = calls.map((c) => c.name);
      const report = calls.find((c) => c.name === 'ui_error');
      assert.ok(report, 'no ui_error sent');
      assert.match(report.args.message, /Schnappschuss kaputt/);
      assert.ok(names.indexOf('ui_error') < names.indexOf('app_ready'));
      assert.equal((await f.host.record()).uiReady, true);
      // No snapshot: neither onboarding nor main view, and no clipboard look.
      assert.equal(await f.page.isVisible('#onboarding'), false);
      assert.equal(await f.page.isVisible('#main'), false);
      assert.ok(!names.includes('read_clipboard'));
    } finally {
      await f.close();
    }
  });
});

describe('with no backup folder', () => {
  let f;
  before(async () => { f = await openFrame({ state: stateFile({ repos: ['owner/repo1'] }) }); });
  after(() => f?.close());

  test('the onboarding shows the suggested folder and the status bar keeps its place hidden', async () => {
    const snap = await f.page.evaluate(() => window.qel.invoke('get_snapshot'));
    assert.ok(snap.paths.suggestedBackupDir);
    assert.equal(await f.page.textContent('#ob-suggested-path'),
      `Vorschlag: ${snap.paths.suggestedBackupDir}`);
    assert.equal(await f.page.isVisible('#onboarding'), true);
    assert.equal(await f.page.isVisible('#main'), false);
    assert.equal(await f.page.$eval('#statusbar', (e) => getComputedStyle(e).visibility), 'hidden');
  });

  test('"Save next to the program" sets the suggested folder and puts the focus into the add field', async () => {
    const suggested = (await f.page.evaluate(() => window.qel.invoke('get_snapshot'))).paths.suggestedBackupDir;
    await f.page.click('#ob-suggested');
    await f.page.waitForSelector('#main', { state: 'visible' });
    assert.equal(await f.page.isVisible('#onboarding'), false);
    assert.equal(await f.page.textContent('#sb-folder-text'), suggested);
    await f.page.waitForFunction(() => document.activeElement.id === 'add-input');
  });

  test('a backup folder in the next snapshot takes the page to the main view', async () => {
    await f.host.post('state', stateFile({ repos: ['owner/repo1'] }));
    await f.page.waitForSelector('#onboarding', { state: 'visible' });
    await f.host.post('state', stateFile({ settings: withFolder(), repos: ['owner/repo1'] }));
    await f.page.waitForSelector('#main', { state: 'visible' });
    assert.equal(await f.page.isVisible('#onboarding'), false);
    assert.equal(await f.page.textContent('#sb-folder-text'), '/srv/backups');
    assert.equal(await f.page.$eval('#statusbar', (e) => getComputedStyle(e).visibility), 'visible');
  });
});

describe('events', () => {
  let f;
  before(async () => {
    f = await openFrame({ state: stateFile({
      settings: withFolder({ autoCheck: false, keepVersions: 3 }),
      repos: ['owner/repo1', 'owner/repo2'],
    }) });
  });
  after(() => f?.close());

  test('ten progress events in one frame give one redraw, and an unknown id changes nothing', async () => {
    const result = await f.page.evaluate(async () => {
      const { render, state } = await import('./state.js');
      let drawn = 0;
      const hero = render.hero;
      render.hero = () => { drawn += 1; hero(); };
      window.__qelDeliver('run-state', { running: true, total: 2, done: 0, trigger: 'manual',
        startedAt: null, cancelling: false });
      for (let i = 1; i <= 10; i++) {
        window.__qelDeliver('repo-progress', { id: 'owner/repo1',
          activity: { kind: 'downloading', received: i * 100, total: 1000, speed: 0 } });
      }
      window.__qelDeliver('repo-progress', { id: 'nobody/else',
        activity: { kind: 'downloading', received: 1, total: 2, speed: 0 } });
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      render.hero = hero;
      return { drawn, received: state.repos.get('owner/repo1').activity.received,
        ids: [...state.repos.keys()] };
    });
    assert.deepEqual(result, { drawn: 1, received: 1000, ids: ['owner/repo1', 'owner/repo2'] });
    assert.equal(await f.page.textContent('#hero-title'), 'Prüfe Repositories … 0 von 2');
    assert.equal(await f.page.textContent('#hero-sub'), 'Lade repo1');
    await deliver(f.page, 'run-state', { running: false, total: 2, done: 2, cancelling: false });
  });

  test('"repo-removed" closes the drawer showing that repository, and only that one', async () => {
    const open = await f.page.evaluate(async () => {
      const { openDrawer } = await import('./drawer.js');
      openDrawer('owner/repo2');
      window.__qelDeliver('repo-removed', 'owner/repo1');
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return document.getElementById('drawer').classList.contains('open');
    });
    assert.equal(open, true);
    await deliver(f.page, 'repo-removed', 'owner/repo2');
    const after_ = await f.page.evaluate(async () => {
      const { state } = await import('./state.js');
      return { drawerId: state.drawerId, ids: [...state.repos.keys()],
        open: document.getElementById('drawer').classList.contains('open'),
        scrim: document.getElementById('drawer-scrim').hidden };
    });
    assert.deepEqual(after_, { drawerId: null, ids: [], open: false, scrim: true });
    await frames(f.page);
    assert.equal(await f.page.textContent('#hero-title'), 'Bereit für dein erstes Repository');
  });

  test('a snapshot without the drawer\'s repository closes the drawer; one with it leaves it open', async () => {
    const both = stateFile({ settings: withFolder({ autoCheck: false, keepVersions: 3 }), repos: ['owner/repo1', 'owner/repo2'] });
    const one = stateFile({ settings: withFolder({ autoCheck: false, keepVersions: 3 }), repos: ['owner/repo1'] });
    const shown = () => f.page.evaluate(async () => {
      const { state } = await import('./state.js');
      return { drawerId: state.drawerId, ids: [...state.repos.keys()],
        open: document.getElementById('drawer').classList.contains('open'),
        scrim: document.getElementById('drawer-scrim').hidden,
        selected: [...document.querySelectorAll('#list .selected')].map((r) => r.dataset.id) };
    });
    const repos = (n) => f.page.waitForFunction(async (want) => {
      const { state } = await import('./state.js');
      return state.repos.size === want;
    }, n);
    await f.host.post('state', both);
    await repos(2);
    await f.page.evaluate(async () => (await import('./drawer.js')).openDrawer('owner/repo2'));
    await f.page.waitForSelector('#drawer.open');
    await f.host.post('state', both);
    await frames(f.page);
    assert.deepEqual(await shown(), { drawerId: 'owner/repo2', ids: ['owner/repo1', 'owner/repo2'], open: true,
      scrim: false, selected: ['owner/repo2'] });
    await f.host.post('state', one);
    await repos(1);
    assert.deepEqual(await shown(), { drawerId: null, ids: ['owner/repo1'], open: false, scrim: true, selected: [] });
    await f.host.post('state', stateFile({ settings: withFolder({ autoCheck: false, keepVersions: 3 }) }));
    await repos(0);
  });

  test('an error in the log shows the activity badge', async () => {
    assert.equal(await f.page.isVisible('#activity-badge'), false);
    await deliver(f.page, 'log', { time: '2025-03-01T12:00:00Z', level: 'warn', message: 'w', repo: null });
    assert.equal(await f.page.isVisible('#activity-badge'), false);
    await deliver(f.page, 'log', { time: '2025-03-01T12:00:00Z', level: 'error', message: 'e', repo: null });
    assert.equal(await f.page.isVisible('#activity-badge'), true);
  });

  test('the summary of a check run becomes one toast', async () => {
    const labels = (n) => Array.from({ length: n }, (_, i) => `o/r${i}`);
    const base = { trigger: 'manual', checked: 3, updated: [], outdated: [], failed: [],
      cancelled: false, offline: false };
    const cases = [
      [{ cancelled: true, offline: true }, 'Prüfung abgebrochen', 'info'],
      [{ offline: true }, 'Keine Verbindung zu GitHub. Neuer Versuch in 30 Minuten.', 'warn'],
      [{ updated: labels(1) }, '1 Repository gesichert', 'success'],
      [{ updated: labels(1234), outdated: labels(2), failed: labels(1) },
        '1.234 Repositories gesichert · 2 mit Update · 1 mit Fehler', 'warn'],
      [{}, 'Alles ist auf dem neuesten Stand', 'success'],
      [{ checked: 0 }, 'Nichts zu prüfen', 'success'],
    ];
    for (const [change, text, kind] of cases) {
      await f.page.evaluate(() => document.getElementById('toasts').replaceChildren());
      await deliver(f.page, 'run-finished', { ...base, ...change });
      const shown = await f.page.$$eval('#toasts .toast', (ts) => ts.map((t) => ({
        text: t.querySelector('.toast-text').textContent, cls: t.className,
        action: t.querySelector('.toast-action')?.textContent ?? null })));
      assert.equal(shown.length, 1, JSON.stringify(change));
      assert.equal(shown[0].text, text);
      assert.equal(shown[0].cls, `toast ${kind}`);
      assert.equal(shown[0].action, change.failed ? 'Anzeigen' : null);
    }
    // The action of a summary with failures shows the failed repositories.
    await deliver(f.page, 'run-finished', { ...base, failed: labels(2) });
    await f.page.click('#toasts .toast:last-child .toast-action');
    assert.equal(await f.page.evaluate(async () => (await import('./state.js')).state.filter), 'error');
    await f.page.evaluate(async () => { (await import('./actions.js')).setFilter('all'); });

    // An automatic run that ends while the window is hidden shows nothing; a manual one does.
    const hidden = await f.page.evaluate(async () => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.getElementById('toasts').replaceChildren();
      const run = { checked: 1, updated: [], outdated: [], failed: [], cancelled: false, offline: false };
      window.__qelDeliver('run-finished', { ...run, trigger: 'auto' });
      const auto = document.querySelectorAll('#toasts .toast').length;
      window.__qelDeliver('run-finished', { ...run, trigger: 'manual' });
      const manual = document.querySelectorAll('#toasts .toast').length;
      delete document.visibilityState;
      return { auto, manual };
    });
    assert.deepEqual(hidden, { auto: 0, manual: 1 });
  });

  test('toasts: known kinds only, at most three, the oldest goes first', async () => {
    await f.page.evaluate(() => document.getElementById('toasts').replaceChildren());
    const kinds = ['success', 'error', 'warn', 'info', 'toast out', '<b>x</b>', '__proto__'];
    const classes = [];
    for (const kind of kinds) {
      await deliver(f.page, 'toast', { kind, text: `Meldung ${kind}` });
      classes.push(await f.page.$eval('#toasts .toast:last-child', (t) => t.className));
    }
    assert.deepEqual(classes, ['toast success', 'toast error', 'toast warn', 'toast info',
      'toast info', 'toast info', 'toast info']);
    const texts = await f.page.$$eval('#toasts .toast-text', (ts) => ts.map((t) => t.textContent));
    assert.deepEqual(texts, ['Meldung toast out', 'Meldung <b>x</b>', 'Meldung __proto__']);
  });

  test('a failed command shows its error text in a toast unless quiet', async () => {
    await f.page.evaluate(() => document.getElementById('toasts').replaceChildren());
    const answers = await f.page.evaluate(async () => {
      const { call } = await import('./channel.js');
      const loud = await call('set_paused', { id: 'x' }).then(() => 'ok', (e) => e);
      const quiet = await call('set_paused', { id: 'x' }, { quiet: true }).then(() => 'ok', (e) => e);
      return { loud, quiet };
    });
    assert.equal(answers.loud, answers.quiet);
    const texts = await f.page.$$eval('#toasts .toast.error .toast-text', (ts) => ts.map((t) => t.textContent));
    assert.deepEqual(texts, [answers.loud]);
  });
});

describe('menu, dialogs and Escape', () => {
  let f;
  before(async () => {
    f = await openFrame({ state: stateFile({ settings: withFolder(), repos: ['owner/repo1'] }) });
  });
  after(() => f?.close());

  test('the menu stays 8 px inside the window and opens upwards near the bottom', async () => {
    const place = (x, y, n) => f.page.evaluate(async ([x_, y_, n_]) => {
      const { showMenu, hideMenu } = await import('./menu.js');
      const items = Array.from({ length: n_ }, (_, i) => (i === 1 ? { separator: true }
        : { icon: 'folder', label: `Eintrag ${i}`, hint: 'Enter', run: () => {} }));
      showMenu(x_, y_, items);
      const m = document.getElementById('menu');
      const r = { left: m.offsetLeft, top: m.offsetTop, right: m.offsetLeft + m.offsetWidth,
        bottom: m.offsetTop + m.offsetHeight };
      hideMenu();
      return r;
    }, [x, y, n]);
    const corner = await place(1110, 750, 4);
    assert.equal(corner.right, 1120 - 8);
    assert.equal(corner.bottom, 750);
    const topLeft = await place(2, 3, 4);
    assert.equal(topLeft.left, 8);
    assert.equal(topLeft.top, 3);
    const tall = await place(100, 700, 40);  // taller than the room above the point
    assert.equal(tall.top, 8);
  });

  test('a menu item runs after the menu is hidden; a disabled one does not run', async () => {
    const result = await f.page.evaluate(async () => {
      const { showMenu, menuShown } = await import('./menu.js');
      const ran = [];
      showMenu(50, 50, [
        { icon: 'folder', label: 'Eins', run: () => ran.push(['eins', menuShown()]) },
        { icon: 'trash', label: 'Zwei', disabled: true, danger: true, run: () => ran.push(['zwei']) },
      ]);
      const [one, two] = document.querySelectorAll('#menu .menu-item');
      two.click();
      one.click();
      return ran;
    });
    assert.deepEqual(result, [['eins', false]]);
  });

  test('an answer for a dialog that was replaced or closed is dropped', async () => {
    const result = await f.page.evaluate(async () => {
      const { modal, modalOpen } = await import('./modal.js');
      let first;
      modal('<p id="a">A</p><button id="a-close" data-close>x</button>', false, '',
        (el, opening) => { first = opening; });
      const answered = [];
      const answerForFirst = first.guard((v) => answered.push(v));
      const second = modal('<p id="b">B</p>', true, 'extra');
      answerForFirst('late');
      first.close();
      const stillB = modalOpen() && !!document.getElementById('b');
      const cls = document.getElementById('modal').className;
      second.guard((v) => answered.push(v))('current');
      second.close();
      return { answered, stillB, cls, open: modalOpen(), empty: document.getElementById('modal').childElementCount };
    });
    assert.deepEqual(result, { answered: ['current'], stillB: true, cls: 'modal wide extra',
      open: false, empty: 0 });
  });

  test('data-close and a press on the layer close the dialog', async () => {
    await f.page.evaluate(async () => {
      const { modal } = await import('./modal.js');
      modal('<button id="done" data-close>Fertig</button>');
    });
    await f.page.click('#done');
    assert.equal(await f.page.isVisible('#modal-layer'), false);
    await f.page.evaluate(async () => {
      const { modal } = await import('./modal.js');
      modal('<p>Inhalt</p>');
    });
    await f.page.mouse.click(10, 700);  // on the layer, outside the dialog
    assert.equal(await f.page.isVisible('#modal-layer'), false);
  });

  test('Escape closes the menu, then the dialog, then the drawer, then leaves the field', async () => {
    await f.page.fill('#search', 'abc');
    await f.page.evaluate(async () => {
      const { openDrawer } = await import('./drawer.js');
      const { modal } = await import('./modal.js');
      const { showMenu } = await import('./menu.js');
      openDrawer('owner/repo1');
      modal('<p>Dialog</p>');
      showMenu(40, 40, [{ icon: 'x', label: 'Eins', run: () => {} }]);
      document.getElementById('search').focus();
    });
    await frames(f.page);  // the drawer slides in from the next frame on
    const look = () => f.page.evaluate(() => ({
      menu: !document.getElementById('menu').hidden,
      modal: !document.getElementById('modal-layer').hidden,
      drawer: document.getElementById('drawer').classList.contains('open'),
      focus: document.activeElement.id,
      search: document.getElementById('search').value,
    }));
    const seen = [await look()];
    for (let i = 0; i < 4; i++) {
      await f.page.keyboard.press('Escape');
      seen.push(await look());
    }
    const step = (menu, modal, drawer, focus, search) => ({ menu, modal, drawer, focus, search });
    assert.deepEqual(seen, [
      step(true, true, true, 'search', 'abc'),
      step(false, true, true, 'search', 'abc'),
      step(false, false, true, 'search', 'abc'),
      step(false, false, false, 'search', 'abc'),
      step(false, false, false, '', ''),
    ]);
  });

  test('icons are filled once; an unknown name gives an empty frame', async () => {
    const r = await f.page.evaluate(async () => {
      const { hydrateIcons } = await import('./icons.js');
      const box = document.createElement('div');
      box.innerHTML = '<span data-icon="trash"></span><span data-icon="nope"></span>';
      hydrateIcons(box);
      hydrateIcons(box);
      const [a, b] = box.children;
      return { a: a.querySelectorAll('svg').length, b: b.innerHTML, hydrated: a.dataset.hydrated };
    });
    assert.equal(r.a, 1);
    assert.equal(r.hydrated, '1');
    assert.match(r.b, /^<svg class="ico" viewBox="0 0 24 24"[^>]*><\/svg>$/);
  });

  test('a patch puts markup in only when it changed, and of the parts only those that changed', async () => {
    const r = await f.page.evaluate(async () => {
      const { forget, patch, replaceChanged } = await import('./patch.js');
      const box = document.createElement('div');
      const built = [patch(box, '<b>1</b>')];
      const b = box.firstChild;
      built.push(patch(box, '<b>1</b>'), box.firstChild === b);
      forget(box);
      built.push(patch(box, '<b>1</b>'), box.firstChild === b);
      // Parts from the second on: the first stays even though it differs; a changed count
      // replaces them all.
      const row = document.createElement('div');
      row.innerHTML = '<b>1</b><i>2</i><u>3</u>';
      const before = [...row.children];
      replaceChanged(row, '<b>x</b><i>2</i><u>4</u>', 1);
      const kept = [...row.children].map((el, i) => el === before[i]);
      const parts = row.innerHTML;
      replaceChanged(row, '<b>y</b>', 1);
      return { built, kept, parts, fewer: row.innerHTML };
    });
    assert.deepEqual(r, { built: [true, false, true, true, false], kept: [true, true, false],
      parts: '<b>1</b><i>2</i><u>4</u>', fewer: '<b>y</b>' });
  });
});

test('a toast waits while the pointer rests on it and goes 1.6 s after it leaves', async () => {
  const f = await openFrame({ state: stateFile({ settings: withFolder() }) });
  try {
    const { page } = f;
    await page.clock.install();
    const toasts = () => page.$$eval('#toasts .toast', (ts) => ts.map((t) => t.className));
    await deliver(page, 'toast', { kind: 'success', text: 'eins' });
    await page.hover('#toasts .toast');
    await page.clock.runFor(60000);
    assert.deepEqual(await toasts(), ['toast success']);
    await page.mouse.move(5, 300);
    await page.clock.runFor(1500);
    assert.deepEqual(await toasts(), ['toast success']);
    await page.clock.runFor(200);
    assert.deepEqual(await toasts(), ['toast success out']);
    await page.clock.runFor(300);
    assert.deepEqual(await toasts(), []);
    // Without the pointer a toast goes after its 3.8 s.
    await deliver(page, 'toast', { kind: 'info', text: 'zwei' });
    await page.clock.runFor(3700);
    assert.deepEqual(await toasts(), ['toast info']);
    await page.clock.runFor(400);
    assert.deepEqual(await toasts(), []);
  } finally {
    await f.close();
  }
});

describe('the title bar', () => {
  let f;
  before(async () => { f = await openFrame({ state: stateFile({ settings: withFolder() }) }); });
  after(() => f?.close());

  test('drags the window from its empty parts and maximises on a double click', async () => {
    const ops = async () => (await f.host.record()).window.filter((o) => o !== 'isMaximized');
    const before_ = (await ops()).length;
    const box = async (sel) => {
      const b = await f.page.locator(sel).boundingBox();
      return [b.x + b.width / 2, b.y + b.height / 2];
    };
    const [sx, sy] = await box('#titlebar .spacer');
    await f.page.mouse.move(sx, sy);
    await f.page.mouse.down();
    await f.page.mouse.up();
    await f.page.mouse.dblclick(...await box('.brand-name'));
    // Controls in the title bar do not drag.
    await f.page.mouse.click(...await box('#search'));
    await f.page.mouse.click(...await box('#btn-settings'));
    await f.page.evaluate(() => window.qel.window.isMaximized());  // all earlier ones answered
    // (Messages sent close together may reach the host in either order.)
    assert.deepEqual((await ops()).slice(before_).sort(),
      ['startDragging', 'startDragging', 'toggleMaximize']);
  });

  test('the maximise button follows the window', async () => {
    const look = () => f.page.evaluate(() => ({ title: document.getElementById('wc-max').title,
      parts: document.getElementById('wc-max-icon').childElementCount }));
    const seen = [];
    for (let i = 0; i < 2; i++) {
      await f.page.evaluate(() => window.qel.window.toggleMaximize());
      await deliver(f.page, 'qel://window-resized', { width: 1400, height: 900 });
      const max = await f.page.evaluate(() => window.qel.window.isMaximized());
      const title = max ? 'Verkleinern' : 'Maximieren';
      await f.page.waitForFunction((t) => document.getElementById('wc-max').title === t, title);
      seen.push([max, await look()]);
    }
    const restore = { title: 'Verkleinern', parts: 2 };
    const maximise = { title: 'Maximieren', parts: 1 };
    assert.deepEqual(seen.sort((x, y) => Number(y[0]) - Number(x[0])),
      [[true, restore], [false, maximise]]);
  });
});

describe('the stored sort choice', () => {
  // What local storage holds at start -> the sort the page uses.
  const cases = [[null, 'status'], ['size', 'size'], ['bogus', 'status'], ['unavailable', 'status']];
  for (const [stored, sort] of cases) {
    test(`${stored} gives ${sort}`, async () => {
      const f = await openFrame({
        state: stateFile({ settings: withFolder(), repos: ['ana/tool'] }),
        prepare: (page) => page.addInitScript((v) => {
          if (v === 'unavailable') {
            Object.defineProperty(window, 'localStorage', { get() { throw new Error('no storage'); } });
          } else if (v !== null) {
            window.localStorage.setItem('zq.sort', v);
          }
        }, stored),
      });
      try {
        assert.equal(await f.page.$eval('#sort', (s) => s.value), sort);
        if (stored === null) {
          await f.page.selectOption('#sort', 'name');
          assert.equal(await f.page.evaluate(() => window.localStorage.getItem('zq.sort')), 'name');
        }
      } finally {
        await f.close();
      }
    });
  }
});
