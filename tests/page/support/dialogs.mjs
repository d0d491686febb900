// Helpers for the tests of the page's dialogs: a page whose requests never leave loopback (an
// avatar on the GitHub site is refused, not fetched), the back end's state replaced from a
// test, and the checks that no secret reached the document.
import assert from 'node:assert/strict';
import { stateFile, withFolder } from './frame.mjs';
import { openStory } from './kit.mjs';

// The text the back end shows in place of a stored secret.
export const MASK = '•'.repeat(8);

export async function keepToLoopback(page) {
  await page.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort());
}

// The kit's page (openStory) over a state file with a backup folder, `settings` and `repos`,
// its requests kept to loopback.
export async function openWith({ settings = {}, repos = [], args = [] } = {}) {
  const story = await openStory({ state: stateFile({ settings: withFolder(settings), repos }), args });
  await keepToLoopback(story.page);
  return story;
}

// Replaces the back end's state; resolves once the page has applied the snapshot it sends.
export async function replaceState(f, { settings = {}, repos = [] } = {}) {
  const seen = await f.page.evaluate(() => {
    window.__snapshots = (window.__snapshots || 0);
    if (!window.__countingSnapshots) {
      window.__countingSnapshots = true;
      window.qel.listen('snapshot', () => { window.__snapshots += 1; });
    }
    return window.__snapshots;
  });
  await f.host.post('state', stateFile({ settings: withFolder(settings), repos }));
  await f.page.waitForFunction((n) => window.__snapshots > n, seen);
}

// Every secret of `secrets` is absent from the document's markup.
export async function assertNoSecret(page, secrets, step) {
  const html = await page.evaluate(() => document.documentElement.outerHTML);
  for (const s of secrets) assert.ok(!html.includes(s), `${step}: ${s} in the markup`);
}

const messageOf = (request) => {
  try {
    return JSON.parse(request.postData() || '{}');
  } catch {
    return {};
  }
};

// The arguments of every command `cmd` the page sends from now on, in order.
export function recordSent(page, cmd) {
  const sent = [];
  page.on('request', (r) => {
    if (!r.url().endsWith('/__host/message')) return;
    const m = messageOf(r);
    if (m.kind === 'invoke' && m.cmd === cmd) sent.push(m.args);
  });
  return sent;
}

// Holds the answers of `cmd`: each request reaches the back end at once, but its answer
// reaches the page only when released: `release(i)` lets the i-th request's answer through
// (counted from 0), `release()` all of them and every later one. `reached()` counts the
// requests whose answers are held or were let through.
export async function holdAnswers(page, cmd) {
  const gates = [];
  let all = false;
  const gate = (i) => {
    while (gates.length <= i) {
      let open;
      const p = new Promise((resolve) => { open = resolve; });
      gates.push({ p, open });
    }
    return gates[i];
  };
  let reached = 0;
  const handler = async (route) => {
    const m = messageOf(route.request());
    if (m.cmd !== cmd) return route.fallback();
    const mine = reached;
    reached += 1;
    const response = await route.fetch();
    if (!all) await gate(mine).p;
    return route.fulfill({ response });
  };
  await page.route('**/__host/message', handler);
  return {
    reached: () => reached,
    async release(i) {
      if (i !== undefined) {
        gate(i).open();
        return;
      }
      all = true;
      for (const g of gates) g.open();
      await page.unroute('**/__host/message', handler);
    },
  };
}

// Answers `cmd` with the rejection `text` without asking the back end.
export async function rejectCommand(page, cmd, text) {
  const handler = (route) => {
    if (messageOf(route.request()).cmd !== cmd) return route.fallback();
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: false, error: text }) });
  };
  await page.route('**/__host/message', handler);
  return () => page.unroute('**/__host/message', handler);
}

// Counts the answers to `cmd` that reach the page; `until(n)` resolves once n have come.
export function answersOf(page, cmd) {
  let n = 0;
  const waiting = [];
  page.on('response', (r) => {
    if (!r.url().endsWith('/__host/message') || messageOf(r.request()).cmd !== cmd) return;
    n += 1;
    for (const w of waiting.filter((x) => x.count <= n)) w.resolve();
  });
  return {
    count: () => n,
    until: (count) => (n >= count ? Promise.resolve()
      : new Promise((resolve) => waiting.push({ count, resolve }))),
  };
}

// Answers `cmd` with `value` without asking the back end, while `when(args)` holds.
export async function answerCommand(page, cmd, value, when = () => true) {
  const handler = (route) => {
    const m = messageOf(route.request());
    if (m.cmd !== cmd || !when(m.args || {})) return route.fallback();
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: true, value }) });
  };
  await page.route('**/__host/message', handler);
  return () => page.unroute('**/__host/message', handler);
}
