// The accounts page of the settings dialog in Chromium against the real engine and the GitHub
// and GitLab fakes: connecting and disconnecting, the automatic import, the token pages. After
// every step no token may be in the document's markup or in the state file.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { frames, openFrame } from './support/frame.mjs';
import { assertNoHarm, HOSTILE as HOSTILE_TEXT, hostileState, watchForHarm } from './support/hostile.mjs';
import { commandAnswered } from './support/host.mjs';
import { answersOf, assertNoSecret, holdAnswers, MASK, openWith, recordSent } from './support/dialogs.mjs';

const GH = 'ghp_RealTokenOfAna0123456789';
const GL = 'glpat-RealTokenOfBo012345';
const OLD = 'ghp_StoredWithoutUser99';
const SECRETS = [GH, GL, OLD];
const AVATAR = 'http://127.0.0.1:9/bo.png?"><img src=x onerror="window.__pwned=1">';

describe('the accounts page', () => {
  let f;
  let configFile;
  before(async () => {
    // A GitHub token stored without a user: the steps show it again, masked.
    f = await openWith({ settings: { githubToken: OLD, gitlabToken: 'glpat-NoUserEither' } });
    await f.seed.githubToken(GH, 'ana');
    await f.seed.gitlabUser('bo', { name: 'Bo <b>Lab</b>', avatar_url: AVATAR });
    await f.seed.gitlabToken(GL, 'bo');
    configFile = (await f.invoke('get_snapshot')).paths.configFile;
    await f.page.click('#btn-settings');
    await f.page.click('[data-tab="github"]');
  });
  after(() => f?.close());

  async function noSecret(step) {
    await assertNoSecret(f.page, [...SECRETS, 'glpat-NoUserEither'], step);
    let file = '';
    try {
      file = readFileSync(configFile, 'utf8');
    } catch {
      // not written yet
    }
    for (const s of [...SECRETS, MASK]) assert.ok(!file.includes(s), `${step}: ${s} in the state file`);
  }
  const groups = () => f.page.$$eval('#modal .set-group-title', (g) => g.map((x) => x.textContent));
  const toasts = () => f.page.$$eval('#toasts .toast', (t) => t.map((x) => x.textContent));

  test('a token stored without a user is shown masked; GitLab\'s field stays empty', async () => {
    assert.deepEqual(await groups(), ['GitHub', 'GitLab']);
    assert.equal(await f.page.inputValue('#gh-token'), MASK);
    assert.equal(await f.page.inputValue('#gl-token'), '');
    await noSecret('opened');
  });

  test('an empty field sends nothing; a bad token is refused and the steps come back', async () => {
    const connects = recordSent(f.page, 'gitlab_connect');
    await f.page.fill('#gl-token', '  ');
    await f.page.click('[data-connect="gitlab"]');
    assert.equal(await f.page.evaluate(() => document.activeElement.id), 'gl-token');
    assert.deepEqual(connects, []);
    const answered = commandAnswered(f.page, 'gitlab_connect');
    await f.page.fill('#gl-token', 'glpat-wrong');
    await f.page.press('#gl-token', 'Enter');
    await answered;
    await frames(f.page);
    assert.equal(connects.length, 1);
    assert.equal((await f.page.$$('#toasts .toast.error')).length, 1);
    assert.equal(await f.page.inputValue('#gl-token'), '');
    assert.equal(await f.page.isVisible('#modal [data-connect="gitlab"]'), true);
    await noSecret('refused');
  });

  test('a save sent while GitHub connects keeps the new token', async () => {
    // No token stored: a save built from the snapshot before the connect would send none.
    await f.page.evaluate(async () => {
      const { applySnapshot } = await import('./state.js');
      applySnapshot(await window.qel.invoke('github_disconnect'));
    });
    await f.page.click('[data-tab="github"]');
    assert.equal(await f.page.inputValue('#gh-token'), '');
    const hold = await holdAnswers(f.page, 'github_connect');
    const saves = answersOf(f.page, 'save_settings');
    const saved = recordSent(f.page, 'save_settings');
    await f.page.fill('#gh-token', GH);
    await noSecret('typed');
    await f.page.click('[data-connect="github"]');
    assert.equal(await f.page.textContent('[data-connect="github"]'), 'Prüfe …');
    assert.equal(await f.page.isDisabled('[data-connect="github"]'), true);
    while (hold.reached() < 1) await frames(f.page);
    // Meanwhile a setting changes on another tab.
    await f.page.click('[data-tab="general"]');
    await f.page.click('[data-switch="notifications"]');
    await hold.release();
    await saves.until(1);
    await frames(f.page);
    // The save went out after the connect's answer, with the new token's mask.
    assert.equal(saved[0].settings.githubToken, MASK);
    const snap = await f.invoke('get_snapshot');
    assert.equal(snap.settings.githubToken, MASK);
    assert.equal(snap.settings.githubUser.login, 'ana');
    assert.equal(snap.settings.notifications, false);
    assert.ok((await toasts()).some((t) => t.startsWith('Verbunden als @ana')));
    await f.page.click('[data-tab="github"]');
    assert.equal(await f.page.textContent('[data-account="github"] .acc-sub'), '@ana · Verbunden');
    await noSecret('connected');
  });

  test('GitLab connects; its card names the service host', async () => {
    const answered = commandAnswered(f.page, 'gitlab_connect');
    await f.page.fill('#gl-token', GL);
    await f.page.click('[data-connect="gitlab"]');
    await answered;
    await frames(f.page);
    assert.equal(await f.page.textContent('[data-account="gitlab"] .acc-name'), 'Bo <b>Lab</b>');
    assert.equal(await f.page.textContent('[data-account="gitlab"] .acc-sub'), '@bo · gitlab.com · Verbunden');
    assert.ok((await toasts()).some((t) => t.startsWith('Mit GitLab verbunden als @bo')));
    // The avatar address stays one attribute (the image itself fails to load and is dropped).
    assert.deepEqual(await f.page.$$eval('img[src="x"]', (i) => i.length), 0);
    assert.equal(await f.page.evaluate(() => window.__pwned ?? null), null);
    assert.deepEqual(await groups(), ['GitHub', 'GitLab', 'Automatisch']);
    await noSecret('both connected');
  });

  test('the automatic import sends all three switches; its sub-rows follow the first', async () => {
    const sent = recordSent(f.page, 'set_import_options');
    const answers = answersOf(f.page, 'set_import_options');
    const dimmed = () => f.page.$$eval('#modal .set-row.disabled .set-title', (t) => t.map((x) => x.textContent));
    assert.deepEqual(await dimmed(), ['Auch Organisationen, Gruppen & Mitarbeit', 'Auch Forks']);
    await f.page.click('[data-switch="autoImport"]');
    await answers.until(1);
    await frames(f.page);
    assert.deepEqual(await dimmed(), []);
    await f.page.click('[data-switch="forks"]');
    await answers.until(2);
    await frames(f.page);
    assert.deepEqual(sent, [{ options: { autoImport: true, orgs: false, forks: false } },
      { options: { autoImport: true, orgs: false, forks: true } }]);
    const s = (await f.invoke('get_snapshot')).settings;
    assert.deepEqual([s.githubAutoImport, s.githubImportOrgs, s.githubImportForks], [true, false, true]);
  });

  test('disconnecting each account; the automatic group goes with the last', async () => {
    const gone = commandAnswered(f.page, 'github_disconnect');
    await f.page.click('[data-disconnect="github"]');
    await gone;
    await frames(f.page);
    assert.ok((await toasts()).includes('GitHub-Verbindung getrennt'));
    assert.equal(await f.page.inputValue('#gh-token'), '');
    assert.deepEqual(await groups(), ['GitHub', 'GitLab', 'Automatisch']);
    const gone2 = commandAnswered(f.page, 'gitlab_disconnect');
    await f.page.click('[data-disconnect="gitlab"]');
    await gone2;
    await frames(f.page);
    assert.deepEqual(await groups(), ['GitHub', 'GitLab']);
    const s = (await f.invoke('get_snapshot')).settings;
    assert.deepEqual([s.githubToken, s.githubUser, s.gitlabToken, s.gitlabUser], [null, null, null, null]);
    await noSecret('disconnected');
  });

  test('the paste button fills the field trimmed without connecting', async () => {
    const connects = recordSent(f.page, 'github_connect');
    await f.clipboard.set('  ghp_FromTheClipboard  ');
    const read = commandAnswered(f.page, 'read_clipboard');
    await f.page.click('[data-paste="github"]');
    await read;
    await frames(f.page);
    assert.equal(await f.page.inputValue('#gh-token'), 'ghp_FromTheClipboard');
    assert.deepEqual(connects, []);
  });

  test('the token and key pages open through the link policy', async () => {
    for (const sel of ['[data-open="github"]', '[data-open="gitlab"]']) {
      const opened = commandAnswered(f.page, 'open_url');
      await f.page.click(sel);
      await opened;
    }
    await f.page.click('[data-tab="ai"]');
    const opened = commandAnswered(f.page, 'open_url');
    await f.page.click('[data-create-key]');
    await opened;
    assert.equal((await f.page.$$('#toasts .toast.error')).length, 0);
    const rec = JSON.stringify((await f.host.record()).opened);
    for (const url of ['https://github.com/settings/tokens/new?scopes=repo&description=Qel',
      'https://gitlab.com/-/user_settings/personal_access_tokens?name=Qel&scopes=read_api,read_repository',
      'https://console.anthropic.com/settings/keys']) {
      assert.ok(rec.includes(url), `${url} not opened: ${rec}`);
    }
  });
});

