// The accounts tab of the settings dialog: GitHub and GitLab, each either its account card or
// the two steps to connect it, and the automatic import while either is connected. Tokens
// never enter the markup: the masked field gets the snapshot's mask through its `.value`.
import { $, esc } from './dom.js';
import { t, th } from './i18n.js';
import { icon } from './icons.js';
import { call, invoke } from './channel.js';
import { state } from './state.js';
import { toast } from './toast.js';
import { GITLAB_HOST, TOKEN_PAGES } from './hosts.js';
import { group, row, switchCtl } from './controls.js';
import { avatarTile } from './avatar.js';
import { redrawSettings as renderSettings, sendQueued } from './settings_save.js';
import { filled, githubConnected, gitlabConnected } from './accounts.js';
import { openMyRepos, openOwnerImport } from './import_dialog.js';

const TOAST_LONG_MS = 6000;
const SERVICES = {
  github: {
    title: 'GitHub', field: 'gh-token', placeholder: 'ghp_…', step1: 'gh.1.t', step1d: 'gh.1.d',
    open: 'gh.oeffnen', step2d: 'gh.2.d', connect: 'github_connect', disconnect: 'github_disconnect',
    connected: 'gh.verbunden', gone: 'gh.getrennt', user: 'githubUser', page: TOKEN_PAGES.github,
    isConnected: githubConnected,
    // A token stored without a user is shown again, masked, so that it can be retried.
    prefill: (s) => (filled(s.githubToken) && !s.githubUser ? s.githubToken : ''),
    choose: () => openMyRepos(),
  },
  gitlab: {
    title: 'GitLab', field: 'gl-token', placeholder: 'glpat-…', step1: 'gl.1.t', step1d: 'gl.1.d',
    open: 'gl.oeffnen', step2d: 'gl.2.d', connect: 'gitlab_connect', disconnect: 'gitlab_disconnect',
    connected: 'gl.verbunden', gone: 'gl.getrennt', user: 'gitlabUser', page: TOKEN_PAGES.gitlab,
    isConnected: gitlabConnected,
    prefill: () => '',
    hostNote: GITLAB_HOST,
    choose: () => openOwnerImport('', { own: true, host: GITLAB_HOST }),
  },
};

const avatar = (user) =>
  avatarTile('avatar lg', String(user.login || '?').charAt(0).toUpperCase(), user.avatarUrl, { lazy: false });

function card(kind, user) {
  const svc = SERVICES[kind];
  const host = svc.hostNote ? ` · ${esc(svc.hostNote)}` : '';
  return `<div class="acc-card" data-account="${kind}">${avatar(user)}<div class="acc-who">` +
    `<div class="acc-name">${esc(user.name || user.login)}</div>` +
    `<div class="acc-sub">@${esc(user.login)}${host} · <span class="acc-ok">${icon('check')}${th('verbunden')}</span></div></div>` +
    `<button type="button" class="btn small" data-choose="${kind}">${icon('users')}<span>${th('auswaehlen')}</span></button>` +
    `<button type="button" class="btn small" data-disconnect="${kind}">${th('trennen')}</button></div>`;
}

function steps(kind) {
  const svc = SERVICES[kind];
  return `<ol class="acc-steps" data-account="${kind}">` +
    `<li><span class="acc-num">1</span><div class="acc-step"><div class="set-title">${th(svc.step1)}</div>` +
    `<div class="set-desc">${th(svc.step1d)}</div>` +
    `<button type="button" class="btn small" data-open="${kind}">${icon('external')}<span>${th(svc.open)}</span></button></div></li>` +
    `<li><span class="acc-num">2</span><div class="acc-step"><div class="set-title">${th('tok.2.t')}</div>` +
    `<div class="set-desc">${th(svc.step2d)}</div><div class="acc-token">` +
    `<input type="password" class="field" id="${svc.field}" placeholder="${esc(svc.placeholder)}"` +
    ' spellcheck="false" autocomplete="off">' +
    `<button type="button" class="icon-btn" data-paste="${kind}" title="${th('einfuegen.clip')}">${icon('clipboard')}</button>` +
    `<button type="button" class="btn primary" data-connect="${kind}">${th('verbinden')}</button>` +
    '</div></div></li></ol>';
}

