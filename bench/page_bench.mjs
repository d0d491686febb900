// Benchmark of the page's list with many repositories of 10 stored versions each, in Chromium
// through the test host or in a WebKitGTK window (the same page from the same host):
//   - the first full drawing of a snapshot, and a redraw after one more "snapshot" event
//   - each keystroke of a search ("repo12"), and clearing it with the clear button
//   - 100 "repo-progress" events for one row, each drawn as its frame would (checked to patch
//     that row only and to keep its avatar node)
//   - scrolling the list down, 200 px a frame for up to 150 frames: the longest frame and those
//     over 20 ms, beside the frames of the page left alone (the reference of the same run)
// Each time includes the layout the drawing forces, and what the drawing leaves for its next
// frame is told beside it; the machine's load comes from /proc/loadavg. The window mode starts the
// program itself under a virtual display with a state file of N repositories and reports how long
// its page took to show the list and the resident memory of its web process. Needs the test host
// (QEL_TEST_HOST, else build/test), for the other engine page_webkit_bench (QEL_PAGE_WEBKIT) and
// for the window mode qel (QEL_BINARY; else each from build/bench, then build/test) built:
//   node bench/page_bench.mjs [--engine chromium|webkit] [repos [versions]]
//   node bench/page_bench.mjs --window [repos ...]
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, keepLocal, startHost } from '../tests/page/support/host.mjs';
import { stateFile, withFolder } from '../tests/page/support/frame.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const argv = process.argv.slice(2);
const flag = (name) => {
  const i = argv.indexOf(name);
  if (i < 0) return null;
  const [, value] = argv.splice(i, 2);
  return value ?? '';
};
const windowMode = argv.includes('--window') && argv.splice(argv.indexOf('--window'), 1);
const engine = flag('--engine') || 'chromium';
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// Built in the page: the snapshot's list, the measurements, and a text of their results.
async function pageBench([repos, versions]) {
  const { applySnapshot, renderPending, state } = await import('./state.js');
  while (!state.settings) await new Promise((r) => setTimeout(r, 20));
  const base = await window.qel.invoke('get_snapshot');
  const list = [];
  for (let i = 0; i < repos; i++) {
    const vs = [];
    for (let v = 0; v < versions; v++) {
      const day = String(28 - v).padStart(2, '0');
      const sha = (i * 16 + v).toString(16).padStart(7, '0');
      vs.push({ fileName: `r${i}_main_2025-02-${day}_120000_${sha}.zip`, path: `/srv/o/r${i}`, sha,
        created: `2025-02-${day}T12:00:00Z`, size: 1048576 + v });
    }
    const owner = `owner${i % 40}`;
    list.push({ id: `${owner}/repo${i}`, owner, name: `repo${i}`, host: 'github.com',
      key: `github.com:${owner}/repo${i}`, branch: null, effectiveBranch: 'main', paused: false,
      watchOnly: false, status: i % 7 === 0 ? 'outdated' : 'current', news: false, seenAt: null,
      addedAt: '2025-01-01T00:00:00Z', meta: { description: `Repository number ${i}`, language: 'C',
        stars: i, archived: false, isPrivate: false, avatarUrl: null },
      remote: { sha: null, error: null, checkedAt: '2025-03-01T00:00:00Z', commit: null },
      activity: { kind: 'idle', received: 0, total: null, speed: 0 }, versions: vs,
      localSize: vs.reduce((a, x) => a + x.size, 0), ai: null, analyzing: false,
      htmlUrl: `https://github.com/${owner}/repo${i}`, compareUrl: null });
  }
  const snap = { ...base, repos: list };
  // Sorted by name, so that the downloading row keeps its place.
  state.sort = 'name';
  document.getElementById('sort').value = 'name';
  const layout = () => document.body.offsetHeight;
  const timed = (fn) => {
    openFrame();
    const t = performance.now();
    fn();
    layout();
    return performance.now() - t;
  };
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  // What a drawing leaves for the next frame (the rows beyond the view), with its layout: the
  // time between a frame callback asked for before the drawing and one asked for after it.
  let opened = null;
  const openFrame = () => {
    opened = new Promise((r) => requestAnimationFrame(() => r(performance.now())));
  };
  const nextFrame = async () => {
    const end = await new Promise((r) => requestAnimationFrame(() => {
      layout();
      r(performance.now());
    }));
    return end - (await opened);
  };
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const copies = [structuredClone(snap), structuredClone(snap)];
  await frame();
  const first = timed(() => applySnapshot(copies[0]));
  const firstNext = await nextFrame();
  await frame();
  const again = timed(() => window.__qelDeliver('snapshot', copies[1]));
  const againNext = await nextFrame();
  await frame();

  const search = document.getElementById('search');
  const keys = [];
  const keysNext = [];
  for (const q of ['r', 're', 'rep', 'repo', 'repo1', 'repo12']) {
    keys.push(timed(() => {
      search.value = q;
      search.dispatchEvent(new Event('input', { bubbles: true }));
    }));
    keysNext.push(await nextFrame());
    await frame();
  }
  const shownWhileSearching = document.querySelectorAll('#list .row').length;
  const clear = timed(() => document.getElementById('search-clear').click());
  const clearNext = await nextFrame();
  await frame();

  const row = document.querySelector('#list .row');
  const target = row.dataset.id;
  const avatar = row.firstElementChild;
  const touched = new Set();
  // An owner image that fails to load is taken out of its avatar meanwhile: not a drawing.
  const watch = new MutationObserver((ms) => ms.filter((m) => !m.target.classList?.contains('avatar'))
    .forEach((m) => touched.add(m.target.closest('.row')?.dataset.id ?? 'list')));
  watch.observe(document.getElementById('list'), { subtree: true, childList: true, attributes: true, characterData: true });
  const progress = [];
  for (let i = 1; i <= 100; i++) {
    progress.push(timed(() => {
      window.__qelDeliver('repo-progress', { id: target, activity: { kind: 'downloading', received: i * 1000, total: 100000, speed: 5000 } });
      renderPending();  // the frame's coalesced drawing, run at once
    }));
  }
  await new Promise((r) => setTimeout(r, 0));
  watch.disconnect();
  const sameAvatar = row.isConnected && row.firstElementChild === avatar;

  // Scrolling: one step a frame, the time between frames measured; the reference is the time
  // between frames of the page left alone.
  const content = document.getElementById('content');
  const idle = [];
  let last = await frame();
  for (let i = 0; i < 30; i++) {
    const now = await frame();
    idle.push(now - last);
    last = now;
  }
  const gaps = [];
  last = await frame();
  const end = content.scrollHeight - content.clientHeight;
  while (content.scrollTop < end - 1 && gaps.length < 150) {
    content.scrollTop = Math.min(end, content.scrollTop + 200);
    const now = await frame();
    gaps.push(now - last);
    last = now;
  }
  await frame();
  return JSON.stringify({ rows: document.querySelectorAll('#list .row').length, held: state.repos.size,
    first, firstNext, again, againNext, keys, keyMax: Math.max(...keys), keysNext: Math.max(...keysNext),
    shownWhileSearching, clear, clearNext,
    progressMedian: median(progress), progressMax: Math.max(...progress),
    sameAvatar, touched: [...touched],
    idleMedian: median(idle), idleMax: Math.max(...idle),
    scrollFrames: gaps.length, scrollMedian: median(gaps), scrollMax: Math.max(...gaps),
    scrollOver20: gaps.filter((g) => g > 20).length, scrollHeight: content.scrollHeight,
    engine: navigator.userAgent });
}

