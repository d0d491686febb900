// Helpers for the tests of the page's dialogs: a page whose requests never leave loopback (an
// avatar on the GitHub site is refused, not fetched), the back end's state replaced from a
// test, and the checks that no secret reached the document.
import assert from 'node:assert/strict';
import { openFrame, stateFile, withFolder } from './frame.mjs';

// The text the back end shows in place of a stored secret.
export const MASK = '•'.repeat(8);

export async function keepToLoopback(page) {
  await page.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort());
}

// The page over a state file with a backup folder, `settings` and `repos`.
export function openWith({ settings = {}, repos = [], ...options } = {}) {
  return openFrame({
    state: stateFile({ settings: withFolder(settings), repos }),
    prepare: keepToLoopback,
    ...options,
  });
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
