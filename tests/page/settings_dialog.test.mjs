// The settings dialog in Chromium against the real engine: its tabs, its controls drawn from the
// stored settings, and every change saved to the state file on disk.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { frames } from './support/frame.mjs';
import { answersOf, holdAnswers, openWith, recordSent, rejectCommand, replaceState } from './support/dialogs.mjs';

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

describe('saving', () => {
  let f;
  let sent;
  let saves;
  let configFile;
  const MODELS = [{ id: 'm-small', displayName: 'Small', efforts: ['low', 'high'], structuredOutputs: true },
    { id: 'm-big', displayName: 'Big', efforts: ['high', 'max'], structuredOutputs: true }];
  before(async () => {
    f = await openWith({ settings: { aiApiKey: 'sk-ant-STORED', aiModels: MODELS, aiModel: 'm-small' } });
    sent = recordSent(f.page, 'save_settings');
    saves = answersOf(f.page, 'save_settings');
    configFile = (await f.invoke('get_snapshot')).paths.configFile;
  });
  after(() => f?.close());

  const onDisk = () => JSON.parse(readFileSync(configFile, 'utf8')).settings;
  async function tab(name) {
    if (!(await f.page.isVisible('#modal .set-page'))) await f.page.click('#btn-settings');
    await f.page.click(`[data-tab="${name}"]`);
  }
  async function saved(act) {
    const before_ = saves.count();
    await act();
    await saves.until(before_ + 1);
    await frames(f.page);
    return sent.at(-1).settings;
  }

  test('every control saves all keys in order, and its value reaches the state file', async () => {
    const cases = [
      { tab: 'general', click: '[data-switch="autostart"]', key: 'autostart', value: true },
      { tab: 'general', click: '[data-switch="closeToTray"]', key: 'closeToTray', value: false },
      { tab: 'general', click: '[data-switch="notifications"]', key: 'notifications', value: false },
      { tab: 'general', click: '[data-segments="theme"] [data-value="dark"]', key: 'theme', value: 'dark' },
      { tab: 'schedule', select: ['intervalHours', '12'], key: 'intervalHours', value: 12 },
      { tab: 'schedule', click: '[data-switch="autoDownload"]', key: 'autoDownload', value: false },
      { tab: 'schedule', click: '[data-switch="watchByDefault"]', key: 'watchByDefault', value: true },
      { tab: 'schedule', click: '[data-switch="checkOnStartup"]', key: 'checkOnStartup', value: false },
      { tab: 'schedule', click: '[data-switch="autoCheck"]', key: 'autoCheck', value: false },
      { tab: 'storage', click: '[data-switch="autoAdopt"]', key: 'autoAdopt', value: false },
      { tab: 'storage', click: '[data-stepper="keepVersions"] [data-step="1"]', key: 'keepVersions', value: 2 },
      { tab: 'storage', click: '[data-stepper="parallelDownloads"] [data-step="-1"]', key: 'parallelDownloads', value: 2 },
      { tab: 'ai', click: '[data-switch="aiAuto"]', key: 'aiAuto', value: true },
      { tab: 'ai', click: '[data-segments="aiEffort"] [data-value="high"]', key: 'aiEffort', value: 'high' },
    ];
    for (const c of cases) {
      await tab(c.tab);
      const before_ = (await f.invoke('get_snapshot')).settings;
      const input = await saved(() => (c.select
        ? f.page.selectOption(`select[data-choice="${c.select[0]}"]`, c.select[1])
        : f.page.click(c.click)));
      assert.deepEqual(Object.keys(input), KEYS, c.key);
      assert.equal(input[c.key], c.value, c.key);
      // The secrets go back as the page holds them: the mask of the stored key, no token.
      assert.equal(input.githubToken, null, c.key);
      assert.equal(input.aiApiKey, '••••••••', c.key);
      const now = onDisk();
      assert.equal(now[c.key], c.value, `${c.key} on disk`);
      for (const k of KEYS.filter((k_) => k_ !== c.key && !['githubToken', 'aiApiKey'].includes(k_))) {
        assert.deepEqual(now[k], before_[k], `${c.key} changed ${k}`);
      }
    }
    assert.equal(await f.page.getAttribute('html', 'data-theme'), 'dark');
    assert.equal((await f.invoke('get_snapshot')).settings.aiApiKey, '••••••••');
  });

  test('a new model saves the model, then an effort it offers', async () => {
    await tab('ai');
    await saved(() => f.page.click('[data-segments="aiEffort"] [data-value="low"]'));
    const count = sent.length;
    const before_ = saves.count();
    await f.page.selectOption('select[data-model]', 'm-big');
    await saves.until(before_ + 2);
    await frames(f.page);
    assert.deepEqual(sent.slice(count).map((x) => [x.settings.aiModel, x.settings.aiEffort]),
      [['m-big', 'low'], ['m-big', 'high']]);
    assert.deepEqual([onDisk().aiModel, onDisk().aiEffort], ['m-big', 'high']);
    assert.deepEqual(await f.page.$$eval('[data-segments="aiEffort"] button', (b) => b.map((x) => x.textContent)),
      ['Hoch', 'Maximal']);
  });

  test('a rejected save shows its text and puts the control back', async () => {
    await tab('general');
    const undo = await rejectCommand(f.page, 'save_settings', 'Speichern ging nicht');
    const before_ = saves.count();
    await f.page.click('[data-switch="notifications"]');
    await saves.until(before_ + 1);
    await frames(f.page);
    await undo();
    assert.equal(await f.page.isChecked('[data-switch="notifications"]'), false);
    assert.equal(await f.page.textContent('#toasts .toast.error .toast-text'), 'Speichern ging nicht');
  });

  test('two quick changes both survive', async () => {
    await tab('general');
    const hold = await holdAnswers(f.page, 'save_settings');
    const before_ = saves.count();
    await f.page.click('[data-switch="notifications"]');
    await f.page.click('[data-switch="closeToTray"]');
    await hold.release();
    await saves.until(before_ + 2);
    await frames(f.page);
    const disk = onDisk();
    assert.deepEqual([disk.notifications, disk.closeToTray], [true, true]);
    assert.equal(await f.page.isChecked('[data-switch="notifications"]'), true);
    assert.equal(await f.page.isChecked('[data-switch="closeToTray"]'), true);
  });

  test('two quick clicks on a stepper count twice', async () => {
    await tab('storage');
    const from = onDisk().keepVersions;
    const hold = await holdAnswers(f.page, 'save_settings');
    const before_ = saves.count();
    await f.page.click('[data-stepper="keepVersions"] [data-step="1"]');
    await f.page.click('[data-stepper="keepVersions"] [data-step="1"]');
    await hold.release();
    await saves.until(before_ + 2);
    await frames(f.page);
    assert.equal(onDisk().keepVersions, from + 2);
  });
});