const state = stateFile({ settings: withFolder({ keepVersions: 10, autoCheck: false }) });

async function inChromium(args) {
  const host = await startHost({ state });
  const browser = await launchBrowser();
  try {
    const ctx = await browser.newContext({ locale: 'de-DE', viewport: { width: 1120, height: 760 } });
    await keepLocal(ctx);
    const page = await ctx.newPage();
    await page.goto(host.url);
    return JSON.parse(await page.evaluate(pageBench, args));
  } finally {
    await browser.close();
    await host.stop();
  }
}

function run(cmd, args, opts = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });
    let out = '';
    let err = '';
    child.stdout.on('data', (c) => { out += c; });
    child.stderr.on('data', (c) => { err += c; });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve(out) : reject(new Error(`${cmd} ended with ${code}: ${err.slice(-2000)}`))));
  });
}

function builtFile(name, env) {
  const found = [process.env[env], path.join(root, 'build/bench', name), path.join(root, 'build/test', name)]
    .filter(Boolean).find((p) => existsSync(p));
  if (!found) throw new Error(`${name} not found (set ${env})`);
  return found;
}

async function inWebKit(args) {
  const host = await startHost({ state });
  const dir = mkdtempSync(path.join(tmpdir(), 'qel-page-bench-'));
  try {
    const script = path.join(dir, 'bench.js');
    writeFileSync(script, `return await (${pageBench.toString()})(${JSON.stringify(args)});`);
    // A virtual display that another one started at the same moment took is tried again.
    for (let attempt = 1; ; attempt++) {
      try {
        const out = await run('xvfb-run', ['-a', '-s', '-screen 0 1400x900x24',
          builtFile('page_webkit_bench', 'QEL_PAGE_WEBKIT'), host.url, script],
        { env: { ...process.env, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' } });
        return JSON.parse(out.trim().split('\n').pop());
      } catch (e) {
        if (attempt >= 3 || !/cannot open display|Authorization required/i.test(e.message)) throw e;
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await host.stop();
  }
}

function report(r, repos, versions) {
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`${engine}: ${r.engine}`);
  console.log(`load before/after: ${r.loadBefore} / ${r.loadAfter}`);
  console.log(`repositories ${r.held} of ${versions} versions each; rows in the page ${r.rows}`);
  console.log('each with, after "+", what it leaves for its next frame (rows beyond the view)');
  console.log(`first full drawing:             ${ms(r.first)} + ${ms(r.firstNext)}`);
  console.log(`redraw after one "snapshot":     ${ms(r.again)} + ${ms(r.againNext)}`);
  console.log(`search keystrokes:               ${r.keys.map((k) => k.toFixed(1)).join(', ')} ms (max ${ms(r.keyMax)} + at most ${ms(r.keysNext)}; rows then ${r.shownWhileSearching})`);
  console.log(`clearing the search:             ${ms(r.clear)} + ${ms(r.clearNext)}`);
  console.log(`frame with a "repo-progress":     median ${r.progressMedian.toFixed(2)} ms, max ${ms(r.progressMax)}`);
  console.log(`scrolling ${r.scrollHeight} px in ${r.scrollFrames} frames: median ${ms(r.scrollMedian)}, longest ${ms(r.scrollMax)}, ${r.scrollOver20} over 20 ms`);
  console.log(`  frames of the page left alone: median ${ms(r.idleMedian)}, longest ${ms(r.idleMax)}`);
  console.log(`avatar node kept: ${r.sameAvatar}; rows touched by progress: ${r.touched.join(', ')}`);
  if (repos !== r.held) console.log(`WARNING: ${r.held} repositories held, ${repos} sent`);
}

// --- the program's own window: time to the drawn list and the web process's memory.

function descendants(pid) {
  const kids = new Map();
  for (const p of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(p));
    } catch { /* gone */ }
  }
  const out = [];
  const walk = (p) => (kids.get(p) || []).forEach((k) => { out.push(k); walk(k); });
  walk(pid);
  return out;
}

const comm = (pid) => { try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; } };
const rssMiB = (pid) => {
  try {
    const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/);
    return m ? Number(m[1]) / 1024 : 0;
  } catch { return 0; }
};

