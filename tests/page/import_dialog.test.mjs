// The account import dialog in Chromium against the real engine and the GitHub and GitLab fakes:
// own and owner lists, filters, present repositories, selection and the addresses added, late
// answers, and server texts shown as they are.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { frames } from './support/frame.mjs';
import { commandAnswered } from './support/host.mjs';
import { answerCommand, answersOf, holdAnswers, openWith, recordSent } from './support/dialogs.mjs';

const GH = 'ghp_ImportTokenOfAna';
const GL = 'glpat-ImportTokenOfBo';
const HOSTILE = '<img src=x onerror="window.__pwned=1"> & "q" {n}';

const rowsOf = (page) => page.$$eval('#modal .imp-row', (rows) => rows.map((r) => {
  const box = r.querySelector('input');
  return {
    name: r.querySelector('.imp-name').childNodes.length
      ? [...r.querySelector('.imp-name').children].filter((c) => !c.classList.contains('chip'))
        .map((c) => c.textContent).join(' ') : '',
    chips: [...r.querySelectorAll('.chip')].map((c) => c.textContent),
    ticked: box.checked, disabled: box.disabled, dimmed: r.classList.contains('present'),
  };
}));
const foot = (page) => page.evaluate(() => ({
  count: document.querySelector('#modal .imp-count').textContent,
  add: document.querySelector('#modal [data-add]').textContent,
  addOff: document.querySelector('#modal [data-add]').disabled,
}));
const names = async (page) => (await rowsOf(page)).map((r) => r.name);

