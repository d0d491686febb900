// The activity dialog and its badge in Chromium against the real engine: the log as it stood at
// opening, newest first, server texts shown as they are.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { frames } from './support/frame.mjs';
import { commandAnswered } from './support/host.mjs';
import { openWith, rejectCommand } from './support/dialogs.mjs';

const HOSTILE = 'Server sagt <img src=x onerror="window.__pwned=1"> & "quoted" {n}';

describe('the activity dialog', () => {
  let f;
  before(async () => {
    f = await openWith();
    await f.seed.commit('ana', 'tool', { 'README.md': '# tool\n' });
  });
  after(() => f?.close());

  const log = (level, message) => f.host.post('log', JSON.stringify({ level, message }));
  const badgeShown = () => f.page.isVisible('#activity-badge');
  const rows = () => f.page.$$eval('#modal .log-row', (rs) => rs.map((r) => ({
    level: r.className.replace('log-row ', ''), text: r.querySelector('.msg').textContent,
    time: r.querySelector('.log-time').textContent })));

  test('an error shows the badge; opening the dialog clears it first, even when the log fails', async () => {
    await log('info', 'nur eine Info');
    await frames(f.page);
    assert.equal(await badgeShown(), false);
    await log('error', 'erster Fehler');
    await f.page.waitForSelector('#activity-badge', { state: 'visible' });
    const undo = await rejectCommand(f.page, 'get_logs', 'kein Protokoll');
    await f.page.click('#btn-activity');
    await f.page.waitForSelector('#modal .log .imp-note');
    await undo();
    assert.equal(await badgeShown(), false);
    assert.equal(await f.page.textContent('#modal .log'), 'Noch keine Einträge.');
    // quiet: no toast of its own
    assert.equal(await f.page.$$eval('#toasts .toast.error', (t) => t.length), 0);
    await f.page.click('#modal .btn.primary');
    assert.equal(await f.page.isVisible('#modal-layer'), false);
  });

  test('the log is shown newest first, with the repository before its line, texts as text', async () => {
    await f.invoke('add_repos', { input: 'https://github.com/ana/tool' });
    await f.settle();
    await log('warn', HOSTILE);
    await f.page.click('#btn-activity');
    await f.page.waitForSelector('#modal .log-row');
    const shown = await rows();
    const logs = await f.invoke('get_logs');
    assert.equal(shown.length, logs.length);
    assert.deepEqual(shown[0], { level: 'warn', text: HOSTILE, time: shown[0].time });
    assert.match(shown[0].time, /^\d\d\.\d\d\., \d\d:\d\d:\d\d$/);
    const withRepo = logs.findIndex((e) => e.repo);
    assert.ok(withRepo >= 0, 'no entry with a repository');
    assert.equal(shown[withRepo].text, `${logs[withRepo].repo} – ${logs[withRepo].message}`);
    assert.ok(shown.some((r) => r.level === 'error' && r.text === 'erster Fehler'));
    assert.equal(await f.page.evaluate(() => window.__pwned ?? null), null);
    assert.equal(await f.page.$$eval('#modal img', (i) => i.length), 0);
  });

  test('an error logged while the dialog is open shows the badge but not a new row', async () => {
    const before_ = (await rows()).length;
    await log('error', 'zweiter Fehler');
    await f.page.waitForSelector('#activity-badge', { state: 'visible' });
    assert.equal((await rows()).length, before_);
    await f.page.keyboard.press('Escape');
    assert.equal(await f.page.isVisible('#modal-layer'), false);
    assert.equal(await badgeShown(), true);
  });

  test('the folder button opens the data folder', async () => {
    await f.page.click('#btn-activity');
    const answered = commandAnswered(f.page, 'open_data_dir');
    await f.page.click('#modal [data-data-dir]');
    await answered;
    assert.ok(JSON.stringify((await f.host.record()).opened).includes(f.paths.data));
  });
});
