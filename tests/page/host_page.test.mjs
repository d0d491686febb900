// The real page in Chromium against the real engine through the test host: the first drawing
// from get_snapshot, the ready signal, commands and their rejections, and events over SSE.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  openReadyPage, stateWith, windowOpAnswered,
} from './support/host.mjs';
import { stateFile, withFolder } from './support/frame.mjs';

describe('page through the test host', () => {
  let opened;
  let host;
  let page;

  before(async () => {
    opened = await openReadyPage({ args: ['--theme', 'DARK', '--lang', 'en'], state: stateWith(2) });
    ({ host, page } = opened);
  });

  after(async () => {
    await opened?.close();
  });

  test('draws the first snapshot and then reports ready', async () => {
    // No backup folder yet: the onboarding, in the launcher's language.
    assert.equal(await page.isVisible('#onboarding'), true);
    assert.equal(await page.textContent('#ob-choose'), 'Choose folder …');
    const rec = await host.record();
    assert.equal(rec.uiReady, true);
    assert.deepEqual(rec.app, ['show_and_focus main']);
  });

  test('a command goes to the engine and its answer comes back', async () => {
    const snap = await page.evaluate(() => window.qel.invoke('get_snapshot'));
    assert.deepEqual(Object.keys(snap),
      ['settings', 'repos', 'run', 'nextCheckAt', 'paths', 'version', 'autostartActive']);
    assert.deepEqual(snap.repos.map((r) => r.id), ['owner/repo1', 'owner/repo2']);
    assert.equal(snap.run.running, false);

    // The launcher's values from the start arguments.
    assert.equal(await page.evaluate(() => window.qel.invoke('tolvarn_theme')), 'dark');
    assert.equal(await page.evaluate(() => window.qel.invoke('tolvarn_lang')), 'en');
  });

  test('rejections arrive as one text', async () => {
    const reject = (cmd, args) => page.evaluate(
      ([c, a]) => window.qel.invoke(c, a).then(() => 'resolved', (e) => e), [cmd, args]);
    assert.equal(await reject('Get_snapshot', {}), 'Command Get_snapshot not found');
    assert.equal(await reject('set_paused', { id: 'owner/repo1', paused: 'yes' }),
      'invalid args `paused` for command `set_paused`: invalid type: string, ' +
      'expected a boolean');
    assert.equal(await reject('set_lang', {}),
      'invalid args `lang` for command `set_lang`: command set_lang missing required key lang');
    // A lone surrogate, which JSON.stringify writes as an escape the program's reader refuses:
    // the answer, shown in a toast, quotes nothing that was sent.
    const lone = await page.evaluate(() => window.qel.invoke('github_connect',
      { token: 'ghp_secret' + String.fromCharCode(0xd800) }).then(() => 'resolved', (e) => e));
    assert.equal(lone, 'unreadable message');
  });

  test('set_lang switches the back end and the tray', async () => {
    await page.evaluate(() => window.qel.invoke('set_lang', { lang: 'de' }));
    let rec = await host.record();
    assert.equal(rec.english, false);
    assert.ok(rec.app.includes('rebuild_tray_menu'));
    assert.match(rec.tooltip, /2 Repositories/);
    await page.evaluate(() => window.qel.invoke('set_lang', { lang: 'en' }));
    rec = await host.record();
    assert.equal(rec.english, true);
    assert.match(rec.tooltip, /2 repositories/);
  });

  test('events of the engine reach the page over server-sent events', async () => {
    // A listener of the page's own script interface.
    await page.evaluate(() => window.qel.listen('log', (entry) => {
      (window.seenLog = window.seenLog || []).push(entry);
    }));
    await host.post('log', JSON.stringify({ level: 'warn', message: 'Hallo vom Test' }));
    const entry = await page.waitForFunction(() => window.seenLog && window.seenLog[0])
      .then((h) => h.jsonValue());
    assert.equal(entry.level, 'warn');
    assert.equal(entry.message, 'Hallo vom Test');
    assert.equal(entry.repo, null);

    // A new state and its "snapshot" redraw the page.
    await host.post('state', stateFile({ settings: withFolder(),
      repos: ['owner/repo1', 'owner/repo2', 'owner/repo3'] }));
    await page.waitForFunction(() =>
      document.querySelector('[data-filter="all"] [data-count]').textContent === '3');
  });

  test('the window buttons reach the shell', async () => {
    let answered = windowOpAnswered(page, 'toggleMaximize');
    await page.click('#wc-max');
    await answered;
    assert.equal(await page.evaluate(() => window.qel.window.isMaximized()), true);
    answered = windowOpAnswered(page, 'minimize');
    await page.click('#wc-min');
    await answered;
    const rec = await host.record();
    // The first question is the page's own: its maximise button follows the window.
    assert.deepEqual(rec.window, ['isMaximized', 'toggleMaximize', 'isMaximized', 'minimize']);
  });

  test('nothing is served without the secret', async () => {
    const origin = new URL(host.url).origin;
    for (const p of ['/', '/index.html', '/app.js', '/__host/record',
      `/${'0'.repeat(64)}/index.html`]) {
      const r = await fetch(origin + p);
      assert.equal(r.status, 404, p);
      assert.equal(await r.text(), '', p);
    }
  });
});