async function inWindow(repos) {
  const dir = mkdtempSync(path.join(tmpdir(), 'qel-window-bench-'));
  const app = path.join(dir, 'app');
  const backups = path.join(dir, 'backups');
  mkdirSync(path.join(app, 'Qel-Daten'), { recursive: true });
  writeFileSync(path.join(app, 'qel'), readFileSync(builtFile('qel', 'QEL_BINARY')), { mode: 0o755 });
  const list = [];
  for (let i = 0; i < repos; i++) {
    const owner = `owner${i % 40}`;
    const folder = path.join(backups, 'github.com', owner, `repo${i}`);
    mkdirSync(folder, { recursive: true });
    for (let v = 0; v < 10; v++) {
      const sha = (i * 16 + v).toString(16).padStart(7, '0');
      writeFileSync(path.join(folder, `repo${i}_main_2025-02-${String(28 - v).padStart(2, '0')}_120000_${sha}.zip`),
        'PK\u0005\u0006'.padEnd(22, '\0'));
    }
    list.push({ id: `${owner}/repo${i}`, owner, name: `repo${i}`, addedAt: '2025-01-01T00:00:00Z',
      meta: { description: `Repository number ${i}`, language: 'C', stars: i } });
  }
  writeFileSync(path.join(app, 'Qel-Daten', 'config.json'), JSON.stringify({ version: 1,
    settings: { backupDir: backups, keepVersions: 10, autoCheck: false, checkOnStartup: false, trayHintShown: true },
    repos: list }));
  const inner = path.join(dir, 'inner.sh');
  // Under the virtual display: the program starts; once its page probe reports the list in the
  // window's width, the web process's memory is read a second later, and the program is ended.
  writeFileSync(inner, `#!/bin/sh
start=$(date +%s%N)
QEL_TRACE_PAGE=1 GDK_BACKEND=x11 NO_AT_BRIDGE=1 "${app}/qel" --lang de >"${dir}/qel.out" 2>"${dir}/qel.log" &
echo "pid $!"
while ! grep -q '^qel: page probe .*"width":1120,' "${dir}/qel.log"; do sleep 0.02; done
echo "shown $(( ($(date +%s%N) - start) / 1000000 ))"
sleep 1.5
echo "measure"
read -r _
kill $!
wait
`, { mode: 0o755 });
  try {
    return await new Promise((resolve, reject) => {
      const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1400x900x24', 'dbus-run-session', '--', inner],
        { stdio: ['pipe', 'pipe', 'ignore'] });
      let out = '';
      const got = {};
      child.stdout.setEncoding('utf8');
      child.stdout.on('data', (c) => {
        out += c;
        for (const line of out.split('\n').slice(0, -1)) {
          const [k, v] = line.split(' ');
          if (k === 'pid') got.pid = Number(v);
          if (k === 'shown') got.shown = Number(v);
          if (k === 'measure' && !got.rss) {
            const procs = [got.pid, ...descendants(got.pid)];
            got.rss = Object.fromEntries(procs.map((p) => [`${comm(p)} ${p}`, rssMiB(p)]));
            got.web = procs.filter((p) => /^WebKitWebProc/.test(comm(p))).reduce((a, p) => a + rssMiB(p), 0);
            child.stdin.end('\n');
          }
        }
        out = out.slice(out.lastIndexOf('\n') + 1);
      });
      child.on('exit', () => (got.rss ? resolve(got) : reject(new Error(`no measurement: ${readFileSync(path.join(dir, 'qel.log'), 'utf8').slice(-1500)}`))));
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

if (windowMode) {
  const counts = argv.length ? argv.map(Number) : [20, 1000];
  for (const n of counts) {
    const loadBefore = load();
    const r = await inWindow(n);
    console.log(`window, ${n} repositories x 10 versions (load ${loadBefore} / ${load()}): list shown after ${r.shown} ms; ` +
      `web process RSS ${r.web.toFixed(0)} MiB; ${Object.entries(r.rss).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ')} MiB`);
  }
} else {
  const repos = Number(argv[0] || 1000);
  const versions = Number(argv[1] || 10);
  const loadBefore = load();
  const args = [repos, versions];
  const r = engine === 'webkit' ? await inWebKit(args) : await inChromium(args);
  report({ ...r, loadBefore, loadAfter: load() }, repos, versions);
}
