// The page's actions in Chromium against the real engine, git's own server and the archive host:
// adding (field, paste, clipboard bar, dropped links), updates and runs, the row menu, the
// drawer, a stored backup's reveal and delete, removing, and the keyboard. The clipboard and the
// opener are the test host's recording fakes behind the program's own commands.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openStory } from './support/kit.mjs';
import { commandAnswered } from './support/host.mjs';
import { deliver, frames } from './support/frame.mjs';
import { recordSent } from './support/sent.mjs';

// What the test host's opener and clipboard fakes were handed so far.
async function desktop(story) {
  const r = await story.host.record();
  return { opened: r.opened, written: r.clipboard.written };
}

// Counts the host's answers to the page's calls of `cmd`; `waitFor(n)` resolves once n came.
function answers(page, cmd) {
  let n = 0;
  const waiting = [];
  page.on('response', (r) => {
    if (!r.url().endsWith('/__host/message')) return;
    try {
      const m = JSON.parse(r.request().postData() || '');
      if (m.kind !== 'invoke' || m.cmd !== cmd) return;
    } catch {
      return;
    }
    n += 1;
    const still = waiting.splice(0).filter((w) => {
      if (w.n > n) return true;
      w.resolve();
      return false;
    });
    waiting.push(...still);
  });
  return {
    count: () => n,
    waitFor: (want) => (want <= n ? Promise.resolve() : new Promise((resolve) => waiting.push({ n: want, resolve }))),
  };
}

const toasts = (page) => page.$$eval('#toasts .toast:not(.out)', (ts) =>
  ts.map((t) => [t.className.replace('toast ', ''), t.querySelector('.toast-text').textContent]));
const clearToasts = (page) => page.evaluate(() => document.getElementById('toasts').replaceChildren());
const idle = (page) => page.waitForFunction(() => !document.getElementById('add-btn').disabled);

async function submitAdd(page, text) {
  await page.fill('#add-input', text);
  await page.click('#add-btn');
  await page.waitForFunction(() => document.getElementById('add-btn').classList.contains('loading') === false);
  await idle(page);
}

