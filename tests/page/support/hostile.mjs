// A state file whose every back-end text carries markup, both kinds of quote, placeholders and
// a script-bearing image (tests/fixtures/state_hostile.json), and the checks that the page
// showed it as text: no element made from it, no script run, no request sent.
import assert from 'node:assert/strict';
import { AVATAR } from './host.mjs';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const hostileState = readFileSync(path.join(here, '../../fixtures/state_hostile.json'), 'utf8');
// The text that every field of the fixture carries.
export const HOSTILE = JSON.parse(hostileState).settings.backupDir.replace(/^\/srv\//, '');

function collectViolations() {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation',
    (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
}

// Call before the page is opened: records every request and every policy violation.
export async function watchForHarm(page) {
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.addInitScript(collectViolations);
  return requests;
}

// The page made nothing of the texts: only its own files and channel were asked for, no
// policy was violated, no handler attribute exists and nothing of the texts' script ran.
export async function assertNoHarm(page, requests, pageUrl) {
  const own = /^(index\.html|[a-z0-9_-]+\.(js|css|svg|png)|schrift\/[\w.-]+|__host\/(bridge\.js|message|events))?$/;
  const strange = requests.filter((u) => !AVATAR.test(u) && (!u.startsWith(pageUrl) ||
    !own.test(u.slice(pageUrl.length).replace(/[?#].*$/, ''))));
  assert.deepEqual(strange, []);
  const r = await page.evaluate((avatar) => ({
    violations: window.__violations,
    pwned: window.__pwned ?? null,
    handlers: [...document.querySelectorAll('*')].filter((el) =>
      [...el.attributes].some((a) => a.name.startsWith('on'))).map((el) => el.outerHTML),
    images: [...document.images].map((i) => i.getAttribute('src'))
      .filter((s) => s !== 'icon.png' && !new RegExp(avatar).test(s)),
    bold: [...document.querySelectorAll('b')].filter((b) => b.textContent === 'b').length,
  }), AVATAR.source);
  assert.deepEqual(r, { violations: [], pwned: null, handlers: [], images: [], bold: 0 });
}
