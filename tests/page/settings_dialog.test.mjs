// The settings dialog in Chromium against the real engine: its tabs, its controls drawn from the
// stored settings, and every change saved to the state file on disk.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { commandAnswered } from './support/host.mjs';
import { frames } from './support/frame.mjs';
import { openWith, replaceState } from './support/dialogs.mjs';

const KEYS = ['autoCheck', 'intervalHours', 'autoDownload', 'checkOnStartup', 'keepVersions',
  'parallelDownloads', 'autostart', 'closeToTray', 'notifications', 'watchByDefault', 'autoAdopt',
  'githubToken', 'theme', 'aiApiKey', 'aiModel', 'aiEffort', 'aiAuto'];

const tabShown = (page) => page.getAttribute('#modal .set-page', 'data-page');

describe('opening the dialog', () => {
  let f;
  before(async () => { f = await openWith({ settings: { autoCheck: true } }); });
  after(() => f?.close());

  test('it reopens on the tab shown last; the next-check line opens the schedule', async () => {
    await f.page.click('#btn-settings');
    assert.equal(await tabShown(f.page), 'general');
    assert.deepEqual(await f.page.$$eval('#modal .set-tab', (b) => b.map((x) => x.textContent)),
      ['Allgemein', 'Automatik', 'Speicher', 'Konten', 'KI', 'Über']);
    await f.page.click('[data-tab="ai"]');
    await f.page.click('#modal .set-close');
    assert.equal(await f.page.isVisible('#modal-layer'), false);
    await f.page.click('#btn-settings');
    assert.equal(await tabShown(f.page), 'ai');
    await f.page.keyboard.press('Escape');
    await f.page.click('#sb-next');
    assert.equal(await tabShown(f.page), 'schedule');
    await f.page.keyboard.press('Escape');
    await f.page.keyboard.press('Control+Comma');
    assert.equal(await tabShown(f.page), 'schedule');
    await f.page.keyboard.press('Escape');
  });

  test('events change the state but leave an open dialog as it was drawn', async () => {
    await f.page.click('#btn-settings');
    await f.page.click('[data-tab="storage"]');
    await replaceState(f, { settings: { keepVersions: 9 } });
    await frames(f.page);
    assert.equal(await f.page.textContent('[data-stepper="keepVersions"] .stepper-value'), '1');
    await f.page.click('[data-tab="storage"]');
    assert.equal(await f.page.textContent('[data-stepper="keepVersions"] .stepper-value'), '9');
    await f.page.keyboard.press('Escape');
  });
});

describe('controls drawn from the settings', () => {
  let f;
  before(async () => { f = await openWith(); });
  after(() => f?.close());

  async function show(tab, settings) {
    await replaceState(f, { settings });
    await f.page.evaluate(async (t) => (await import('./settings.js')).openSettings(t), tab);
  }

  test('the frequency list adds an unlisted stored interval at its end, selected', async () => {
    const cases = [
      { hours: 5, count: 10, selected: 9, label: 'Alle 5 Stunden' },
      { hours: 96, count: 10, selected: 9, label: 'Alle 4 Tage' },
      { hours: 24, count: 9, selected: 4, label: 'Täglich' },
      { hours: 336, count: 9, selected: 8, label: 'Alle 2 Wochen' },
    ];
    for (const c of cases) {
      await show('schedule', { autoCheck: true, intervalHours: c.hours });
      const got = await f.page.$eval('select[data-choice="intervalHours"]', (s) => ({
        count: s.options.length, selected: s.selectedIndex, label: s.options[s.selectedIndex].text,
        first: s.options[0].text }));
      assert.deepEqual(got, { count: c.count, selected: c.selected, label: c.label, first: 'Stündlich' },
        `${c.hours} hours`);
    }
  });

  test('the steppers stop at their limits', async () => {
    const cases = [
      { keep: 1, par: 1, disabled: ['keepVersions -1', 'parallelDownloads -1'] },
      { keep: 50, par: 8, disabled: ['keepVersions 1', 'parallelDownloads 1'] },
      { keep: 49, par: 7, disabled: [] },
    ];
    for (const c of cases) {
      await show('storage', { keepVersions: c.keep, parallelDownloads: c.par });
      const disabled = await f.page.$$eval('[data-stepper] button:disabled',
        (bs) => bs.map((b) => `${b.parentElement.dataset.stepper} ${b.dataset.step}`));
      assert.deepEqual(disabled, c.disabled, `keep ${c.keep}, parallel ${c.par}`);
    }
  });

  test('with automatic checks off the frequency row is dimmed and the download switch disabled', async () => {
    const state = async () => f.page.evaluate(() => ({
      dimmed: [...document.querySelectorAll('#modal .set-row.disabled .set-title')].map((e) => e.textContent),
      dlDisabled: document.querySelector('[data-switch="autoDownload"]').disabled,
      next: document.querySelectorAll('#modal .set-row .set-desc')[1].textContent,
    }));
    await show('schedule', { autoCheck: false });
    assert.deepEqual(await state(), { dimmed: ['Häufigkeit', 'Neue Stände automatisch herunterladen'],
      dlDisabled: true, next: '' });
    await show('schedule', { autoCheck: true });
    const on = await state();
    assert.deepEqual(on.dimmed, []);
    assert.equal(on.dlDisabled, false);
    assert.match(on.next, /^Nächste Prüfung /);
  });

  test('the about page names the data file and every shortcut', async () => {
    await show('about', {});
    const snap = await f.page.evaluate(() => window.qel.invoke('get_snapshot'));
    assert.equal(await f.page.textContent('#modal .set-row .mono'), snap.paths.configFile);
    assert.deepEqual(await f.page.$$eval('#modal .key-chip', (k) => k.map((x) => x.textContent)),
      ['Strg + V', 'Strg + R / F5', 'Strg + F', 'Strg + L', 'Strg + ,', 'Esc']);
    await f.page.keyboard.press('Escape');
  });
});