describe('adding', () => {
  let story;
  let sent;
  before(async () => {
    story = await openStory({ backupDir: true });
    for (const name of ['tool', 'lib']) await story.seed.commit('ana', name, { 'README.md': `# ${name}\n` });
    sent = recordSent(story.page);
  });
  after(async () => { await story?.close(); });

  test('from the field: each kind of answer gives its toasts, the field emptied or kept, a shake', async () => {
    const { page } = story;
    const missing = (await story.invoke('add_repos', { input: 'ana/nothere' })).failed[0];
    const cases = [
      // text, toasts, field after, shaken
      ['ana/nothere', [['error', `ana/nothere: ${missing.message}`]], 'ana/nothere', true],
      ['ana/tool ana/nothere', [['success', 'ana/tool hinzugefügt – Sicherung startet'],
        ['error', `ana/nothere: ${missing.message}`]], 'ana/tool ana/nothere', false],
      ['https://github.com/ana/tool', [['info', 'ana/tool ist bereits in der Liste.']], '', false],
      ['ana/tool github.com/ana/lib', [['success', 'ana/lib hinzugefügt – Sicherung startet'],
        ['info', 'ana/tool ist bereits in der Liste.']], '', false],
      ['   ', [], '   ', false],
    ];
    for (const [text, want, field, shaken] of cases) {
      await clearToasts(page);
      await page.evaluate(() => document.getElementById('add-field').classList.remove('invalid'));
      await submitAdd(page, text);
      assert.deepEqual(await toasts(page), want, text);
      assert.equal(await page.inputValue('#add-input'), field, text);
      assert.equal(await page.$eval('#add-field', (e) => e.classList.contains('invalid')), shaken, text);
    }
    // The blank text sent nothing and put the focus into the field.
    assert.equal(sent.named('add_repos').filter((a) => a.input.trim() === '').length, 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'add-input');
    // Typing takes the mark away.
    await page.evaluate(() => document.getElementById('add-field').classList.add('invalid'));
    await page.type('#add-input', 'x');
    assert.equal(await page.$eval('#add-field', (e) => e.classList.contains('invalid')), false);
    await page.fill('#add-input', '');
    await story.settle();
  });

  test('owner references open the owner dialog, the last one staying, and empty the field', async () => {
    const { page } = story;
    await clearToasts(page);
    await submitAdd(page, 'https://github.com/ana');
    assert.equal(await page.textContent('#modal h2'), 'Repositories von ana');
    assert.equal(await page.inputValue('#add-input'), '');
    assert.deepEqual(await toasts(page), []);
    await page.keyboard.press('Escape');
    await submitAdd(page, 'https://github.com/ana https://github.com/bob');
    assert.equal(await page.textContent('#modal h2'), 'Repositories von bob');
    await page.keyboard.press('Escape');
  });

  test('pasting several lines into the field gives one line; one line pastes as usual', async () => {
    const { page } = story;
    const paste = (text) => page.evaluate((t) => {
      const input = document.getElementById('add-input');
      input.value = '';
      input.focus();
      const data = new DataTransfer();
      data.setData('text/plain', t);
      const ev = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
      input.dispatchEvent(ev);
      return { value: input.value, prevented: ev.defaultPrevented };
    }, text);
    assert.deepEqual(await paste('  ana/tool\n\n  ana/lib\r\n x  '), { value: 'ana/tool ana/lib x', prevented: true });
    assert.deepEqual(await paste('ana/tool  ana/lib'), { value: '', prevented: false });
    await page.fill('#add-input', '');
  });

  test('the paste button: no text, text without a link, and a link that is added', async () => {
    const { page } = story;
    for (const empty of [null, '']) {
      await clearToasts(page);
      await story.clipboard.set(empty);
      await page.click('#paste-btn');
      await page.waitForSelector('#toasts .toast.info');
      assert.deepEqual(await toasts(page), [['info', 'Die Zwischenablage enthält keinen Text.']], String(empty));
    }

    await clearToasts(page);
    await story.clipboard.set('nur\n  Text   hier');
    await page.click('#paste-btn');
    await page.waitForSelector('#toasts .toast.warn');
    assert.deepEqual(await toasts(page), [['warn', 'In der Zwischenablage ist kein GitHub- oder GitLab-Link.']]);
    assert.equal(await page.inputValue('#add-input'), 'nur Text hier');
    assert.equal(await page.$eval('#add-field', (e) => e.classList.contains('invalid')), true);

    await clearToasts(page);
    await story.seed.commit('ana', 'paste', { 'a.txt': 'a\n' });
    const text = 'Sieh mal\nhttps://github.com/ana/paste\n';
    await story.clipboard.set(text);
    await page.click('#paste-btn');
    await page.waitForSelector('#toasts .toast.success');
    assert.deepEqual(await toasts(page), [['success', 'ana/paste hinzugefügt – Sicherung startet']]);
    assert.equal(sent.named('add_repos').at(-1).input, text.trim());
    assert.equal(await page.inputValue('#add-input'), '');
    await story.settle();
  });

  test('the clipboard bar: 4000 UTF-16 units are looked at, 4001 never, a text only once', async () => {
    const { page } = story;
    const check = () => page.evaluate(async () => (await import('./clipboard_bar.js')).checkClipboard());
    const detects = () => sent.named('detect_repos').length;
    const shown = () => page.evaluate(() => !document.getElementById('suggest').hidden &&
      document.getElementById('suggest-text').innerHTML);

    // A character outside the BMP counts two units, as the page measures text.
    const link = 'github.com/ana/fresh ';
    const cases = [
      // clipboard text, looked at
      [link + 'x'.repeat(4000 - link.length), true],
      [link + 'y'.repeat(4001 - link.length), false],
      [link + 'z'.repeat(3998 - link.length) + '\u{1F600}', true],
      [link + 'w'.repeat(3999 - link.length) + '\u{1F600}', false],
    ];
    for (const [text, lookedAt] of cases) {
      await page.evaluate(async () => (await import('./clipboard_bar.js')).hideSuggest());
      await story.clipboard.set(text);
      const before_ = detects();
      await check();
      await check();
      assert.equal(detects(), before_ + (lookedAt ? 1 : 0), `${text.length} units`);
      if (lookedAt) assert.deepEqual(sent.named('detect_repos').at(-1), { text });
      assert.equal(await shown(), lookedAt ? 'In der Zwischenablage: <b>ana/fresh</b>' : false, `${text.length} units`);
    }

    // Known repositories are not offered, an owner is; dismissed keys never come back.
    await story.clipboard.set('https://github.com/ana/tool und https://gitlab.com/Grp');
    await check();
    assert.equal(await shown(), 'In der Zwischenablage: Konto <b>Grp</b> <span class="muted">(GitLab)</span>');
    await page.click('#suggest-dismiss');
    await story.clipboard.set('https://gitlab.com/grp https://github.com/ana/tool');
    await check();
    assert.equal(await shown(), false);
    const two = 'github.com/ana/one github.com/ana/two';
    await story.clipboard.set(two);
    await check();
    assert.equal(await shown(), 'In der Zwischenablage: <b>2 Repositories</b>');

    // Its add sends the whole text and never touches the field.
    await page.fill('#add-input', 'stays');
    await story.seed.commit('ana', 'one', { 'a.txt': '1\n' });
    await story.seed.commit('ana', 'two', { 'a.txt': '2\n' });
    await page.click('#suggest-add');
    await idle(page);
    assert.equal(sent.named('add_repos').at(-1).input, two);
    assert.equal(await page.inputValue('#add-input'), 'stays');
    assert.equal(await shown(), false);
    await page.fill('#add-input', '');
    await story.settle();
  });

  test('two focus events read the clipboard twice and look for links in its text once', async () => {
    const { page } = story;
    const reads = answers(page, 'read_clipboard');
    const detects = answers(page, 'detect_repos');
    const text = 'Schau: https://gitlab.com/focus/app';
    await story.clipboard.set(text);
    await page.evaluate(() => {
      window.dispatchEvent(new Event('focus'));
      window.dispatchEvent(new Event('focus'));
    });
    await reads.waitFor(2);
    await detects.waitFor(1);
    await page.waitForSelector('#suggest:not([hidden])');
    await frames(page);
    assert.equal(detects.count(), 1);
    assert.deepEqual(sent.named('detect_repos').filter((a) => a.text === text).length, 1);
    assert.equal(await page.textContent('#suggest-text'), 'In der Zwischenablage: focus/app (GitLab)');
    await page.click('#suggest-dismiss');
  });

  test('a dropped link is added from its uri-list before its plain text, and never navigates', async () => {
    const { page } = story;
    await story.seed.commit('ana', 'dropped', { 'a.txt': 'd\n' });
    const url = page.url();
    const r = await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', 'github.com/ana/plain');
      data.setData('text/uri-list', 'https://github.com/ana/dropped');
      const fire = (type, target) => {
        const ev = new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true });
        target.dispatchEvent(ev);
        return ev.defaultPrevented;
      };
      const list = document.getElementById('list');
      const hero = document.getElementById('hero');
      const seen = [fire('dragenter', hero), !document.getElementById('drop').hidden,
        fire('dragenter', list), fire('dragleave', hero), !document.getElementById('drop').hidden,
        fire('dragover', list), fire('drop', list), !document.getElementById('drop').hidden];
      return seen;
    });
    assert.deepEqual(r, [true, true, true, false, true, true, true, false]);
    await idle(page);
    await page.waitForFunction(() => !document.getElementById('add-btn').disabled);
    await story.waitForEvent('repo-updated', (v) => v.id === 'ana/dropped');
    assert.equal(sent.named('add_repos').at(-1).input, 'https://github.com/ana/dropped');
    assert.equal(page.url(), url);
    await story.settle();
  });
});

