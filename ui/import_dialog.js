// The account import dialog: the repositories of the user's own GitHub or GitLab account, or of
// any owner on GitHub or a GitLab host, to filter, tick and add. Repositories already kept
// without a fixed branch are ticked and disabled. Every value of the list is a server's text
// and goes into the markup escaped.
import { $, $$, esc } from './dom.js';
import { fmt, t, th } from './i18n.js';
import { icon } from './icons.js';
import { call } from './channel.js';
import { state } from './state.js';
import { modal } from './modal.js';
import { toast } from './toast.js';
import { GITHUB_HOST, GITLAB_HOST, forgeName, isGitHub } from './hosts.js';
import { avatarHtml, avatarTile } from './avatar.js';
import { githubConnected, gitlabConnected } from './accounts.js';
import { actions, dialogs } from './registry.js';

export function repoKey(repo, owner) {
  return repo.fullName ? repo.fullName : `${owner}/${repo.name}`;
}

// The lower-cased "host:owner/name" of every repository kept without a fixed branch.
function presentKeys() {
  const keys = new Set();
  for (const r of state.repos.values()) {
    if (!r.branch && r.key) keys.add(String(r.key).toLowerCase());
  }
  return keys;
}

// The repositories that pass the dialog's filters, in the order received.
export function shownRepos(d) {
  return d.list.filter((r) => {
    if (d.hideForks && r.fork) return false;
    if (d.hideArchived && r.archived) return false;
    if (!d.filter) return true;
    return `${repoKey(r, d.owner)} ${r.description || ''}`.toLowerCase().includes(d.filter);
  });
}

function avatarMarkup(d) {
  if (d.own && d.account && d.account.avatarUrl) return avatarTile('avatar', '', d.account.avatarUrl, { lazy: false });
  // In own-account mode there is no owner to show: an empty tile.
  if (isGitHub(d.host)) return d.own ? avatarTile('avatar', '', '') : avatarHtml(d.owner);
  return avatarTile('avatar gl', String(d.owner).charAt(0).toUpperCase(), '');
}

function titleMarkup(d) {
  if (d.own) return th(isGitHub(d.host) ? 'imp.meine' : 'imp.meine.gl');
  const forge = isGitHub(d.host) ? '' : ` <span class="muted">(${esc(forgeName(d.host))})</span>`;
  return th('imp.von', { o: d.owner }) + forge;
}

function dialogMarkup(d) {
  const both = d.own && d.both
    ? `<div class="segmented imp-service">${[GITHUB_HOST, GITLAB_HOST].map((h) =>
      `<button type="button" data-service="${esc(h)}"${h === d.host ? ' class="active"' : ''}>` +
      `${esc(forgeName(h))}</button>`).join('')}</div>` : '';
  const text = d.own ? th('imp.mine.text', { u: d.me }) : th('imp.text');
  const orgs = d.own
    ? `<label class="check"><input type="checkbox" data-opt="orgs"><span>${th('imp.orgs')}</span></label>` : '';
  return `<div class="modal-head">${avatarMarkup(d)}<h2>${titleMarkup(d)}</h2>${both}` +
    `<span class="spacer"></span><button type="button" class="icon-btn" data-close title="${th('schliessen')}">${icon('x')}</button></div>` +
    `<div class="modal-body"><p class="imp-text">${text}</p><div class="imp-tools">` +
    `<input type="text" class="field imp-filter" placeholder="${th('imp.filter')}" spellcheck="false" autocomplete="off">` +
    `${orgs}<label class="check"><input type="checkbox" data-opt="forks" checked><span>${th('imp.forks')}</span></label>` +
    `<label class="check"><input type="checkbox" data-opt="archived"><span>${th('imp.arch')}</span></label>` +
    `<button type="button" class="btn small" data-select-all>${th('imp.alle')}</button></div>` +
    '<div class="imp-body"></div></div>' +
    '<div class="modal-foot"><span class="imp-count"></span><span class="spacer"></span>' +
    `<button type="button" class="btn" data-close>${th('abbrechen')}</button>` +
    `<button type="button" class="btn primary" data-add disabled>${th('hinzufuegen')}</button></div>`;
}

function rowMarkup(d, repo, present) {
  const key = repoKey(repo, d.owner);
  const cut = key.lastIndexOf('/');
  const name = key.slice(cut + 1);
  const ownerPath = cut >= 0 ? key.slice(0, cut) : '';
  const prefix = d.own && ownerPath.toLowerCase() !== d.me.toLowerCase()
    ? `<span class="muted">${esc(ownerPath)} /</span> ` : '';
  const chips = [
    repo.private ? `<span class="chip">${icon('lock')}${th('chip.privat')}</span>` : '',
    repo.fork ? `<span class="chip">${th('chip.fork')}</span>` : '',
    repo.archived ? `<span class="chip warn">${th('chip.arch')}</span>` : '',
    present ? `<span class="chip outline">${th('imp.schon')}</span>` : '',
  ].join('');
  const ticked = present || d.selection.includes(key);
  const lang = repo.language ? `${esc(repo.language)} · ` : '';
  return `<label class="imp-row${present ? ' present' : ''}">` +
    `<input type="checkbox" data-key="${esc(key)}"${ticked ? ' checked' : ''}${present ? ' disabled' : ''}>` +
    `<div class="imp-main"><div class="imp-name">${prefix}<span>${esc(name)}</span>${chips}</div>` +
    `<div class="imp-desc">${esc(repo.description || '')}</div></div>` +
    `<div class="imp-meta">${lang}${icon('star')}${esc(fmt.nf0.format(Number(repo.stars) || 0))}</div></label>`;
}

