// The page's script interface (src/shell/page_bridge.js) in a bare script context: what it
// sends for each call, how answers and failures come back, how events reach the listeners and
// how drag regions drive the window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const source = readFileSync(
  fileURLToPath(new URL('../../src/shell/page_bridge.js', import.meta.url)), 'utf8');

// A context that looks enough like a page: `window` is the global, `document` takes listeners.
function load({ answer = () => ({ ok: true, value: null }), transport = true } = {}) {
  const sent = [];
  const listeners = {};
  const timers = [];
  class Element {
    constructor(attrs = []) { this.attrs = new Set(attrs); }
    hasAttribute(name) { return this.attrs.has(name); }
  }
  const ctx = {
    Element,
    Promise,
    JSON,
    setTimeout: (fn) => { timers.push(fn); },
    document: { addEventListener: (type, fn) => { listeners[type] = fn; } },
  };
  ctx.window = ctx;
  if (transport) {
    ctx.__qelTransport = {
      send: (text) => {
        const message = JSON.parse(text);
        sent.push(message);
        const a = answer(message);
        return a instanceof Promise ? a : Promise.resolve(JSON.stringify(a));
      },
    };
  }
  vm.createContext(ctx);
  vm.runInContext(source, ctx);
  return { ctx, sent, listeners, timers, Element };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

test('reports itself ready once and only once per document', async () => {
  const { ctx, sent } = load();
  await settle();
  assert.deepEqual(sent, [{ kind: 'ready' }]);
  vm.runInContext(source, ctx);  // a second injection changes nothing
  await settle();
  assert.equal(sent.length, 1);
});

test('invoke sends the command and its arguments and gives back the answer', async () => {
  const { ctx, sent } = load({
    answer: (m) => (m.kind === 'invoke' && m.cmd === 'get_snapshot'
      ? { ok: true, value: { repos: [1, 2] } } : { ok: true, value: null }),
  });
  const snapshot = await ctx.qel.invoke('get_snapshot');
  assert.deepEqual(JSON.parse(JSON.stringify(snapshot)), { repos: [1, 2] });
  await ctx.qel.invoke('mark_seen', { id: null });
  assert.deepEqual(sent.slice(1), [
    { kind: 'invoke', cmd: 'get_snapshot', args: {} },
    { kind: 'invoke', cmd: 'mark_seen', args: { id: null } },
  ]);
});

test('a failing command rejects with its text alone', async () => {
  const { ctx } = load({
    answer: (m) => (m.kind === 'invoke' ? { ok: false, error: 'Kein Backup-Ordner festgelegt.' }
      : { ok: true, value: null }),
  });
  await assert.rejects(ctx.qel.invoke('open_backup_dir'),
    (e) => e === 'Kein Backup-Ordner festgelegt.');
});

test('a broken channel rejects with a text, never leaves the promise hanging', async () => {
  const { ctx } = load({
    answer: (m) => (m.kind === 'invoke' ? Promise.reject(new Error('closed')) : { ok: true }),
  });
  await assert.rejects(ctx.qel.invoke('get_logs'), (e) => e === 'closed');
  const none = load({ transport: false });
  await assert.rejects(none.ctx.qel.invoke('get_logs'),
    (e) => e === 'no connection to the program');
});

test('events reach every listener with the payload alone until they stop listening', async () => {
  const { ctx, timers } = load();
  const got = [];
  const stopA = await ctx.qel.listen('repo-updated', (p) => got.push(['a', p]));
  await ctx.qel.listen('repo-updated', () => { throw new Error('handler fault'); });
  await ctx.qel.listen('repo-updated', (p) => got.push(['c', p]));
  ctx.__qelDeliver('repo-updated', { id: 'x/y' });
  ctx.__qelDeliver('snapshot', { repos: [] });  // nobody listens: dropped
  assert.deepEqual(JSON.parse(JSON.stringify(got)), [['a', { id: 'x/y' }], ['c', { id: 'x/y' }]]);
  assert.equal(timers.length, 1);  // the fault is rethrown later, as an uncaught page error
  assert.throws(timers[0], /handler fault/);
  stopA();
  ctx.__qelDeliver('repo-updated', 'second');
  assert.deepEqual(got.slice(2), [['c', 'second']]);
  await assert.rejects(ctx.qel.listen('x'), (e) => typeof e === 'string');
});

test('the six window operations', async () => {
  const { ctx, sent } = load({
    answer: (m) => ({ ok: true, value: m.op === 'isMaximized' ? true : null }),
  });
  await ctx.qel.window.minimize();
  await ctx.qel.window.toggleMaximize();
  await ctx.qel.window.close();
  assert.equal(await ctx.qel.window.isMaximized(), true);
  await ctx.qel.window.startDragging();
  assert.deepEqual(sent.slice(1).map((m) => m.op),
    ['minimize', 'toggleMaximize', 'close', 'isMaximized', 'startDragging']);
  assert.ok(sent.slice(1).every((m) => m.kind === 'window'));
  const sizes = [];
  await ctx.qel.window.onResized((s) => sizes.push(s.width));
  ctx.__qelDeliver('qel://window-resized', { width: 900, height: 600 });
  assert.deepEqual(sizes, [900]);
});

test('a press on a drag region moves the window, a double press maximises', async () => {
  const { sent, listeners, Element } = load();
  const press = (target, extra = {}) => {
    let prevented = false;
    const preventDefault = () => { prevented = true; };
    listeners.mousedown({ button: 0, detail: 1, target, preventDefault, ...extra });
    return prevented;
  };
  const region = new Element(['data-qel-drag-region']);
  assert.equal(press(region), true);
  press(region, { detail: 2 });
  press(region, { button: 2 });
  press(new Element([]));  // a child without the attribute of its own
  press({ hasAttribute: () => true });  // not an element
  await settle();
  assert.deepEqual(sent.slice(1).map((m) => m.op), ['startDragging', 'toggleMaximize']);
});