describe('repositories in the list', () => {
  let story;
  let sent;
  before(async () => {
    story = await openStory({ backupDir: true });
    await story.seed.commit('ana', 'tool', { 'README.md': '# tool\n' });
    await story.seed.commit('ana', 'x&"y\'z', { 'README.md': '# quotes\n' });
    sent = recordSent(story.page);
    await story.invoke('add_repos', { input: 'ana/tool' });
    await story.waitForEvent('repo-updated', (v) => v.id === 'ana/tool' && v.versions.length === 1);
    await story.settle();
    await story.page.waitForSelector('[data-id="ana/tool"] .col-last:not(.is-empty)');
  });
  after(async () => { await story?.close(); });

  const row = (id) => `[data-id="${id}"]`;

  test('update one shows "Prüfe …" at once; update all during a run only cancels', async () => {
    const { page } = story;
    await page.click(`${row('ana/tool')} [data-act="update"]`);
    assert.equal(sent.named('update_repo').at(-1).id, 'ana/tool');
    await story.settle();
    await page.waitForFunction(() => document.querySelector('[data-id="ana/tool"] .pill').textContent === 'Aktuell');
    // The engine tells that the repository was current already.
    await page.waitForSelector('#toasts .toast.success');
    assert.deepEqual((await toasts(page)).at(-1), ['success', 'ana/tool ist bereits aktuell.']);
    await clearToasts(page);

    await deliver(page, 'run-state', { running: true, total: 3, done: 1, cancelling: false });
    await frames(page);
    const updates = sent.named('update_all').length;
    const cancels = sent.named('cancel_run').length;
    await page.click('#hero-primary');
    await page.waitForFunction(() => true);
    assert.equal(sent.named('update_all').length, updates);
    assert.equal(sent.named('cancel_run').length, cancels + 1);
    await deliver(page, 'run-state', { running: true, total: 3, done: 1, cancelling: false });
    await page.click('#btn-check-only');
    assert.deepEqual((await toasts(page)).at(-1), ['info', 'Es läuft bereits eine Prüfung.']);
    assert.equal(sent.named('update_all').length, updates);
    await deliver(page, 'run-state', { running: false, total: 3, done: 3, cancelling: false });
    await story.settle();
  });

  test('the row menu: its items, and what is disabled while downloading, without versions and analysing', async () => {
    const { page } = story;
    const menu = async (id) => {
      await page.click(`${row(id)} [data-act="more"]`);
      const m = await page.evaluate(() => ({
        items: [...document.querySelectorAll('#menu .menu-item')].map((b) => [b.querySelector('.menu-label').textContent, b.disabled]),
        rules: document.querySelectorAll('#menu hr').length,
        left: document.getElementById('menu').getBoundingClientRect().left,
        width: document.getElementById('menu').offsetWidth,
        room: window.innerWidth,
      }));
      await page.keyboard.press('Escape');
      return m;
    };
    const view = await story.invoke('get_snapshot').then((s) => s.repos.find((r) => r.id === 'ana/tool'));
    const plain = await menu('ana/tool');
    assert.deepEqual(plain.items, [
      ['Prüfen & aktualisieren', false], ['Neu herunterladen', false], ['Mit KI einordnen', false],
      ['Ordner öffnen', false], ['Auf GitHub öffnen', false], ['Link kopieren', false], ['Details', false],
      ['Nur beobachten (nichts herunterladen)', false], ['Pausieren', false], ['Entfernen …', false]]);
    assert.equal(plain.rules, 2);
    const btn = await page.$eval(`${row('ana/tool')} [data-act="more"]`, (b) => b.getBoundingClientRect().right);
    assert.equal(plain.left, Math.max(8, Math.min(btn - 220, plain.room - plain.width - 8)));

    await deliver(page, 'repo-progress', { id: 'ana/tool', activity: { kind: 'downloading', received: 5, total: 10, speed: 1 } });
    await frames(page);
    const loading = await menu('ana/tool');
    assert.deepEqual(loading.items.filter(([, d]) => d).map(([l]) => l),
      ['Prüfen & aktualisieren', 'Neu herunterladen', 'Entfernen …']);

    await deliver(page, 'repo-updated', { ...view, analyzing: true, versions: [], localSize: 0, news: true, compareUrl: 'https://github.com/ana/tool/compare/a...b', paused: true, watchOnly: true });
    await frames(page);
    const other = await menu('ana/tool');
    assert.deepEqual(other.items.filter(([, d]) => d).map(([l]) => l), ['Mit KI einordnen', 'Ordner öffnen']);
    assert.deepEqual(other.items.slice(7).map(([l]) => l), ['Was ist neu? (Vergleich)', 'Als gesehen markieren',
      'Sichern statt nur beobachten', 'Automatisch sichern', 'Entfernen …']);
    // Items run their command: "Link kopieren" puts the web link on the clipboard, and a
    // clipboard that refuses says so with its cause.
    await deliver(page, 'repo-updated', view);
    await frames(page);
    const copy = async () => {
      await clearToasts(page);
      await page.click(`${row('ana/tool')} [data-act="more"]`);
      await page.click('#menu .menu-item:nth-of-type(6)');
      await page.waitForSelector('#toasts .toast');
      return (await toasts(page)).at(-1);
    };
    assert.deepEqual(await copy(), ['success', 'Link kopiert']);
    assert.deepEqual((await desktop(story)).written, [view.htmlUrl]);
    await story.clipboard.failWrites('besetzt');
    assert.deepEqual(await copy(), ['error', 'Kopieren nicht möglich: besetzt']);
    assert.deepEqual((await desktop(story)).written, [view.htmlUrl]);
    await story.clipboard.failWrites(null);
  });

  test('links open only through open_url, from the row menu, the drawer and the compare button', async () => {
    const { page } = story;
    // Seen first, so that the compare button's own mark_seen changes nothing and sends no record
    // that would replace the ones given to the page here.
    await story.invoke('mark_seen', { id: 'ana/tool' });
    const view = await story.invoke('get_snapshot').then((s) => s.repos.find((r) => r.id === 'ana/tool'));
    const opened = async () => (await desktop(story)).opened.filter((c) => c.startsWith('url '));
    const pageUrl = page.url();
    // Each way to a link, with what the opener is handed (none: the link is refused).
    const ways = {
      menu: async () => {
        await page.click(`${row('ana/tool')} [data-act="more"]`);
        await page.click('#menu .menu-item:nth-of-type(5)');
      },
      drawer: async () => {
        await page.click(`${row('ana/tool')} .row-name`);
        await page.click('#drawer.open [data-dact="github"]');
        await page.keyboard.press('Escape');
      },
      compare: () => page.click(`${row('ana/tool')} [data-act="compare"]`),
    };
    const compareUrl = 'https://github.com/ana/tool/compare/1111111...2222222';
    const links = [
      // htmlUrl, compareUrl -> opened by the menu and drawer, by compare
      [view.htmlUrl, compareUrl, `url ${view.htmlUrl}`, `url ${compareUrl}`],
      ['https://github.com.example.net/ana/tool', 'javascript:alert(1)', null, null],
      ['http://github.com/ana/tool', 'file:///etc/passwd', null, null],
    ];
    for (const [htmlUrl, compare, viaPage, viaCompare] of links) {
      for (const [how, act] of Object.entries(ways)) {
        await deliver(page, 'repo-updated', { ...view, htmlUrl, compareUrl: compare, news: true });
        await frames(page);
        await clearToasts(page);
        const before_ = await opened();
        const answered = commandAnswered(page, 'open_url');
        await act();
        await answered;
        const want = how === 'compare' ? viaCompare : viaPage;
        if (want) await frames(page);
        else await page.waitForSelector('#toasts .toast.error');
        assert.deepEqual(await opened(), want ? [...before_, want] : before_, `${how} ${htmlUrl}`);
        assert.deepEqual(await toasts(page), want ? [] :
          [['error', 'Dieser Link wird aus Sicherheitsgründen nicht geöffnet.']], `${how} ${htmlUrl}`);
      }
    }
    assert.equal(page.url(), pageUrl);
    assert.deepEqual(sent.named('open_url').map((a) => a.url), links.flatMap(([h, c]) => [h, h, c]));
    await deliver(page, 'repo-updated', view);
    await frames(page);
  });

  test('a refused classification takes its mark back; an update of a repository the engine lacks leaves no spinner', async () => {
    const { page } = story;
    const SETTINGS = ['autoCheck', 'intervalHours', 'autoDownload', 'checkOnStartup', 'keepVersions',
      'parallelDownloads', 'autostart', 'closeToTray', 'notifications', 'watchByDefault', 'autoAdopt',
      'githubToken', 'theme', 'aiApiKey', 'aiModel', 'aiEffort', 'aiAuto'];
    // Stores `aiApiKey` in the engine (null: none) and gives the page the engine's snapshot, whose
    // key the page is told is `pageKey`.
    const keys = async (engineKey, pageKey) => {
      const snap = await story.invoke('get_snapshot');
      const input = Object.fromEntries(SETTINGS.map((k) => [k, snap.settings[k] ?? null]));
      const saved = await story.invoke('save_settings', { settings: { ...input, aiApiKey: engineKey } });
      await deliver(page, 'snapshot', { ...saved, settings: { ...saved.settings, aiApiKey: pageKey } });
      await frames(page);
    };
    const look = (id) => page.evaluate((i) => {
      const r = [...document.querySelectorAll('#list .row')].find((el) => el.dataset.id === i);
      if (!r) return null;
      const ai = r.querySelector('[data-act="ai"]');
      return { pill: r.querySelector('.pill').textContent, sub: r.querySelector('.row-sub').textContent,
        ai: ai && [ai.disabled, ai.classList.contains('pulsing')], update: r.querySelector('[data-act="update"]').disabled };
    }, id);
    // What the row showed when its command went out, after the page's redraw.
    const atSend = [];
    const watch = async (route) => {
      const m = JSON.parse(route.request().postData() || '{}');
      if (m.kind === 'invoke' && (m.cmd === 'ai_analyze' || m.cmd === 'update_repo')) {
        await frames(page);
        atSend.push([m.cmd, await look(m.args.id)]);
      }
      return route.continue();
    };
    await page.route('**/__host/message', watch);
    const view = await story.invoke('get_snapshot').then((s) => s.repos.find((r) => r.id === 'ana/tool'));
    const ghost = { ...view, id: 'ana/ghost', name: 'ghost', key: 'github.com:ana/ghost', versions: [], localSize: 0 };
    const busy = { ai: [true, true], sub: 'Claude ordnet das Repository ein …' };
    try {
      const cases = [
        // engine key, id, row action -> what the row shows while asked, the engine's answer
        [null, 'ana/tool', 'ai', busy, ['error', 'Bitte in den Einstellungen unter „KI“ einen Claude-API-Key hinterlegen.']],
        ['sk-test-key', 'ana/ghost', 'ai', busy, ['error', 'Unbekanntes Repository.']],
      ];
      for (const [engineKey, id, act, shows, answer] of cases) {
        await keys(engineKey, 'sk-test-key');
        if (id === 'ana/ghost') {
          await deliver(page, 'repo-updated', ghost);
          await frames(page);
        }
        await clearToasts(page);
        const before_ = await look(id);
        const answered = commandAnswered(page, 'ai_analyze');
        await page.click(`[data-id="${id}"] [data-act="${act}"]`);
        await answered;
        await page.waitForSelector('#toasts .toast.error');
        await frames(page);
        assert.deepEqual(atSend.at(-1), ['ai_analyze', { ...before_, ...shows }], id);
        assert.deepEqual(await toasts(page), [answer], id);
        assert.deepEqual(await look(id), before_, id);
      }

      // The engine takes update_repo for any id; for one it does not have, it says the repository
      // is gone, and its "Prüfe …" row goes with it.
      const idle_ = await look('ana/ghost');
      const removed = story.waitForEvent('repo-removed', (v) => v === 'ana/ghost');
      const answered = commandAnswered(page, 'update_repo');
      await page.click('[data-id="ana/ghost"] [data-act="update"]');
      await answered;
      assert.deepEqual(atSend.at(-1), ['update_repo', { ...idle_, pill: 'Prüfe …', update: true }]);
      await removed;
      await page.waitForFunction(() => !document.querySelector('#list .row[data-id="ana/ghost"]'));
      await story.settle();
    } finally {
      await page.unroute('**/__host/message', watch);
      await keys(null, null);
    }
  });

  test('the drawer opens by click and Enter and closes by Esc, scrim, button and removal', async () => {
    const { page } = story;
    const open = () => page.$eval('#drawer', (d) => d.classList.contains('open') && d.dataset.id);
    const closeBy = {
      Esc: () => page.keyboard.press('Escape'),
      scrim: () => page.mouse.click(40, 300),
      button: () => page.click('#drawer [data-dact="close"]'),
    };
    for (const [how, close] of Object.entries(closeBy)) {
      if (how === 'scrim') {
        await page.hover(`${row('ana/tool')} .row-name`);
        await page.keyboard.press('Enter');
      } else {
        await page.click(`${row('ana/tool')} .row-name`);
      }
      await page.waitForSelector('#drawer.open');
      assert.equal(await open(), 'ana/tool', how);
      assert.equal(await page.$eval(row('ana/tool'), (r) => r.classList.contains('selected')), true);
      await close();
      assert.equal(await open(), false, how);
      assert.equal(await page.$eval(row('ana/tool'), (r) => r.classList.contains('selected')), false);
    }
    // The switches send their commands.
    await page.click(`${row('ana/tool')} .row-name`);
    await page.waitForSelector('#drawer.open');
    await page.click('#drawer [data-dact="paused"]');
    await story.waitForEvent('repo-updated', (v) => v.id === 'ana/tool' && v.paused);
    assert.deepEqual(sent.named('set_paused').at(-1), { id: 'ana/tool', paused: true });
    await page.click('#drawer [data-dact="watch"]');
    await story.waitForEvent('repo-updated', (v) => v.id === 'ana/tool' && v.watchOnly);
    assert.deepEqual(sent.named('set_watch_only').at(-1), { id: 'ana/tool', on: true });
    await story.invoke('set_paused', { id: 'ana/tool', paused: false });
    await story.invoke('set_watch_only', { id: 'ana/tool', on: false });
    await page.keyboard.press('Escape');
  });

  test('remove without and with its files; the drawer showing it closes', async () => {
    const { page } = story;
    await story.seed.commit('ana', 'bare', { 'a.txt': 'b\n' });
    await story.invoke('set_paused', { id: 'ana/tool', paused: true });
    await story.invoke('add_repos', { input: 'ana/bare' });
    await story.settle();
    await story.invoke('delete_version', { id: 'ana/bare',
      fileName: (await story.invoke('get_snapshot')).repos.find((r) => r.id === 'ana/bare').versions[0].fileName });
    await page.waitForSelector('[data-id="ana/bare"] .col-last.is-empty');
    await page.click('[data-id="ana/bare"] [data-act="more"]');
    await page.click('#menu .menu-item.danger');
    assert.equal(await page.$('#modal [data-files]'), null);  // no backups: no box
    await page.click('#modal [data-confirm]');
    await story.waitForEvent('repo-removed', (v) => v === 'ana/bare');
    assert.deepEqual(sent.named('remove_repo').at(-1), { id: 'ana/bare', deleteFiles: false });

    await page.click(`${row('ana/tool')} .row-name`);
    await page.waitForSelector('#drawer.open');
    await page.click('#drawer [data-dact="remove"]');
    assert.equal(await page.textContent('#modal .check-line > span > span'), 'Auch die gesicherte ZIP-Datei löschen (' +
      await page.evaluate(async () => {
        const { size } = await import('./format.js');
        const { state } = await import('./state.js');
        return size(state.repos.get('ana/tool').localSize);
      }) + ')');
    await page.check('#modal [data-files]');
    await page.click('#modal [data-confirm]');
    await page.waitForFunction(() => document.getElementById('modal-layer').hidden);
    assert.deepEqual(sent.named('remove_repo').at(-1), { id: 'ana/tool', deleteFiles: true });
    assert.equal(await page.$eval('#drawer', (d) => d.classList.contains('open')), false);
    assert.deepEqual((await toasts(page)).at(-1), ['success', 'ana/tool entfernt']);
    assert.equal(existsSync(path.join(story.paths.backups, 'ana', 'tool')), false);
  });
});