function section(kind, s) {
  const svc = SERVICES[kind];
  return group(esc(svc.title), [svc.isConnected(s) ? card(kind, s[svc.user]) : steps(kind)]);
}

export function gitlabSection(s) {
  return section('gitlab', s);
}

function autoGroup(s) {
  const on = !!s.githubAutoImport;
  return group(th('acc.auto'), [
    row({ title: th('acc.auto.t'), desc: th('acc.auto.d'), control: switchCtl('autoImport', on) }),
    row({ title: th('acc.orgs.t'), desc: th('acc.orgs.d'), disabled: !on,
      control: switchCtl('orgs', !!s.githubImportOrgs) }),
    row({ title: th('acc.forks.t'), desc: th('acc.forks.d'), disabled: !on,
      control: switchCtl('forks', !!s.githubImportForks) }),
  ]);
}

export function githubPage() {
  const s = state.settings || {};
  const auto = githubConnected(s) || gitlabConnected(s) ? autoGroup(s) : '';
  return `<h2 class="set-h">${th('tab.github')}</h2><p class="set-lead">${th('acc.lead')}</p>` +
    section('github', s) + gitlabSection(s) + auto +
    `<p class="set-note small">${th('acc.hinweis')}</p>`;
}

async function connect(kind, page) {
  const svc = SERVICES[kind];
  const field = $(`#${svc.field}`, page);
  const btn = $(`[data-connect="${kind}"]`, page);
  if (!field.value.trim()) {
    field.focus();
    return;
  }
  btn.disabled = true;
  btn.innerHTML = `<span class="spinner small"></span><span>${th('pruefe')}</span>`;
  try {
    const snap = await sendQueued(svc.connect, { token: field.value });
    const login = snap && snap.settings && snap.settings[svc.user] ? snap.settings[svc.user].login : '';
    toast(t(svc.connected, { u: login }), 'success',
      { label: t('repos.auswaehlen'), run: svc.choose }, TOAST_LONG_MS);
  } catch {
    // the error toast is shown; the steps are drawn again
  }
  renderSettings();
}

function disconnect(kind) {
  const svc = SERVICES[kind];
  return sendQueued(svc.disconnect).then(() => {
    renderSettings();
    toast(t(svc.gone), 'success');
  });
}

function setImport(page) {
  const on = (k) => !!$(`[data-switch="${k}"]`, page)?.checked;
  const options = { autoImport: on('autoImport'), orgs: on('orgs'), forks: on('forks') };
  return sendQueued('set_import_options', { options }).then(() => renderSettings());
}

export function wireGithubPage(page) {
  const s = state.settings || {};
  for (const kind of Object.keys(SERVICES)) {
    const svc = SERVICES[kind];
    const field = $(`#${svc.field}`, page);
    if (field) {
      field.value = svc.prefill(s);
      field.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          connect(kind, page);
        }
      });
    }
    $(`[data-connect="${kind}"]`, page)?.addEventListener('click', () => connect(kind, page));
    $(`[data-open="${kind}"]`, page)?.addEventListener('click', () => call('open_url', { url: svc.page }));
    $(`[data-paste="${kind}"]`, page)?.addEventListener('click', () => {
      invoke('read_clipboard').then((text) => {
        if (typeof text === 'string' && text.trim() && field) field.value = text.trim();
      }, () => {});
    });
    $(`[data-choose="${kind}"]`, page)?.addEventListener('click', svc.choose);
    // Not awaited: a failure shows its toast and reaches the error hooks.
    $(`[data-disconnect="${kind}"]`, page)?.addEventListener('click', () => disconnect(kind));
  }
  for (const sw of page.querySelectorAll('[data-switch]')) {
    sw.addEventListener('change', () => setImport(page));
  }
}
