// The AI page of the settings dialog in Chromium against the real engine and the Claude API
// fake: connecting a key, the model list and efforts, removing the key, classifying what waits.
// After every step the key must be nowhere in the document's markup, nor in the state file.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { frames } from './support/frame.mjs';
import { answersOf, assertNoSecret, MASK, openWith, recordSent } from './support/dialogs.mjs';

const KEY = 'sk-ant-api03-REAL-KEY-7f3a';
const MODELS = [
  { id: 'claude-big', displayName: 'Big <img src=x onerror="window.__pwned=1">', efforts: ['high', 'max'] },
  { id: 'claude-plain', displayName: 'Plain', efforts: [] },
];

describe('the AI page', () => {
  let f;
  let lists;
  let listed;
  let saves;
  let configFile;
  before(async () => {
    f = await openWith({ repos: ['ana/one', 'ana/two'] });
    await f.seed.claudeKey(KEY);
    await f.seed.claudeModels(MODELS);
    lists = recordSent(f.page, 'ai_list_models');
    listed = answersOf(f.page, 'ai_list_models');
    saves = answersOf(f.page, 'save_settings');
    configFile = (await f.invoke('get_snapshot')).paths.configFile;
    await f.page.click('#btn-settings');
    await f.page.click('[data-tab="ai"]');
  });
  after(() => f?.close());

  const text = (sel) => f.page.textContent(sel);
  async function noSecret(step) {
    await assertNoSecret(f.page, [KEY], step);
    let file = '';
    try {
      file = readFileSync(configFile, 'utf8');
    } catch {
      // not written yet
    }
    assert.ok(!file.includes(KEY) && !file.includes(MASK), `${step}: secret in the state file`);
  }
  async function press() {
    const n = listed.count();
    await f.page.click('[data-key]');
    await listed.until(n + 1);
    await frames(f.page);
  }

  test('without a key nothing can be chosen, and an empty field sends nothing', async () => {
    assert.equal(await text('.ai-status'), 'Nicht verbundenAPI-Key erstellen ↗');
    assert.equal(await text('[data-key]'), 'Verbinden');
    assert.equal(await f.page.isDisabled('select[data-model]'), true);
    assert.equal(await f.page.isDisabled('[data-switch="aiAuto"]'), true);
    assert.equal(await f.page.isDisabled('[data-classify]'), true);
    await f.page.fill('#ai-key', '   ');
    await f.page.click('[data-key]');
    assert.equal(await f.page.evaluate(() => document.activeElement.id), 'ai-key');
    assert.deepEqual(lists, []);
    await noSecret('empty field');
  });

  test('a rejected key shows the service text and stays unconnected', async () => {
    await f.page.fill('#ai-key', 'sk-ant-wrong');
    await press();
    assert.equal(await text('#toasts .toast.error'), 'Der API-Key ist ungültig.');
    assert.equal(await text('[data-key]'), 'Verbinden');
    assert.equal(await f.page.inputValue('#ai-key'), '');
  });

  test('a good key fetches the models; the field then holds only the mask', async () => {
    await f.page.fill('#ai-key', `  ${KEY}  `);
    await noSecret('typed');
    await press();
    assert.deepEqual(lists.at(-1), { apiKey: KEY });
    assert.ok((await f.page.$$eval('#toasts .toast', (t) => t.map((x) => x.textContent)))
      .includes('Mit Claude verbunden – 2 Modelle'));
    assert.equal(await text('.ai-status .acc-ok'), 'Verbunden · 2 Modelle');
    assert.equal(await text('[data-key]'), 'Modelle neu laden');
    assert.equal(await f.page.inputValue('#ai-key'), MASK);
    assert.equal(await f.page.getAttribute('#ai-key', 'type'), 'password');
    // Model names are the service's texts: shown as text.
    assert.deepEqual(await f.page.$$eval('select[data-model] option', (o) => o.map((x) => x.textContent)),
      [MODELS[0].displayName, 'Plain']);
    assert.equal(await f.page.evaluate(() => window.__pwned ?? null), null);
    await noSecret('connected');
  });

  test('"Show" unmasks the field until the next redraw', async () => {
    await f.page.click('[data-reveal]');
    assert.equal(await f.page.getAttribute('#ai-key', 'type'), 'text');
    assert.equal(await text('[data-reveal]'), 'Verbergen');
    await noSecret('shown');
    await f.page.click('[data-reveal]');
    assert.equal(await f.page.getAttribute('#ai-key', 'type'), 'password');
    await f.page.click('[data-reveal]');
    await f.page.click('[data-tab="ai"]');
    assert.equal(await f.page.getAttribute('#ai-key', 'type'), 'password');
    assert.equal(await text('[data-reveal]'), 'Zeigen');
  });

  test('reloading with the mask keeps the stored key', async () => {
    await press();
    assert.deepEqual(lists.at(-1), { apiKey: MASK });
    assert.equal(await text('.ai-status .acc-ok'), 'Verbunden · 2 Modelle');
    await noSecret('reloaded');
  });

  test('a model without efforts offers only "Low", disabled', async () => {
    const n = saves.count();
    await f.page.selectOption('select[data-model]', 'claude-plain');
    await saves.until(n + 1);
    await frames(f.page);
    assert.deepEqual(await f.page.$$eval('[data-segments="aiEffort"] button',
      (b) => b.map((x) => [x.textContent, x.disabled])), [['Niedrig', true]]);
    assert.equal(await f.page.isVisible('.set-row.disabled [data-segments="aiEffort"]'), true);
  });

  test('"Classify now" starts the classification of the two waiting repositories', async () => {
    assert.equal(await text('.set-row:has([data-classify]) .set-desc'),
      '2 Repositories warten auf eine Einordnung.');
    await f.page.click('[data-classify]');
    await f.page.waitForSelector('#toasts .toast:has-text("Claude ordnet die Repositories ein …")');
    await f.settle();
  });

  test('an emptied key field removes the key and the models', async () => {
    await f.page.fill('#ai-key', '');
    const n = saves.count();
    await f.page.click('[data-key]');
    await saves.until(n + 1);
    await frames(f.page);
    assert.ok((await f.page.$$eval('#toasts .toast', (t) => t.map((x) => x.textContent))).includes('API-Key entfernt'));
    const snap = await f.invoke('get_snapshot');
    assert.equal(snap.settings.aiApiKey, null);
    assert.deepEqual(snap.settings.aiModels, []);
    assert.equal(await text('[data-key]'), 'Verbinden');
    assert.equal(await f.page.inputValue('#ai-key'), '');
    await noSecret('removed');
  });
});
