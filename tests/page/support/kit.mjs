// The page's test kit in one call: the test host with the real engine over the loopback peers
// (git server, archive host, GitHub and GitLab fakes), Chromium with the page ready, every event
// of the engine recorded in the page, and helpers to seed the peers and script the desktop.
//
//   const story = await openStory();
//   await story.seed.commit('ana', 'tool', { 'README.md': '# tool' });
//   await story.dialog.pick(story.paths.backups);
//   await story.invoke('choose_backup_dir');
//   await story.invoke('add_repos', { input: 'https://github.com/ana/tool' });
//   await story.waitForEvent('repo-updated', (view) => view.versions.length === 1);
//   await story.close();
//
// The routes behind these helpers are listed in tests/host/host_kit.h.
import { openReadyPage } from './host.mjs';

// Every event the engine sends to the page.
export const EVENTS = ['snapshot', 'repo-updated', 'repo-removed', 'repo-progress', 'run-state',
  'next-check', 'run-finished', 'log', 'toast'];

// Options: `backupDir` starts with the kit's backups folder set as the backup folder; `state`
// a state file text; `args` start arguments of the program (--lang, --theme, --hidden).
export async function openStory({ backupDir = false, state, args = [] } = {}) {
  const opened = await openReadyPage({
    args: [...args, ...(backupDir ? ['--backup-dir'] : [])], state,
  });
  const { host, page } = opened;

  const call = async (method, route, body) => {
    const r = await fetch(host.hostUrl(route), {
      method, body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    if (!r.ok) throw new Error(`${route}: ${r.status} ${text}`);
    return text ? JSON.parse(text) : null;
  };
  const post = (route, body = {}) => call('POST', route, body);

  await page.evaluate((names) => {
    window.__seen = [];
    for (const name of names) {
      window.qel.listen(name, (payload) => window.__seen.push({ name, payload }));
    }
  }, EVENTS);

  const story = {
    ...opened,
    paths: await call('GET', 'paths'),

    // A command of the page's script interface; resolves with its answer.
    invoke: (cmd, args) => page.evaluate(([c, a]) => window.qel.invoke(c, a), [cmd, args]),
    // The rejection text of a command that is expected to fail.
    rejection: (cmd, args) => page.evaluate(
      ([c, a]) => window.qel.invoke(c, a).then(
        (v) => { throw new Error(`${c} answered ${JSON.stringify(v)}`); }, (e) => e),
      [cmd, args]),

    // The payloads of the events of that name the page has received so far, in order.
    events: (name) => page.evaluate(
      (n) => window.__seen.filter((e) => e.name === n).map((e) => e.payload), name),
    // Resolves with the first payload of that name that `match` accepts (one received before
    // counts too), waiting for further events as long as none does.
    async waitForEvent(name, match = () => true) {
      for (;;) {
        const seen = await story.events(name);
        const hit = seen.find((p) => match(p));
        if (hit !== undefined) return hit;
        await page.waitForFunction(
          ([n, count]) => window.__seen.filter((e) => e.name === n).length > count,
          [name, seen.length]);
      }
    },

    // Waits until no background task of the engine runs (checks, runs, adding).
    settle: () => post('settle'),

    seed: {
      commit: (owner, name, files, { branch = 'main', message = 'change' } = {}) =>
        post('git/commit', { owner, name, branch, files, message }).then((r) => r.sha),
      branch: (owner, name, branch, from) => post('git/branch', { owner, name, branch, from }),
      head: (owner, name, branch) => post('git/head', { owner, name, branch }),
      githubRepo: (owner, name, fields = {}) => post('github/repo', { owner, name, fields }),
      githubCommit: (owner, name, sha, commit) =>
        post('github/commit', { owner, name, sha, commit }),
      githubToken: (token, login, orgs = []) => post('github/token', { token, login, orgs }),
      githubRateLimit: (remaining, reset, status = 403) =>
        post('github/rate-limit', { remaining, reset, status }),
      gitlabUser: (username, fields = {}) => post('gitlab/user', { username, fields }),
      gitlabToken: (token, username, readApi = true) =>
        post('gitlab/token', { token, username, readApi }),
      gitlabGroup: (path) => post('gitlab/group', { path }),
      gitlabProject: (path, fields = {}) => post('gitlab/project', { path, fields }),
      gitlabMember: (project, username) => post('gitlab/member', { project, username }),
      gitlabCommit: (project, sha, fields) => post('gitlab/commit', { project, sha, fields }),
      gitlabRateLimited: (on) => post('gitlab/rate-limited', { on }),
      // Requests of `peer` ("git", "archives", "github", "gitlab") whose path holds `path`
      // are answered with `status` (`times` times, or always).
      fail: (peer, path, status, { body = '', times } = {}) =>
        post('fail', { peer, path, status, body, times }),
      clearFailures: (peer) => post('fail/clear', { peer }),
    },

    clock: {
      set: (now) => post('clock', { now }).then((r) => r.now),
      advance: (seconds) => post('clock', { advanceSeconds: seconds }).then((r) => r.now),
    },

    // The answer of the next dialog.
    dialog: {
      pick: (path) => post('dialog', { pick: path }),
      cancel: () => post('dialog', { cancel: true }),
      fail: (text) => post('dialog', { error: text }),
      neverAnswer: () => post('dialog', { never: true }),
    },
    opener: { failWith: (text) => post('opener', { failure: text }) },
    clipboard: {
      set: (text) => post('clipboard', { text }),
      failWrites: (cause) => post('clipboard', { writeFailure: cause }),
    },
  };
  return story;
}
