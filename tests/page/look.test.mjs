// How the page looks: themes from the setting, the launcher and the system, reduced motion,
// hostile texts shown as text, and screenshots of both themes and languages for people to look
// at (kept in the build folder, beside the test host).
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { hostBinary } from './support/host.mjs';
import { deliver, frames, openFrame, stateFile, withFolder } from './support/frame.mjs';
import { assertNoHarm, HOSTILE, hostileState, watchForHarm } from './support/hostile.mjs';

const LIGHT_BG = 'rgb(247, 240, 225)';
const DARK_BG = 'rgb(13, 17, 24)';

function looks(page) {
  return page.evaluate(() => {
    const root = document.documentElement;
    const css = getComputedStyle(root);
    return {
      attr: root.getAttribute('data-theme'),
      bg: getComputedStyle(document.body).backgroundColor,
      scrim: css.getPropertyValue('--scrim').trim(),
      layer: css.getPropertyValue('--layer').trim(),
      toast: css.getPropertyValue('--toast-bg').trim(),
    };
  });
}

describe('themes', () => {
  const cases = [
    // setting, launcher theme, system scheme -> attribute, background, darker backdrops
    { theme: 'dark', args: [], system: 'light', attr: 'dark', bg: DARK_BG, dim: true },
    { theme: undefined, args: [], system: 'dark', attr: null, bg: DARK_BG, dim: false },
    { theme: 'system', args: [], system: 'light', attr: null, bg: LIGHT_BG, dim: false },
    { theme: 'system', args: ['--theme', 'light'], system: 'dark', attr: 'light', bg: LIGHT_BG, dim: false },
    { theme: 'dark', args: ['--theme', 'light'], system: 'light', attr: 'dark', bg: DARK_BG, dim: true },
    { theme: 'light', args: [], system: 'dark', attr: 'light', bg: LIGHT_BG, dim: false },
  ];
  for (const c of cases) {
    test(`setting ${c.theme ?? 'absent'}, launcher [${c.args.join(' ')}], system ${c.system}`, async () => {
      const settings = c.theme ? withFolder({ theme: c.theme }) : withFolder();
      const f = await openFrame({ state: stateFile({ settings }), args: c.args,
        context: { colorScheme: c.system } });
      try {
        assert.deepEqual(await looks(f.page), {
          attr: c.attr, bg: c.bg,
          scrim: c.dim ? 'rgba(0, 0, 0, 0.35)' : 'rgba(0, 0, 0, 0.12)',
          layer: c.dim ? 'rgba(0, 0, 0, 0.45)' : 'rgba(0, 0, 0, 0.22)',
          toast: c.dim ? 'rgba(58, 58, 62, 0.94)' : 'rgba(30, 30, 32, 0.92)',
        });
      } finally {
        await f.close();
      }
    });
  }

  test('a new snapshot switches the theme at once; "system" follows the system live', async () => {
    const f = await openFrame({ state: stateFile({ settings: withFolder() }) });
    try {
      assert.equal((await looks(f.page)).bg, LIGHT_BG);
      await f.host.post('state', stateFile({ settings: withFolder({ theme: 'dark' }) }));
      await f.page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
      assert.equal((await looks(f.page)).bg, DARK_BG);
      await f.host.post('state', stateFile({ settings: withFolder({ theme: 'system' }) }));
      await f.page.waitForFunction(() => !document.documentElement.hasAttribute('data-theme'));
      await f.page.emulateMedia({ colorScheme: 'dark' });
      assert.equal((await looks(f.page)).bg, DARK_BG);
      // The title bar and the status bar keep the night blue in both.
      const bars = await f.page.evaluate(() => getComputedStyle(document.getElementById('statusbar')).backgroundColor);
      assert.equal(bars, 'rgb(16, 21, 31)');
    } finally {
      await f.close();
    }
  });
});