const NAME = 'x&"y\'z';

describe('a stored backup with "&" and quotes in its name', () => {
  let story;
  let sent;
  before(async () => {
    story = await openStory({
      backupDir: true,
      state: JSON.stringify({ version: 1, settings: {}, repos: [{ id: `ana/${NAME}`, owner: 'ana', name: NAME,
        addedAt: '2025-03-01T12:00:00Z', remote: { defaultBranch: 'main' } }] }),
    });
    sent = recordSent(story.page);
  });
  after(async () => { await story?.close(); });

  test('a backup whose name holds "&" and quotes is revealed and deleted by that exact name', async () => {
    const { page } = story;
    const folder = path.join(story.paths.backups, 'ana', NAME);
    mkdirSync(folder, { recursive: true });
    const fileName = `${NAME}_main_2031-05-04_100000_abcdef1.zip`;
    const older = `${NAME}_main_2031-05-03_090000_1234567.zip`;
    for (const f of [fileName, older]) writeFileSync(path.join(folder, f), 'PK\u0003\u0004 stored');
    await story.invoke('set_paused', { id: `ana/${NAME}`, paused: false });
    const stored = await story.waitForEvent('repo-updated', (v) => v.name === NAME && v.versions.length === 2);
    assert.deepEqual(stored.versions.map((v) => v.fileName), [fileName, older]);
    assert.ok(fileName.includes('&') && fileName.includes('"') && fileName.includes("'"), fileName);
    await page.click(`[data-id="${stored.id.replace(/"/g, '\\"')}"] .row-name`);
    await page.waitForSelector('#drawer.open .ver');

    // The opener is handed that very file, which stays where it is.
    const revealed = commandAnswered(page, 'reveal_version');
    await page.click('#drawer .ver:first-of-type [data-vact="reveal"]');
    await revealed;
    assert.deepEqual(sent.named('reveal_version').at(-1), { id: stored.id, fileName });
    assert.deepEqual((await story.host.record()).opened, [`reveal ${path.join(folder, fileName)}`]);
    assert.deepEqual(readdirSync(folder).sort(), [older, fileName].sort());

    await page.click('#drawer .ver:first-of-type [data-vact="delete"]');
    assert.equal(await page.textContent('#modal h2'), 'Sicherung löschen?');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Löschen');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('modal-layer').hidden);
    assert.deepEqual(sent.named('delete_version').at(-1), { id: stored.id, fileName });
    assert.deepEqual(readdirSync(folder), [older]);
    assert.deepEqual((await toasts(page)).at(-1), ['success', 'Sicherung gelöscht']);
    await page.waitForFunction(() => document.querySelectorAll('#drawer .ver').length === 1);
    assert.equal(await page.$eval('#drawer .ver [data-vact="delete"]', (b) => b.closest('[data-file]').dataset.file), older);
    await page.keyboard.press('Escape');
  });

});

