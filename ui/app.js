// The smallest page: the repository count of the snapshot, kept current by the events.
(() => {
  'use strict';
  const qel = window.qel;
  const english = (navigator.language || '').toLowerCase().startsWith('en');
  const repos = new Map();

  function draw() {
    const n = repos.size;
    const word = english ? (n === 1 ? 'repository' : 'repositories')
      : (n === 1 ? 'Repository' : 'Repositories');
    document.getElementById('count').textContent = `${n} ${word}`;
  }

  function applySnapshot(snapshot) {
    repos.clear();
    for (const r of (snapshot && snapshot.repos) || []) repos.set(r.id, r);
    draw();
  }

  function report(e) {
    const text = (e && e.stack) || String(e);
    document.getElementById('status').textContent = text;
    qel.invoke('ui_error', { message: text }).catch(() => {});
  }

  document.getElementById('wc-min').addEventListener('click', () => qel.window.minimize());
  document.getElementById('wc-max').addEventListener('click', () => qel.window.toggleMaximize());
  document.getElementById('wc-close').addEventListener('click', () => qel.window.close());

  async function init() {
    await qel.listen('snapshot', applySnapshot);
    await qel.listen('repo-updated', (r) => { repos.set(r.id, r); draw(); });
    await qel.listen('repo-removed', (id) => { repos.delete(id); draw(); });
    applySnapshot(await qel.invoke('get_snapshot'));
  }

  // The window is shown once the first drawing is on screen. A hidden window runs no animation
  // frames: there the laid-out page is as drawn as it gets until the window is shown.
  const ready = () => {
    const signal = () => qel.invoke('app_ready').catch(() => {});
    if (document.visibilityState === 'hidden') setTimeout(signal, 0);
    else requestAnimationFrame(() => requestAnimationFrame(signal));
  };
  init().then(ready, (e) => { report(e); qel.invoke('app_ready').catch(() => {}); });
})();
