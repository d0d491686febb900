// The page under the user's hands in Chromium against the real engine: where the keyboard focus
// goes when a dialog, the drawer or the row menu opens and closes, what Tab, the arrow keys and
// Enter reach, a double click on a row, and where a newly opened drawer starts.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { frames, openFrame, stateFile, withFolder } from './support/frame.mjs';
import { recordSent } from './support/dialogs.mjs';

const REPOS = Array.from({ length: 30 }, (_, i) => `ana/r${String(i).padStart(2, '0')}`);
const row = (id) => `[data-id="${id}"]`;

// Where the focus is: the id of the layer holding it ("modal", "drawer", "menu", "titlebar",
// "list", ...), and the focused element's text or id.
const focusAt = (page) => page.evaluate(() => {
  const el = document.activeElement;
  const layer = el && el.closest('#modal, #drawer, #menu, #titlebar, #list, #main, #statusbar');
  return { layer: layer ? layer.id : (el ? el.tagName : null), what: el ? (el.id || el.textContent.trim()) : null };
});

// Resolves once the focus lies inside the open drawer (it moves there once the drawer shows).
const drawerFocused = (page) => page.waitForFunction(
  () => document.getElementById('drawer').contains(document.activeElement), undefined, { timeout: 5000 });

// Presses Tab `n` times and gives the layers the focus was in after each press.
async function tabLayers(page, n) {
  const seen = new Set();
  for (let i = 0; i < n; i++) {
    await page.keyboard.press('Tab');
    seen.add((await focusAt(page)).layer);
  }
  return [...seen];
}

describe('dialogs and the drawer hold the focus', () => {
  let f;
  before(async () => {
    f = await openFrame({ state: stateFile({ settings: withFolder(), repos: REPOS.slice(0, 4) }), context: { reducedMotion: 'reduce' } });
  });
  after(() => f?.close());

  test('typing and Enter in the open settings dialog never reach the add field behind it', async () => {
    const { page } = f;
    const added = recordSent(page, 'add_repos');
    await page.click('#btn-settings');
    assert.equal((await focusAt(page)).layer, 'modal');
    await page.keyboard.type('github.com/ana/behind');
    await page.keyboard.press('Enter');
    await frames(page);
    assert.deepEqual(added, []);
    assert.equal(await page.inputValue('#add-input'), '');
    await page.keyboard.press('Escape');
  });

  for (const [name, opener] of [['settings', '#btn-settings'], ['activity', '#btn-activity']]) {
    test(`Tab stays inside the ${name} dialog, and closing it gives the focus back to its button`, async () => {
      const { page } = f;
      await page.focus(opener);
      await page.keyboard.press('Enter');
      await page.waitForSelector('#modal-layer:not([hidden])');
      assert.deepEqual(await tabLayers(page, 30), ['modal']);
      await page.keyboard.press('Shift+Tab');
      assert.equal((await focusAt(page)).layer, 'modal');
      await page.keyboard.press('Escape');
      assert.equal((await focusAt(page)).what, opener.slice(1));
    });
  }

  test('Tab behind the activity dialog never reaches a row button, so Enter sends no update', async () => {
    const { page } = f;
    const updates = recordSent(page, 'update_repo');
    await page.click('#btn-activity');
    await page.waitForSelector('#modal .log-row, #modal .imp-note');
    for (let i = 0; i < 12; i++) await page.keyboard.press('Tab');
    // Whatever it is on now is a control of the dialog; its Enter stays there.
    assert.equal((await focusAt(page)).layer, 'modal');
    await page.keyboard.press('Escape');
    assert.deepEqual(updates, []);
  });

  test('the drawer takes the focus when it opens and keeps Tab inside', async () => {
    const { page } = f;
    await page.click(`${row('ana/r01')} .row-name`);
    await page.waitForSelector('#drawer.open');
    await drawerFocused(page);
    assert.deepEqual(await tabLayers(page, 40), ['drawer']);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#drawer-scrim'), false);
    assert.notEqual((await focusAt(page)).layer, 'drawer');
  });
});