describe('keyboard', () => {
  let story;
  let sent;
  before(async () => {
    story = await openStory({ backupDir: true });
    await story.clipboard.set('kein link');
    // The page looks at the clipboard once after its start; that look is over before the keys
    // are counted here.
    const startLook = commandAnswered(story.page, 'read_clipboard');
    await story.page.reload();
    await startLook;
    sent = recordSent(story.page);
  });
  after(async () => { await story?.close(); });

  test('each shortcut acts without a dialog and is held back while one is open', async () => {
    const { page } = story;
    const look = () => page.evaluate(() => ({
      focus: document.activeElement.id, modal: !document.getElementById('modal-layer').hidden,
      title: document.querySelector('#modal h2')?.textContent ?? null,
    }));
    const count = (cmd) => sent.named(cmd).length;
    const rows = [
      // key, without a dialog: what changes; with a dialog open: what changes
      ['Control+f', { focus: 'search' }, { focus: 'modal-btn' }],
      ['Control+l', { focus: 'add-input' }, { focus: 'modal-btn' }],
    ];
    for (const [key, free, held] of rows) {
      await page.evaluate(() => document.activeElement.blur());
      await page.keyboard.press(key);
      assert.equal((await look()).focus, free.focus, key);
      await page.evaluate(async () => {
        const { modal } = await import('./modal.js');
        modal('<h2>D</h2><button id="modal-btn" type="button">b</button>', false, '', (el) => el.querySelector('button').focus());
      });
      await page.keyboard.press(key);
      assert.equal((await look()).focus, held.focus, key);
      await page.keyboard.press('Escape');
    }
    // Ctrl+R runs an update only without a dialog.
    let n = count('update_all');
    await page.keyboard.press('Control+r');
    await page.waitForFunction((c) => true, n);
    await story.settle();
    assert.equal(count('update_all'), n + 1);
    await page.evaluate(async () => (await import('./modal.js')).modal('<h2>D</h2>'));
    const reads0 = count('read_clipboard');
    await page.keyboard.press('F5');
    await page.keyboard.press('Control+v');
    assert.equal(count('update_all'), n + 1);
    assert.equal(count('read_clipboard'), reads0);
    // Ctrl+, opens the settings also over a dialog.
    await page.keyboard.press('Control+,');
    assert.equal((await look()).title, 'Einstellungen');
    await page.keyboard.press('Escape');
    // Ctrl+V outside a field pastes into the add field; in a field it is the field's own paste.
    const reads = count('read_clipboard');
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Control+v');
    await page.waitForFunction(() => document.getElementById('add-input').value === 'kein link');
    assert.equal(count('read_clipboard'), reads + 1);
    await page.focus('#search');
    await page.keyboard.press('Control+v');
    assert.equal(count('read_clipboard'), reads + 1);
  });
});