describe('back-end texts in the settings dialog', () => {
  test('names, logins, paths and the stored model stay text on every tab', async () => {
    const state = JSON.parse(hostileState);
    Object.assign(state.settings, {
      githubToken: 'ghp_HostileCase', gitlabToken: 'glpat-HostileCase', aiApiKey: 'sk-ant-HostileCase',
      aiModel: HOSTILE_TEXT, aiModels: [],
    });
    let requests;
    const f = await openFrame({ state: JSON.stringify(state),
      prepare: async (page) => { requests = await watchForHarm(page); } });
    try {
      await f.page.click('#btn-settings');
      for (const tab of ['general', 'schedule', 'storage', 'github', 'ai', 'about']) {
        await f.page.click(`[data-tab="${tab}"]`);
        await assertNoSecret(f.page, ['ghp_HostileCase', 'glpat-HostileCase', 'sk-ant-HostileCase'], tab);
      }
      await f.page.click('[data-tab="github"]');
      const cards = await f.page.$$eval('#modal .acc-card', (c) => c.map((x) => [
        x.querySelector('.acc-name').textContent, x.querySelector('.acc-sub').textContent]));
      assert.deepEqual(cards, [
        [state.settings.githubUser.name, `@${state.settings.githubUser.login} · Verbunden`],
        [state.settings.gitlabUser.login, `@${state.settings.gitlabUser.login} · gitlab.com · Verbunden`],
      ]);
      await f.page.click('[data-tab="ai"]');
      assert.equal(await f.page.$eval('select[data-model]', (s) => s.options[0].textContent), HOSTILE_TEXT);
      await assertNoHarm(f.page, requests, f.host.url);
    } finally {
      await f.close();
    }
  });
});
