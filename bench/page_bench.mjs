// Benchmark of the page's list in Chromium: 1,000 repositories of 10 stored versions each. It
// times the first full drawing of a snapshot, a redraw after one more "snapshot" event, and 100
// "repo-progress" events for one row (each drawn, and checked to patch that row only and keep its
// avatar node). Each time includes the layout the drawing forces. Needs the test host built:
//   node bench/page_bench.mjs [repos [versions]]
import { openFrame, stateFile, withFolder } from '../tests/page/support/frame.mjs';

const repos = Number(process.argv[2] || 1000);
const versions = Number(process.argv[3] || 10);

function snapshotOf(base) {
  const list = [];
  for (let i = 0; i < repos; i++) {
    const vs = [];
    for (let v = 0; v < versions; v++) {
      const day = String(28 - v).padStart(2, '0');
      vs.push({ fileName: `r${i}_main_2025-02-${day}_120000_${(i * 16 + v).toString(16).padStart(7, '0')}.zip`,
        path: `/srv/o/r${i}`, sha: (i * 16 + v).toString(16).padStart(7, '0'),
        created: `2025-02-${day}T12:00:00Z`, size: 1048576 + v });
    }
    list.push({ id: `owner${i % 40}/repo${i}`, owner: `owner${i % 40}`, name: `repo${i}`, host: 'github.com',
      key: `github.com:owner${i % 40}/repo${i}`, branch: null, effectiveBranch: 'main', paused: false,
      watchOnly: false, status: i % 7 === 0 ? 'outdated' : 'current', news: false, seenAt: null,
      addedAt: '2025-01-01T00:00:00Z', meta: { description: `Repository number ${i}`, language: 'C',
        stars: i, archived: false, isPrivate: false, avatarUrl: null },
      remote: { sha: null, error: null, checkedAt: '2025-03-01T00:00:00Z', commit: null },
      activity: { kind: 'idle', received: 0, total: null, speed: 0 }, versions: vs,
      localSize: vs.reduce((a, v) => a + v.size, 0), ai: null, analyzing: false,
      htmlUrl: `https://github.com/owner${i % 40}/repo${i}`, compareUrl: null });
  }
  return { ...base, repos: list };
}

// Sorted by name, so that the downloading row keeps its place.
const f = await openFrame({
  state: stateFile({ settings: withFolder({ keepVersions: 10 }) }),
  prepare: (page) => page.addInitScript(() => window.localStorage.setItem('zq.sort', 'name')),
});
try {
  const base = await f.page.evaluate(() => window.qel.invoke('get_snapshot'));
  const snap = snapshotOf(base);
  const r = await f.page.evaluate(async ([s, target]) => {
    const { applySnapshot, renderPending, state } = await import('./state.js');
    const layout = () => document.body.offsetHeight;
    const t0 = performance.now();
    applySnapshot(structuredClone(s));
    layout();
    const first = performance.now() - t0;
    const t1 = performance.now();
    window.__qelDeliver('snapshot', structuredClone(s));
    layout();
    const again = performance.now() - t1;
    const row = document.querySelector(`[data-id="${target}"]`);
    const avatar = row.firstElementChild;
    const touched = new Set();
    new MutationObserver((ms) => ms.forEach((m) => touched.add(m.target.closest('.row')?.dataset.id ?? 'list')))
      .observe(document.getElementById('list'), { subtree: true, childList: true, attributes: true, characterData: true });
    const times = [];
    for (let i = 1; i <= 100; i++) {
      const t = performance.now();
      window.__qelDeliver('repo-progress', { id: target, activity: { kind: 'downloading', received: i * 1000, total: 100000, speed: 5000 } });
      renderPending();  // the frame's coalesced drawing, run at once
      layout();
      times.push(performance.now() - t);
    }
    await new Promise((res) => setTimeout(res, 0));
    times.sort((a, b) => a - b);
    return { rows: document.querySelectorAll('#list .row').length, first, again,
      progressTotal: times.reduce((a, b) => a + b, 0), progressMedian: times[50],
      sameAvatar: row.isConnected && row.firstElementChild === avatar, touched: [...touched], held: state.repos.size };
  }, [snap, 'owner1/repo1']);
  console.log(`rows ${r.rows} (${r.held} held), ${versions} versions each`);
  console.log(`first full drawing:            ${r.first.toFixed(1)} ms`);
  console.log(`redraw after one "snapshot":    ${r.again.toFixed(1)} ms`);
  console.log(`100 "repo-progress", one row:   ${r.progressTotal.toFixed(1)} ms in all, median ${r.progressMedian.toFixed(2)} ms`);
  console.log(`avatar node kept: ${r.sameAvatar}; rows touched: ${r.touched.join(', ')}`);
} finally {
  await f.close();
}
