// The content security policy of the page, as the program sends it, enforced by Chromium:
// only the program's own scripts and style sheets, inline style attributes allowed, no
// connection or script of another origin, no inline script or style element.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';
import { openReadyPage, stateWith } from './support/host.mjs';

// Another origin on loopback: it counts what it is asked for and would serve anything.
function startForeignServer() {
  const seen = [];
  const server = createServer((req, res) => {
    seen.push(req.url);
    const types = { '/x.js': 'text/javascript', '/x.css': 'text/css' };
    res.writeHead(200, {
      'Content-Type': types[req.url] || 'application/json',
      'Access-Control-Allow-Origin': '*',
    });
    res.end(req.url === '/x.js' ? 'window.foreignRan = true;' : '{}');
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      origin: `http://127.0.0.1:${server.address().port}`,
      seen,
      close: () => new Promise((r) => server.close(r)),
    }));
  });
}

function parsePolicy(text) {
  const map = {};
  for (const part of text.split(';')) {
    const [name, ...sources] = part.trim().split(/\s+/);
    if (name) map[name] = sources;
  }
  return map;
}

describe('content security policy', () => {
  let opened;
  let host;
  let foreign;
  let page;

  before(async () => {
    foreign = await startForeignServer();
    opened = await openReadyPage({ state: stateWith(1) });
    ({ host, page } = opened);
  });

  after(async () => {
    await opened?.close();
    await foreign?.close();
  });

  // Runs `action` in the page; resolves with the directive of the first violation after it.
  // The listener is in place before the action runs: evaluations run in the order sent.
  async function violation(action, arg) {
    const seen = page.evaluate(() => new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation',
        (e) => resolve(e.effectiveDirective), { once: true });
    }));
    const result = await page.evaluate(action, arg);
    return { directive: await seen, result };
  }

  test('HTML answers carry the policy, other files none', async () => {
    const html = await fetch(host.url);
    const policy = parsePolicy(html.headers.get('content-security-policy') || '');
    assert.deepEqual(policy, {
      'default-src': ["'self'"],
      'style-src': ["'self'"],
      'style-src-attr': ["'unsafe-inline'"],
      'img-src': ["'self'", 'data:', 'https:'],
      'script-src': ["'self'"],
      'connect-src': ["'self'"],
      'base-uri': ["'none'"],
      'form-action': ["'none'"],
      'object-src': ["'none'"],
    });
    const script = await fetch(new URL('app.js', host.url));
    assert.equal(script.status, 200);
    assert.equal(script.headers.get('content-security-policy'), null);
  });

  test('the page runs with its own files and its inline style attributes', async () => {
    // The page's own style sheet and fonts apply.
    assert.equal(await page.isVisible('#onboarding'), true);
    assert.equal(await page.$eval('.ob-title', (e) => getComputedStyle(e).fontSize), '26px');
    assert.ok(await page.evaluate(() => document.fonts.check('600 17px Jost')));
    // Style attributes work, through markup and through setAttribute.
    const colours = await page.evaluate(() => {
      const box = document.createElement('div');
      box.innerHTML = '<span style="color: rgb(1, 2, 3)">a</span>';
      document.body.append(box);
      const b = document.createElement('b');
      b.setAttribute('style', 'color: rgb(4, 5, 6)');
      document.body.append(b);
      return [getComputedStyle(box.firstChild).color, getComputedStyle(b).color];
    });
    assert.deepEqual(colours, ['rgb(1, 2, 3)', 'rgb(4, 5, 6)']);
  });

  test('a script of another origin does not load', async () => {
    const v = await violation((src) => {
      const s = document.createElement('script');
      s.src = src;
      document.head.append(s);
    }, `${foreign.origin}/x.js`);
    assert.equal(v.directive, 'script-src-elem');
    assert.equal(await page.evaluate(() => window.foreignRan), undefined);
    assert.deepEqual(foreign.seen, []);
  });

  test('a request to another origin is blocked', async () => {
    const v = await violation((url) => fetch(url).then(() => 'answered', (e) => e.name),
      `${foreign.origin}/data`);
    assert.equal(v.directive, 'connect-src');
    assert.equal(v.result, 'TypeError');
    assert.deepEqual(foreign.seen, []);
  });

  test('inline scripts and style elements are blocked', async () => {
    const s = await violation(() => {
      const el = document.createElement('script');
      el.textContent = 'window.inlineRan = true;';
      document.body.append(el);
    });
    assert.equal(s.directive, 'script-src-elem');
    assert.equal(await page.evaluate(() => window.inlineRan), undefined);

    const st = await violation(() => {
      const el = document.createElement('style');
      el.textContent = '.ob-title { color: rgb(7, 8, 9) }';
      document.head.append(el);
    });
    assert.equal(st.directive, 'style-src-elem');
    assert.notEqual(await page.$eval('.ob-title', (e) => getComputedStyle(e).color),
      'rgb(7, 8, 9)');

    const link = await violation((href) => {
      const el = document.createElement('link');
      el.rel = 'stylesheet';
      el.href = href;
      document.head.append(el);
    }, `${foreign.origin}/x.css`);
    assert.equal(link.directive, 'style-src-elem');
    assert.deepEqual(foreign.seen, []);
  });

  test('images from data URLs load', async () => {
    const width = await page.evaluate(() => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(img.naturalWidth);
      img.onerror = () => resolve(-1);
      img.src = 'data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw==';
    }));
    assert.equal(width, 1);
  });
});