function renderFoot(d) {
  const el = d.opening.el;
  const add = $('[data-add]', el);
  const n = d.selection.length;
  add.disabled = n === 0;
  add.textContent = n ? t('imp.add.n', { n }) : t('hinzufuegen');
  let count = '';
  if (d.list) {
    count = t('imp.count', { n: d.list.length });
    const priv = d.list.filter((r) => r.private).length;
    if (d.own && priv > 0) count += t('imp.priv', { p: priv });
  }
  $('.imp-count', el).textContent = count;
}

function renderBody(d) {
  const body = $('.imp-body', d.opening.el);
  if (d.error !== null) {
    body.innerHTML = `<div class="imp-note">${icon('alertCircle')}<span>${esc(d.error)}</span></div>`;
  } else if (!d.list) {
    const text = d.own ? th('imp.lade') : th('imp.lade.von', { o: d.owner });
    body.innerHTML = `<div class="imp-note"><span class="spinner"></span><span>${text}</span></div>`;
  } else {
    const present = presentKeys();
    const host = d.host.toLowerCase();
    const rows = shownRepos(d).map((r) =>
      rowMarkup(d, r, present.has(`${host}:${repoKey(r, d.owner)}`.toLowerCase())));
    body.innerHTML = rows.length ? rows.join('') : `<div class="imp-note">${th('imp.keine')}</div>`;
    for (const box of $$('input[data-key]', body)) {
      box.addEventListener('change', () => {
        const key = box.dataset.key;
        d.selection = d.selection.filter((k) => k !== key);
        if (box.checked) d.selection.push(key);
        renderFoot(d);
      });
    }
  }
  renderFoot(d);
}

// Sends the list request; an answer to an older request, or one that arrives after the dialog
// was closed or replaced, changes nothing.
function load(d) {
  d.list = null;
  d.error = null;
  renderBody(d);
  d.request += 1;
  const mine = d.request;
  const current = () => d.opening.isOpen() && mine === d.request;
  const request = d.own
    ? call('list_my_repos', { withOrgs: d.withOrgs, host: d.host }, { quiet: true })
    : call('list_owner_repos', { owner: d.owner, host: d.host }, { quiet: true });
  request.then((list) => {
    if (!current()) return;
    d.list = Array.isArray(list) ? list : [];
    renderBody(d);
  }, (e) => {
    if (!current()) return;
    d.error = String(e);
    renderBody(d);
  });
}

function selectAll(d) {
  const boxes = $$('.imp-body input[data-key]:not(:disabled)', d.opening.el);
  if (!boxes.length) return;
  const all = boxes.every((b) => b.checked);
  for (const b of boxes) {
    const key = b.dataset.key;
    b.checked = !all;
    d.selection = d.selection.filter((k) => k !== key);
    if (!all) d.selection.push(key);
  }
  renderFoot(d);
}

function wire(d) {
  const el = d.opening.el;
  $('.imp-filter', el).addEventListener('input', (e) => {
    d.filter = e.target.value.toLowerCase();
    renderBody(d);
  });
  for (const box of $$('[data-opt]', el)) {
    box.addEventListener('change', () => {
      if (box.dataset.opt === 'orgs') {
        d.withOrgs = box.checked;
        load(d);
        return;
      }
      if (box.dataset.opt === 'forks') d.hideForks = box.checked;
      else d.hideArchived = box.checked;
      renderBody(d);
    });
  }
  $('[data-select-all]', el).addEventListener('click', () => selectAll(d));
  for (const b of $$('[data-service]', el)) {
    b.addEventListener('click', () => {
      if (b.dataset.service !== d.host) openOwnerImport('', { own: true, host: b.dataset.service });
    });
  }
  $('[data-add]', el).addEventListener('click', () => {
    if (!d.selection.length) return;
    const text = d.selection.map((key) => `https://${d.host}/${key}`).join('\n');
    d.opening.close();
    actions.addFromText(text);
  });
}

export function openOwnerImport(owner, { own = false, host = GITHUB_HOST } = {}) {
  const s = state.settings || {};
  const account = isGitHub(host) ? s.githubUser : s.gitlabUser;
  const d = {
    own, host, owner: own ? '' : String(owner ?? ''),
    both: own && !!s.githubUser && !!s.gitlabUser,
    account: account || null,
    me: (account && account.login) || '',
    list: null, error: null, hideForks: true, hideArchived: false, withOrgs: false,
    filter: '', selection: [], request: 0, opening: null,
  };
  d.opening = modal(dialogMarkup(d), true, 'import-modal');
  wire(d);
  load(d);
  return d.opening;
}

export function openMyRepos() {
  const s = state.settings;
  const github = githubConnected(s);
  if (!github && !gitlabConnected(s)) {
    toast(t('konto.erst'), 'info');
    dialogs.settings('github');
    return null;
  }
  return openOwnerImport('', { own: true, host: github ? GITHUB_HOST : GITLAB_HOST });
}