describe('the row menu from the keyboard', () => {
  let f;
  before(async () => {
    f = await openFrame({
      state: stateFile({ settings: withFolder(), repos: REPOS }),
      context: { reducedMotion: 'reduce', viewport: { width: 1120, height: 600 } },
      prepare: (page) => page.addInitScript(() => window.localStorage.setItem('zq.sort', 'name')),
    });
  });
  after(() => f?.close());

  const more = `${row('ana/r02')} [data-act="more"]`;
  const menuItems = (page) => page.$$eval('#menu .menu-item:not(:disabled)', (b) => b.map((x) => x.textContent));
  const scrolled = (page) => page.evaluate(() => document.getElementById('content').scrollTop);

  test('arrow keys and Tab walk its items without scrolling the list; Esc gives the focus back', async () => {
    const { page } = f;
    await page.focus(more);
    await page.keyboard.press('Enter');
    assert.equal(await page.isVisible('#menu'), true);
    // Its button gives up its tooltip while the menu is shown (it would cover the first items).
    assert.equal(await page.getAttribute(more, 'title'), null);
    const items = await menuItems(page);
    assert.equal((await focusAt(page)).what, items[0]);
    const top = await scrolled(page);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal((await focusAt(page)).what, items[2]);
    await page.keyboard.press('Tab');
    assert.equal((await focusAt(page)).what, items[3]);
    await page.keyboard.press('ArrowUp');
    assert.equal((await focusAt(page)).what, items[2]);
    await page.keyboard.press('End');
    assert.equal((await focusAt(page)).what, items.at(-1));
    await page.keyboard.press('ArrowDown');
    assert.equal((await focusAt(page)).what, items[0]);
    await frames(page);
    assert.equal(await page.isVisible('#menu'), true);
    assert.equal(await scrolled(page), top);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#menu'), false);
    assert.equal(await page.evaluate((s) => document.activeElement === document.querySelector(s), more), true);
    assert.equal(await page.getAttribute(more, 'title'), 'Weitere Aktionen');
  });

  test('Enter runs the item; the drawer it opens gives the focus back to the menu button', async () => {
    const { page } = f;
    await page.focus(more);
    await page.keyboard.press('Enter');
    for (let i = 0; i < 12 && (await focusAt(page)).what !== 'DetailsEnter'; i++) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#drawer.open');
    assert.equal(await page.getAttribute('#drawer', 'data-id'), 'ana/r02');
    await drawerFocused(page);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate((s) => document.activeElement === document.querySelector(s), more), true);
  });

  test('Enter on a focused row button is that button\'s, even with the pointer over a row', async () => {
    const { page } = f;
    const updates = recordSent(page, 'update_repo');
    await page.hover(`${row('ana/r03')} .row-name`);
    await page.focus(`${row('ana/r02')} [data-act="update"]`);
    await page.keyboard.press('Enter');
    await frames(page);
    assert.deepEqual(updates.map((a) => a.id), ['ana/r02']);
    assert.equal(await page.isVisible('#drawer-scrim'), false);
    // With nothing focused, Enter opens the row under the pointer.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Enter');
    await page.waitForSelector('#drawer.open');
    assert.equal(await page.getAttribute('#drawer', 'data-id'), 'ana/r03');
    await page.keyboard.press('Escape');
  });
});

describe('the pointer on the rows', () => {
  let f;
  before(async () => {
    f = await openFrame({
      state: stateFile({ settings: withFolder(), repos: REPOS.slice(0, 6) }),
      context: { reducedMotion: 'reduce', viewport: { width: 1120, height: 560 } },
    });
  });
  after(() => f?.close());

  test('a double click on a row opens its drawer and its folder', async () => {
    const { page } = f;
    const folders = recordSent(page, 'open_repo_folder');
    await page.dblclick(`${row('ana/r01')} .row-sub`);
    await page.waitForSelector('#drawer.open');
    await frames(page);
    assert.equal(await page.getAttribute('#drawer', 'data-id'), 'ana/r01');
    assert.deepEqual(folders, [{ id: 'ana/r01' }]);
    await page.keyboard.press('Escape');
  });

  test('a repository opened in the drawer starts at its top', async () => {
    const { page } = f;
    await page.click(`${row('ana/r00')} .row-name`);
    await page.waitForSelector('#drawer.open');
    const top = await page.evaluate(() => {
      const d = document.getElementById('drawer');
      d.scrollTop = d.scrollHeight;
      return d.scrollTop;
    });
    assert.ok(top > 100, `the drawer scrolls (${top})`);
    await page.keyboard.press('Escape');
    await page.click(`${row('ana/r04')} .row-name`);
    await page.waitForSelector('#drawer.open');
    assert.equal(await page.getAttribute('#drawer', 'data-id'), 'ana/r04');
    assert.equal(await page.evaluate(() => document.getElementById('drawer').scrollTop), 0);
    assert.equal(await page.evaluate(() => document.querySelector('#drawer .d-top').getBoundingClientRect().top), 46);
    await page.keyboard.press('Escape');
  });
});
