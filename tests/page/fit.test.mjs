// What the page draws where the user looks, in Chromium against the real engine: progress bars
// that fill, dialogs that fit the window below the title bar and scroll inside themselves, a
// chosen segment that stands out in both themes, long names cut on one line, and the window's
// close button after it was used.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { deliver, frames, openFrame, stateFile, withFolder } from './support/frame.mjs';
import { contrast, pixels } from './support/pixels.mjs';

const TITLEBAR = 46;
const box = (page, sel) => page.evaluate((s) => {
  const el = document.querySelector(s);
  if (!el) return null;
  const b = el.getBoundingClientRect();
  return { top: b.top, bottom: b.bottom, left: b.left, right: b.right, width: b.width, height: b.height };
}, sel);

describe('the download progress bar', () => {
  test('fills to its share in the row and in the drawer', async () => {
    const f = await openFrame({
      state: stateFile({ settings: withFolder(), repos: ['ana/one', 'ana/two'] }),
      context: { reducedMotion: 'reduce' },
    });
    try {
      const { page } = f;
      await page.click('[data-id="ana/one"] .row-name');
      await page.waitForSelector('#drawer.open');
      await deliver(page, 'repo-progress', { id: 'ana/one', activity: { kind: 'downloading', received: 410, total: 1000, speed: 0 } });
      await frames(page);
      await frames(page);
      for (const where of ['[data-id="ana/one"] .row-sub', '#drawer .d-progress']) {
        const bar = await box(page, `${where} .bar`);
        const fill = await box(page, `${where} .bar-fill`);
        assert.ok(bar.width > 100, `${where}: the track is drawn (${bar.width} px)`);
        assert.equal(fill.height, bar.height, `${where}: the fill is as high as its track`);
        assert.ok(Math.abs(fill.width - 0.41 * bar.width) < 1, `${where}: ${fill.width} of ${bar.width} px`);
        assert.equal(fill.left, bar.left);
      }
    } finally {
      await f.close();
    }
  });
});

describe('dialogs in the smallest window', () => {
  // An account connected and an AI key, so that the storage, accounts and AI pages are at their
  // longest (in German most of all).
  const settings = withFolder({
    githubToken: 'ghp_FitToken', githubUser: { login: 'ana', name: 'Ana', avatarUrl: null },
    aiApiKey: 'sk-ant-FitKey',
  });
  for (const [width, height, locale] of [[820, 540, 'de-DE'], [820, 540, 'en-US'], [1120, 760, 'de-DE']]) {
    test(`every settings page fits below the title bar at ${width}x${height} (${locale}) and scrolls inside the dialog`, async () => {
      const f = await openFrame({
        state: stateFile({ settings, repos: ['ana/one'] }),
        context: { reducedMotion: 'reduce', viewport: { width, height }, locale },
      });
      try {
        const { page } = f;
        await page.click('#btn-settings');
        for (const tab of ['general', 'schedule', 'storage', 'github', 'ai', 'about']) {
          await page.click(`[data-tab="${tab}"]`);
          await frames(page);
          const dialog = await box(page, '#modal');
          const body = await box(page, '#modal .set-page');
          assert.ok(dialog.top >= TITLEBAR && dialog.bottom <= height, `${tab}: ${dialog.top}-${dialog.bottom}`);
          // The scrolling page reaches the dialog's bottom edge: no blank band below it.
          assert.ok(Math.abs(body.bottom - dialog.bottom) < 1.5, `${tab}: page ends at ${body.bottom}, dialog at ${dialog.bottom}`);
          const scroll = await page.evaluate(() => {
            const p = document.querySelector('#modal .set-page');
            const more = p.scrollHeight > p.clientHeight + 1;
            const fade = p.querySelector('.set-fade').getBoundingClientRect();
            const seen = p.getBoundingClientRect();
            const rows = [...p.querySelectorAll('.set-row, .set-key, .set-card')];
            const lastRow = rows.at(-1).getBoundingClientRect();
            const faded = fade.bottom > seen.bottom - 1.5 && fade.top < seen.bottom && fade.height >= 16;
            p.scrollTop = p.scrollHeight;
            const end = rows.at(-1).getBoundingClientRect();
            return { more, faded, cutBefore: lastRow.bottom > seen.bottom, endInside: end.bottom <= p.getBoundingClientRect().bottom };
          });
          // Cut content shows a fade at the bottom edge; scrolled down, the last row is inside.
          if (scroll.cutBefore) assert.ok(scroll.more && scroll.faded, `${tab}: cut with no sign (${JSON.stringify(scroll)})`);
          assert.ok(scroll.endInside, `${tab}: the last row cannot be reached`);
        }
        await page.keyboard.press('Escape');
        await page.click('#btn-activity');
        await page.waitForSelector('#modal .log, #modal .imp-note');
        const dialog = await box(page, '#modal');
        assert.ok(dialog.top >= TITLEBAR && dialog.bottom <= height, `activity: ${dialog.top}-${dialog.bottom}`);
        const foot = await box(page, '#modal .modal-foot');
        await page.evaluate(() => { const m = document.getElementById('modal'); m.scrollTop = m.scrollHeight; });
        const footEnd = await box(page, '#modal .modal-foot');
        assert.ok(footEnd.bottom <= dialog.bottom + 0.5, `activity: its buttons cannot be reached (${foot.bottom}, ${footEnd.bottom})`);
      } finally {
        await f.close();
      }
    });
  }
});