test('reduced motion shortens every animation and transition', async () => {
  const timing = (page) => page.evaluate(() => {
    const card = getComputedStyle(document.querySelector('.ob-card'));
    const btn = getComputedStyle(document.querySelector('.btn'));
    return [parseFloat(card.animationDuration), parseFloat(btn.transitionDuration)];
  });
  for (const [motion, expect] of [['no-preference', [0.6, 0.15]], ['reduce', [1e-5, 1e-5]]]) {
    const f = await openFrame({ state: stateFile(), context: { reducedMotion: motion } });
    try {
      assert.deepEqual(await timing(f.page), expect);
    } finally {
      await f.close();
    }
  }
});

test('back-end texts full of markup and placeholders are shown as they are', async () => {
  const f = await openFrame({
    state: hostileState,
    prepare: watchForHarm,
    route: (route) => {
      const m = JSON.parse(route.request().postData() || '{}');
      if (m.cmd !== 'update_all') return route.continue();
      return route.fulfill({ contentType: 'application/json',
        body: JSON.stringify({ ok: false, error: `Fehler ${HOSTILE}` }) });
    },
  });
  try {
    const { page } = f;
    const snap = await page.evaluate(() => window.qel.invoke('get_snapshot'));
    const [one, two] = snap.repos.map((r) => r.name);
    assert.equal(await page.textContent('#sb-folder-text'), `/srv/${HOSTILE}`);

    // A run with both downloading: the hero names them as they are.
    await deliver(page, 'run-state', { running: true, total: 2, done: 1, cancelling: false });
    for (const id of ['evil1/repo1', 'evil2/repo2']) {
      await deliver(page, 'repo-progress', { id, activity: { kind: 'downloading', received: 1, total: 9, speed: 1 } });
    }
    await frames(page);
    assert.equal(await page.textContent('#hero-sub'), `Lade ${one}, ${two}`);
    await deliver(page, 'run-state', { running: false, total: 2, done: 2, cancelling: false });
    await frames(page);

    // The back end's toast, and a command's error text.
    await deliver(page, 'toast', { kind: HOSTILE, text: HOSTILE });
    await page.click('#hero-primary');
    await page.waitForSelector('#toasts .toast.error');
    const toasts = await page.$$eval('#toasts .toast', (ts) => ts.map((t) => [t.className, t.querySelector('.toast-text').textContent]));
    assert.deepEqual(toasts, [['toast info', HOSTILE], ['toast error', `Fehler ${HOSTILE}`]]);

    await assertNoHarm(page, f.prepared, f.host.url);
  } finally {
    await f.close();
  }
});

describe('screenshots', () => {
  const shots = path.join(path.dirname(hostBinary()), 'page-shots');
  mkdirSync(shots, { recursive: true });
  const repos = ['octo/alpha', 'octo/beta', { id: 'lab/gamma', watchOnly: true }];
  const cases = [
    ['onboarding-de-light', stateFile(), { locale: 'de-DE', colorScheme: 'light' }],
    ['onboarding-en-dark', stateFile(), { locale: 'en-GB', colorScheme: 'dark' }],
    ['main-de-dark', stateFile({ settings: withFolder({ theme: 'dark', autoCheck: true, intervalHours: 24 }), repos }),
      { locale: 'de-DE' }],
    ['main-en-light', stateFile({ settings: withFolder({ autoCheck: false }), repos }), { locale: 'en-US' }],
  ];
  for (const [name, state, context] of cases) {
    test(name, async () => {
      const f = await openFrame({ state, context: { ...context, reducedMotion: 'reduce' } });
      try {
        await f.page.evaluate(() => document.fonts.ready);
        if (name.startsWith('main')) {
          await deliver(f.page, 'toast', { kind: 'success', text: 'octo/alpha ✓' });
        }
        await frames(f.page);
        await f.page.screenshot({ path: path.join(shots, `${name}.png`) });
        assert.deepEqual(f.consoleErrors, []);
        const fonts = await f.page.evaluate(() =>
          [...document.fonts].filter((x) => x.status === 'loaded').map((x) => x.family));
        assert.ok(fonts.includes('Inter') && fonts.includes('Jost'), fonts.join());
      } finally {
        await f.close();
      }
    });
  }
});
