// Opening the real page for the frame's tests: a test host with a given state file and start
// arguments, a Chromium context with the given locale, colour scheme and motion preference,
// and a record of the page's calls of its script interface in the order they were made.
import { AVATAR, commandAnswered, keepLocal, launchBrowser, startHost } from './host.mjs';

// Runs in the page before any of its scripts: wraps `window.qel` as the bridge defines it, so
// that every invoke and listen is written to `window.__calls` with what the page looked like.
function recordCalls() {
  window.__calls = [];
  const define = Object.defineProperty;
  Object.defineProperty = function (target, name, desc) {
    if (target === window && name === 'qel' && desc && desc.value) {
      const real = desc.value;
      const note = (kind, name_, args) => window.__calls.push({
        kind, name: name_, args,
        onboarding: document.getElementById('onboarding')?.hidden === false,
        main: document.getElementById('main')?.hidden === false,
        theme: document.documentElement.getAttribute('data-theme'),
        lang: document.documentElement.lang,
      });
      desc = { ...desc, value: Object.freeze({
        ...real,
        invoke: (cmd, a) => { note('invoke', cmd, a); return real.invoke(cmd, a); },
        listen: (event, h) => { note('listen', event); return real.listen(event, h); },
      }) };
    }
    return define.call(this, target, name, desc);
  };
}

// A state file with the given settings and repositories (owner/name pairs or records).
export function stateFile({ settings = {}, repos = [] } = {}) {
  return JSON.stringify({
    version: 1,
    settings,
    repos: repos.map((r) => {
      const rec = typeof r === 'string' ? { id: r } : r;
      const [owner, name] = rec.id.split('/');
      return { owner, name, addedAt: '2025-03-01T12:00:00Z', ...rec };
    }),
  });
}

export const withFolder = (extra = {}) => ({ backupDir: '/srv/backups', ...extra });

// Opens the page and waits until it reported ready. `context` goes to Chromium (locale,
// colorScheme, reducedMotion, viewport); `route` may intercept the page's messages; `prepare`
// runs with the page before it is opened.
export async function openFrame({ state, args = [], context = {}, route, prepare } = {}) {
  const host = await startHost({ args, state });
  const browser = await launchBrowser();
  const ctx = await browser.newContext({
    locale: 'de-DE', viewport: { width: 1120, height: 760 }, ...context,
  });
  await keepLocal(ctx);
  const page = await ctx.newPage();
  const consoleErrors = [];
  // Avatar images are answered 404 by keepLocal; their load errors are expected.
  page.on('console', (m) => {
    if (m.type() === 'error' && !AVATAR.test(m.location().url || '')) consoleErrors.push(m.text());
  });
  page.on('pageerror', (e) => consoleErrors.push(e.message));
  await page.addInitScript(recordCalls);
  if (route) await page.route('**/__host/message', route);
  const prepared = prepare ? await prepare(page) : undefined;
  const ready = commandAnswered(page, 'app_ready');
  await page.goto(host.url);
  await ready;
  return {
    host,
    page,
    prepared,
    consoleErrors,
    calls: () => page.evaluate(() => window.__calls),
    async close() {
      await browser.close();
      await host.stop();
    },
  };
}

// Hands an event to the page the way the program's channel does.
export function deliver(page, name, payload) {
  return page.evaluate(([n, p]) => window.__qelDeliver(n, p), [name, payload]);
}

// Resolves after the page has drawn the next two animation frames.
export function frames(page) {
  return page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}
