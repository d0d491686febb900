// Starting the test host and Chromium for the page tests.
//
// The host (qel_test_host, built with the tests) serves the real page and the real engine on
// 127.0.0.1 under a secret path; its location comes from QEL_TEST_HOST, else the default build
// folders are tried.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export function hostBinary() {
  const candidates = [
    process.env.QEL_TEST_HOST,
    path.join(root, 'build/test/qel_test_host'),
    path.join(root, 'build/qel_test_host'),
  ].filter(Boolean);
  const found = candidates.find((p) => existsSync(p));
  if (!found) throw new Error(`qel_test_host not found (tried ${candidates.join(', ')})`);
  return found;
}

// A state file with `count` repositories.
export function stateWith(count) {
  const repos = [];
  for (let i = 1; i <= count; i++) {
    repos.push({ id: `owner/repo${i}`, owner: 'owner', name: `repo${i}`,
      addedAt: '2025-03-01T12:00:00Z' });
  }
  return JSON.stringify({ version: 1, settings: {}, repos });
}

// Starts the host with `args` (start arguments of the program) and the state file text
// `state`; resolves once it has printed its address.
export async function startHost({ args = [], state } = {}) {
  let dir;
  const all = [...args];
  if (state !== undefined) {
    dir = mkdtempSync(path.join(tmpdir(), 'qel-page-'));
    writeFileSync(path.join(dir, 'config.json'), state);
    all.push('--state', path.join(dir, 'config.json'));
  }
  const child = spawn(hostBinary(), all, { stdio: ['pipe', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const onData = (chunk) => {
      out += chunk;
      const nl = out.indexOf('\n');
      if (nl >= 0) {
        child.stdout.off('data', onData);
        resolve(out.slice(0, nl).trim());
      }
    };
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', onData);
    child.once('exit', (code) => reject(new Error(`qel_test_host ended early (${code})`)));
    child.once('error', reject);
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return {
    url,
    // The host's own paths below the secret.
    hostUrl: (route) => new URL(`__host/${route}`, url).href,
    async record() {
      const r = await fetch(new URL('__host/record', url));
      return r.json();
    },
    async post(route, body) {
      const r = await fetch(new URL(`__host/${route}`, url), { method: 'POST', body });
      if (!r.ok) throw new Error(`${route}: ${r.status} ${await r.text()}`);
    },
    async stop() {
      child.stdin.end();  // the host ends when its input ends
      await exited;
      if (dir) rmSync(dir, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.QEL_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// The address of an owner's profile image, the one request the page sends off the machine.
export const AVATAR = /^https:\/\/github\.com\/[^/?#]+\.png\?size=96$/;

// Keeps a browser context on this machine: a request to anywhere but the loopback address
// (the page's avatar images come from the GitHub site) is answered 404 here, so the page
// sees a broken image and shows the initial beneath it.
export async function keepLocal(context) {
  await context.route((url) => url.hostname !== '127.0.0.1' && url.hostname !== 'localhost',
    (route) => route.fulfill({ status: 404, body: '' }));
}

// A new page in German (the page's language follows the browser's).
export async function newPage(browser, options = {}) {
  const context = await browser.newContext({ locale: 'de-DE', ...options });
  await keepLocal(context);
  return context.newPage();
}

// Resolves once the host has answered a message of the page that `match` accepts.
function messageAnswered(page, match) {
  return page.waitForResponse((r) => {
    if (!r.url().endsWith('/__host/message')) return false;
    try {
      return match(JSON.parse(r.request().postData() || ''));
    } catch {
      return false;
    }
  });
}

// Resolves once the page has sent the command `cmd` and the host has answered it.
export function commandAnswered(page, cmd) {
  return messageAnswered(page, (m) => m.kind === 'invoke' && m.cmd === cmd);
}

// The same for a window operation of the page.
export function windowOpAnswered(page, op) {
  return messageAnswered(page, (m) => m.kind === 'window' && m.op === op);
}

// A test host with the given options, a browser, and a page that has drawn its first snapshot
// and reported ready. `close()` ends all three.
export async function openReadyPage(hostOptions) {
  const host = await startHost(hostOptions);
  const browser = await launchBrowser();
  const page = await newPage(browser);
  const ready = commandAnswered(page, 'app_ready');
  await page.goto(host.url);
  await ready;
  const close = async () => {
    await browser.close();
    await host.stop();
  };
  return { host, browser, page, close };
}
