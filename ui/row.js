// The markup of one row of the list, column by column, built as text from the repository's
// view. Every value from the back end goes through esc, in text and in attributes alike.
import { esc } from './dom.js';
import { fmt, kat, t } from './i18n.js';
import { icon } from './icons.js';
import { state } from './state.js';
import { rel, shortDate, size } from './format.js';
import { forgeName, isGitHub } from './hosts.js';
import { repoAvatar } from './avatar.js';
import { activityKind, downloadPercent, pillHtml } from './status.js';
import { REPO_ACTIONS, rowVerbs, verbDisabled, verbIcon, verbLabel } from './repo_actions.js';

const attr = (name, value) => (value ? ` ${name}="${esc(value)}"` : '');

function chip(cls, iconName, text, tip) {
  const c = cls ? `chip ${cls}` : 'chip';
  return `<span class="${c}"${attr('title', tip)}>${iconName ? icon(iconName) : ''}${text}</span>`;
}

function chipsHtml(r) {
  const meta = r.meta || {};
  const out = [];
  if (r.branch) {
    // A long branch is cut with an ellipsis; the name itself carries it whole as its tooltip.
    out.push(chip('outline', 'branch', `<span class="mono"${attr('title', r.branch)}>${esc(r.branch)}</span>`,
      t('chip.branch.tip')));
  }
  if (!isGitHub(r.host)) out.push(chip('forge', '', esc(forgeName(r.host)), r.host));
  if (meta.isPrivate) out.push(chip('', 'lock', esc(t('chip.privat')), t('chip.privat.tip')));
  if (r.paused) out.push(chip('', 'pause', esc(t('chip.pausiert')), ''));
  if (r.watchOnly) out.push(chip('', 'eye', esc(t('chip.beob')), t('chip.beob.tip')));
  if (meta.archived) out.push(chip('warn', '', esc(t('chip.arch')), t('chip.arch.tip')));
  return out.join('');
}

// The download's progress bar and sizes, or null when nothing is downloading.
export function progressHtml(r) {
  if (activityKind(r) !== 'downloading') return null;
  const a = r.activity;
  const p = downloadPercent(a);
  const bar = p === null
    ? '<span class="bar indeterminate"><span class="bar-fill"></span></span>'
    : `<span class="bar"><span class="bar-fill" style="width:${Math.min(100, p)}%"></span></span>`;
  let text = a.total ? t('row.von', { a: size(a.received), b: size(a.total) }) : size(a.received);
  if (a.speed > 0) text += ` · ${size(a.speed)}/s`;
  return `<span class="row-progress">${bar}<span class="row-progress-text">${esc(text)}</span></span>`;
}

// The line below a row's title (also the drawer's progress line).
export function rowSubHtml(r) {
  const progress = progressHtml(r);
  if (progress) return progress;
  const remote = r.remote || {};
  const meta = r.meta || {};
  const ai = r.ai;
  if (r.status === 'error' && remote.error) {
    return `<span class="sub-error"${attr('title', remote.error)}>${esc(remote.error)}</span>`;
  }
  if (ai && ai.title) {
    const tip = [ai.summary, meta.description].filter(Boolean).join('\n\n');
    const cat = ai.category && ai.category !== 'Sonstiges'
      ? `<span class="badge ai">${esc(kat(ai.category))}</span>` : '';
    return `<span class="sub-ai"${attr('title', tip)}>${icon('sparkle')}` +
      `<span class="sub-text">${esc(ai.title)}</span>${cat}</span>`;
  }
  if (r.analyzing) return `<span class="sub-ai">${icon('sparkle')}<span>${esc(t('row.ai.busy'))}</span></span>`;
  const message = remote.commit && remote.commit.message;
  const line = meta.description || (message ? t('row.commit', { m: message }) : '');
  if (line) return `<span class="sub-text"${attr('title', line)}>${esc(line)}</span>`;
  const checked = remote.checkedAt ? t('row.geprueft', { rel: rel(remote.checkedAt) }) : t('nie.geprueft');
  return `<span class="sub-text">${esc(checked)}</span>`;
}

function lastBackupHtml(r) {
  const v = (r.versions || [])[0];
  if (!v) return '<div class="col-last is-empty">—</div>';
  const long = fmt.dfLong.format(new Date(v.created));
  return `<div class="col-last" title="${esc(long)}"><div class="last-date">${esc(shortDate(v.created))}</div>` +
    `<div class="last-sha mono">${esc(String(v.sha ?? '').slice(0, 7))}</div></div>`;
}

function versionsHtml(r) {
  const k = (state.settings && state.settings.keepVersions) || 0;
  const n = (r.versions || []).length;
  const slots = Math.min(k, 10);
  let marks = '';
  for (let i = 0; i < slots; i++) marks += i < n ? '<i class="on"></i>' : '<i></i>';
  const tip = t('row.slots.tip', { n, k });
  return `<div class="col-versions"><div class="slots" title="${esc(tip)}">${marks}</div>` +
    `<div class="slots-size">${esc(n ? size(r.localSize) : '–')}</div></div>`;
}

function actBtn(act, iconName, tip, { disabled = false, cls = '' } = {}) {
  const c = cls ? `icon-btn small ${cls}` : 'icon-btn small';
  return `<button type="button" class="${c}" data-act="${act}" title="${esc(tip)}"` +
    `${disabled ? ' disabled' : ''}>${icon(iconName)}</button>`;
}

// The row's buttons of the verbs that apply and show in the row.
function actionsHtml(r) {
  const out = rowVerbs(r).map((name) => {
    const verb = REPO_ACTIONS[name];
    const tip = verb.tip ? verb.tip(r) : verbLabel(name, r);
    return actBtn(name, verbIcon(name, r), tip,
      { disabled: verbDisabled(name, r), cls: verb.rowClass ? verb.rowClass(r) : '' });
  });
  return `<div class="col-actions">${out.join('')}</div>`;
}

// Six top-level parts, one per column; the first is the avatar, which patching never replaces.
export function rowHtml(r) {
  // A long owner gives way to the name: it is cut first, and the whole line is the tooltip.
  const main = `<div class="col-main"><div class="row-title"><span class="row-name"${attr('title', `${r.owner}/${r.name}`)}>` +
    `<span class="row-owner">${esc(r.owner)}</span><span class="slash">/</span><b>${esc(r.name)}</b></span>` +
    `${chipsHtml(r)}</div>` +
    `<div class="row-sub">${rowSubHtml(r)}</div></div>`;
  return repoAvatar(r) + main + `<div class="col-status">${pillHtml(r)}</div>` +
    lastBackupHtml(r) + versionsHtml(r) + actionsHtml(r);
}