describe('the account import dialog', () => {
  let f;
  let adds;
  before(async () => {
    f = await openWith({ repos: [
      { id: 'ana/alpha', owner: 'ana', name: 'alpha' },
      { id: 'ana/old@dev', owner: 'ana', name: 'old', branch: 'dev' },
    ] });
    await f.seed.githubToken(GH, 'ana', ['crew']);
    await f.seed.githubRepo('ana', 'alpha', { description: 'The first TOOL', stargazers_count: 1234, language: 'C++' });
    await f.seed.githubRepo('ana', 'beta', { fork: true, description: 'a fork' });
    await f.seed.githubRepo('ana', 'old', { archived: true, description: HOSTILE, language: HOSTILE });
    await f.seed.githubRepo('ana', 'secret', { private: true, description: 'hidden tool' });
    await f.seed.githubRepo('crew', 'shared', { description: 'team tool' });
    await f.seed.gitlabUser('bo');
    await f.seed.gitlabToken(GL, 'bo');
    await f.seed.gitlabProject('bo/lab-one', { description: 'gitlab project' });
    await f.seed.gitlabProject('team/sub/deep', { description: 'deep', visibility: 'public' });
    adds = recordSent(f.page, 'add_repos');
  });
  after(() => f?.close());

  // Connects an account behind the page's back and hands the page the answered snapshot.
  const connect = (cmd, token) => f.page.evaluate(async ([c, t]) => {
    const { applySnapshot } = await import('./state.js');
    applySnapshot(await window.qel.invoke(c, { token: t }));
  }, [cmd, token]);

  async function openMine() {
    const listed = commandAnswered(f.page, 'list_my_repos');
    await f.page.click('#mine-btn');
    await listed;
    await frames(f.page);
  }

  test('with no account "My account" asks to connect one and opens the accounts tab', async () => {
    await f.page.click('#mine-btn');
    assert.equal(await f.page.getAttribute('#modal .set-page', 'data-page'), 'github');
    assert.ok((await f.page.textContent('#toasts')).includes('Verbinde zuerst dein GitHub- oder GitLab-Konto'));
    await f.page.keyboard.press('Escape');
    await connect('github_connect', GH);
  });

  test('the own list: forks hidden, present ones ticked and disabled, the count with private ones', async () => {
    await openMine();
    assert.equal(await f.page.textContent('#modal .modal-head h2'), 'Meine Repositories');
    assert.equal(await f.page.textContent('#modal .imp-text strong'), '@ana');
    assert.deepEqual(await rowsOf(f.page), [
      { name: 'alpha', chips: ['Bereits gesichert'], ticked: true, disabled: true, dimmed: true },
      { name: 'old', chips: ['Archiviert'], ticked: false, disabled: false, dimmed: false },
      { name: 'secret', chips: ['Privat'], ticked: false, disabled: false, dimmed: false },
    ]);
    assert.deepEqual(await foot(f.page), { count: '4 Repositories, davon 1 privat', add: 'Hinzufügen', addOff: true });
    // Server texts stay text.
    const old = await f.page.$eval('#modal .imp-row:nth-child(2)', (r) => ({
      desc: r.querySelector('.imp-desc').textContent, meta: r.querySelector('.imp-meta').textContent,
      images: r.querySelectorAll('img').length }));
    assert.deepEqual(old, { desc: HOSTILE, meta: `${HOSTILE} · 0`, images: 0 });
    assert.equal(await f.page.evaluate(() => window.__pwned ?? null), null);
    assert.match(await f.page.textContent('#modal .imp-row:first-child .imp-meta'), /^C\+\+ · 1\.234$/);
  });

  test('filters: forks shown on request, archived hidden, text matched without regard to case', async () => {
    await f.page.uncheck('[data-opt="forks"]');
    assert.deepEqual(await names(f.page), ['alpha', 'beta', 'old', 'secret']);
    assert.deepEqual((await rowsOf(f.page))[1].chips, ['Fork']);
    await f.page.check('[data-opt="archived"]');
    assert.deepEqual(await names(f.page), ['alpha', 'beta', 'secret']);
    await f.page.fill('#modal .imp-filter', 'TOOL');
    assert.deepEqual(await names(f.page), ['alpha', 'secret']);
    await f.page.fill('#modal .imp-filter', 'zzz');
    assert.equal(await f.page.textContent('#modal .imp-body'), 'Keine passenden Repositories.');
    await f.page.fill('#modal .imp-filter', '');
    await f.page.uncheck('[data-opt="archived"]');
    await f.page.check('[data-opt="forks"]');
  });

  test('"Select all" ticks the rows shown and not present, then unticks them', async () => {
    await f.page.fill('#modal .imp-filter', 'o');  // alpha (present), old, secret
    await f.page.click('[data-select-all]');
    assert.deepEqual((await rowsOf(f.page)).map((r) => r.ticked), [true, true, true]);
    assert.equal((await foot(f.page)).add, '2 hinzufügen');
    await f.page.click('[data-select-all]');
    assert.deepEqual((await rowsOf(f.page)).map((r) => r.ticked), [true, false, false]);
    assert.deepEqual(await foot(f.page), { count: '4 Repositories, davon 1 privat', add: 'Hinzufügen', addOff: true });
    await f.page.click('[data-select-all]');
    await f.page.fill('#modal .imp-filter', '');
  });

  test('organisations reload the list, keep the selection, and show the owner path', async () => {
    const hold = await holdAnswers(f.page, 'list_my_repos');
    await f.page.check('[data-opt="orgs"]');
    while (hold.reached() < 1) await frames(f.page);
    assert.equal(await f.page.textContent('#modal .imp-body'), 'Lade Repositories …');
    assert.equal((await foot(f.page)).count, '');
    await hold.release();
    await f.page.waitForSelector('#modal .imp-row');
    assert.deepEqual(await names(f.page), ['alpha', 'old', 'secret', 'crew / shared']);
    assert.deepEqual((await rowsOf(f.page)).map((r) => r.ticked), [true, true, true, false]);
  });

  test('an older answer is dropped when the organisations box was toggled again', async () => {
    const hold = await holdAnswers(f.page, 'list_my_repos');
    const answers = answersOf(f.page, 'list_my_repos');
    await f.page.uncheck('[data-opt="orgs"]');   // request 0: without organisations
    await f.page.check('[data-opt="orgs"]');     // request 1: with them
    while (hold.reached() < 2) await frames(f.page);
    await hold.release(1);
    await answers.until(1);
    await hold.release(0);
    await answers.until(2);
    await hold.release();
    await frames(f.page);
    assert.deepEqual(await names(f.page), ['alpha', 'old', 'secret', 'crew / shared']);
  });

  test('adding sends one address per ticked repository, in the order ticked', async () => {
    await f.page.uncheck('#modal input[data-key="ana/old"]');
    await f.page.uncheck('#modal input[data-key="ana/secret"]');
    await f.page.check('#modal input[data-key="crew/shared"]');
    await f.page.check('#modal input[data-key="ana/secret"]');
    assert.equal((await foot(f.page)).add, '2 hinzufügen');
    const added = commandAnswered(f.page, 'add_repos');
    await f.page.click('#modal [data-add]');
    await added;
    assert.equal(await f.page.isVisible('#modal-layer'), false);
    assert.deepEqual(adds.at(-1), { input: 'https://github.com/crew/shared\nhttps://github.com/ana/secret' });
    await f.settle();
  });

  test('with both accounts the switch opens the GitLab list in place', async () => {
    await connect('gitlab_connect', GL);
    await openMine();
    assert.deepEqual(await f.page.$$eval('#modal [data-service]', (b) => b.map((x) => [x.textContent, x.classList.contains('active')])),
      [['GitHub', true], ['GitLab', false]]);
    const listed = commandAnswered(f.page, 'list_my_repos');
    await f.page.click('#modal [data-service="gitlab.com"]');
    await listed;
    await frames(f.page);
    assert.equal(await f.page.textContent('#modal .modal-head h2'), 'Meine Repositories auf GitLab');
    assert.deepEqual(await names(f.page), ['lab-one']);
    await f.page.check('#modal input[data-key="bo/lab-one"]');
    const added = commandAnswered(f.page, 'add_repos');
    await f.page.click('#modal [data-add]');
    await added;
    assert.deepEqual(adds.at(-1), { input: 'https://gitlab.com/bo/lab-one' });
  });

  test('an owner on GitHub: names alone, the count without private ones; an unknown owner in the body', async () => {
    const open = async (owner, host) => {
      const listed = commandAnswered(f.page, 'list_owner_repos');
      await f.page.evaluate(async ([o, h]) => (await import('./import_dialog.js')).openOwnerImport(o, h ? { host: h } : {}), [owner, host]);
      await listed;
      await frames(f.page);
    };
    await open('crew');
    assert.equal(await f.page.textContent('#modal .modal-head h2'), 'Repositories von crew');
    assert.deepEqual(await names(f.page), ['shared']);
    assert.equal((await foot(f.page)).count, '1 Repositories');
    await open('nobody-here');
    assert.match(await f.page.textContent('#modal .imp-body'), /nobody-here/);
    assert.equal((await foot(f.page)).count, '');
    assert.ok(!(await f.page.textContent('#toasts')).includes('nobody-here'));
    // A group with subgroups on the GitLab service: a letter tile and the service in the title.
    await open('team', 'gitlab.com');
    assert.equal(await f.page.textContent('#modal .modal-head h2'), 'Repositories von team (GitLab)');
    assert.equal(await f.page.textContent('#modal .modal-head .avatar.gl'), 'T');
    assert.deepEqual(await names(f.page), ['deep']);
    await f.page.check('#modal input[data-key="team/sub/deep"]');
    const added = commandAnswered(f.page, 'add_repos');
    await f.page.click('#modal [data-add]');
    await added;
    assert.deepEqual(adds.at(-1), { input: 'https://gitlab.com/team/sub/deep' });
  });

  test('an answer that arrives after its dialog was replaced changes nothing', async () => {
    const hold = await holdAnswers(f.page, 'list_owner_repos');
    await f.page.evaluate(async () => (await import('./import_dialog.js')).openOwnerImport('crew'));
    while (hold.reached() < 1) await frames(f.page);
    await f.page.keyboard.press('Control+Comma');
    assert.equal(await f.page.isVisible('#modal .set-page'), true);
    const answered = commandAnswered(f.page, 'list_owner_repos');
    await hold.release();
    await answered;
    await frames(f.page);
    assert.equal(await f.page.isVisible('#modal .set-page'), true);
    assert.equal(await f.page.$$eval('#modal .imp-body, #modal .imp-row, #modal .imp-count', (e) => e.length), 0);
    await f.page.keyboard.press('Escape');
  });

  test('a self-hosted GitLab owner: its host in the title and in the addresses, its texts as text', async () => {
    // The list of a self-hosted server comes from the page's side here: the loopback peers
    // serve that host's git, not its API.
    const evil = `x${HOSTILE}`;
    const undo = await answerCommand(f.page, 'list_owner_repos', [
      { name: 'app', fullName: 'team/app', description: null, stars: 2, language: null, fork: false, archived: false, private: false },
      { name: evil, fullName: `team/${evil}`, description: evil, stars: 0, language: evil, fork: false, archived: false, private: true },
      { name: 'bare', fullName: '', description: '', stars: 1, language: 'Go', fork: false, archived: false, private: false },
    ], (a) => a.host === 'gitlab.example.org');
    const listed = commandAnswered(f.page, 'list_owner_repos');
    await f.page.evaluate(async () => (await import('./import_dialog.js'))
      .openOwnerImport('team', { host: 'gitlab.example.org' }));
    await listed;
    await frames(f.page);
    await undo();
    assert.equal(await f.page.textContent('#modal .modal-head h2'), 'Repositories von team (gitlab.example.org)');
    assert.equal(await f.page.textContent('#modal .modal-head .avatar.gl'), 'T');
    assert.deepEqual(await names(f.page), ['app', evil, 'bare']);
    assert.equal(await f.page.$$eval('#modal .imp-body img', (i) => i.length), 0);
    assert.equal(await f.page.evaluate(() => window.__pwned ?? null), null);
    assert.equal((await foot(f.page)).count, '3 Repositories');
    await f.page.click('[data-select-all]');
    const added = commandAnswered(f.page, 'add_repos');
    await f.page.click('#modal [data-add]');
    await added;
    assert.deepEqual(adds.at(-1), { input: ['https://gitlab.example.org/team/app',
      `https://gitlab.example.org/team/${evil}`, 'https://gitlab.example.org/team/bare'].join('\n') });
    await f.settle();
  });
});