describe('the chosen segment', () => {
  for (const theme of ['light', 'dark']) {
    test(`stands out from its neighbours by 3:1 at least (${theme})`, async () => {
      const f = await openFrame({
        state: stateFile({ settings: withFolder({ theme }), repos: ['ana/one'] }),
        context: { reducedMotion: 'reduce' },
      });
      try {
        const { page } = f;
        const active = await box(page, '#filters button.active');
        const x = Math.ceil(active.left) - 1;
        const y = Math.round(active.top + active.height / 2);
        const at = await pixels(page, { x, y, width: 3, height: 1 });
        // The track just outside the chosen button, and the button's own edge.
        const ratio = contrast(at(0, 0), at(1, 0));
        assert.ok(ratio >= 3, `${at(0, 0)} against ${at(1, 0)}: ${ratio.toFixed(2)}`);
      } finally {
        await f.close();
      }
    });
  }
});

describe('long names in a row', () => {
  test('a long owner and a long pinned branch end in an ellipsis on one line, whole in the tooltip', async () => {
    const owner = 'a-very-long-organisation-name-that-goes-on-and-on-for-quite-a-while-longer';
    const branch = `feature/${'deep-'.repeat(24)}end`;
    const id = `${owner}/tool@${branch}`;
    const f = await openFrame({
      state: stateFile({ settings: withFolder(), repos: [{ id, owner, name: 'tool', branch, meta: { description: 'Die Beschreibung darunter' } }] }),
      context: { reducedMotion: 'reduce', viewport: { width: 900, height: 600 } },
    });
    try {
      const { page } = f;
      const look = await page.evaluate(() => {
        const row = document.querySelector('#list .row');
        const r = (el) => el.getBoundingClientRect();
        const title = row.querySelector('.row-title');
        const name = row.querySelector('.row-name b');
        const chip = row.querySelector('.row-title .chip');
        const sub = row.querySelector('.row-sub');
        const tips = [...row.querySelectorAll('.row-title [title]')].map((e) => e.title);
        return {
          nameShown: r(name).width >= name.scrollWidth - 0.5 && r(name).right <= r(title).right + 0.5 && r(name).width > 0,
          chipLines: Math.round(r(chip).height),
          chipText: r(chip.querySelector('.mono')).height,
          overSub: r(chip).bottom > r(sub).top,
          chipInside: r(chip).right <= r(title).right + 0.5,
          tips,
        };
      });
      assert.equal(look.nameShown, true, 'the repository name is drawn whole');
      assert.equal(look.chipLines, 18);
      assert.ok(look.chipText <= 18, `the branch is on one line (${look.chipText} px)`);
      assert.equal(look.overSub, false);
      assert.equal(look.chipInside, true);
      assert.ok(look.tips.includes(`${owner}/tool`), JSON.stringify(look.tips));
      assert.ok(look.tips.includes(branch), JSON.stringify(look.tips));
    } finally {
      await f.close();
    }
  });
});

describe('the window\'s close button', () => {
  test('is not left red once it was clicked, and turns red again when the pointer moves on it', async () => {
    const f = await openFrame({ state: stateFile({ settings: withFolder(), repos: [] }), context: { reducedMotion: 'reduce' } });
    try {
      const { page } = f;
      const colour = async () => {
        const b = await box(page, '#wc-close');
        const at = await pixels(page, { x: Math.round(b.left + 4), y: Math.round(b.top + 4), width: 1, height: 1 });
        return at(0, 0);
      };
      const red = (c) => c[0] > 180 && c[1] < 60 && c[2] < 60;
      await page.hover('#wc-close');
      assert.equal(red(await colour()), true, 'hovered');
      await page.click('#wc-close');
      // The window hid under the pointer; when it is shown again the pointer has long gone.
      await frames(page);
      assert.equal(red(await colour()), false, 'after the click');
      const b = await box(page, '#wc-close');
      await page.mouse.move(b.left + 10, b.top + 12);
      assert.equal(red(await colour()), true, 'pointed at again');
    } finally {
      await f.close();
    }
  });
});
