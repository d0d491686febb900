// The activity dialog: the back end's log as it stood when the dialog opened, newest first.
// Opening it clears the badge of unseen errors first of all. Log lines carry server texts and go
// into the markup escaped.
import { $, esc } from './dom.js';
import { LOCALE, th } from './i18n.js';
import { icon } from './icons.js';
import { call } from './channel.js';
import { state } from './state.js';
import { modal } from './modal.js';

const LEVEL_ICONS = Object.freeze({
  success: 'checkCircle', error: 'alertCircle', warn: 'alert', info: 'info',
});

export function levelOf(level) {
  return Object.hasOwn(LEVEL_ICONS, level) ? level : 'info';
}

function when(time) {
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return '';
  return new Intl.DateTimeFormat(LOCALE, {
    day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit',
  }).format(date);
}

function entryMarkup(e) {
  const level = levelOf(e.level);
  const repo = e.repo ? `<span class="log-repo">${esc(e.repo)} – </span>` : '';
  return `<div class="log-row ${level}">${icon(LEVEL_ICONS[level], 'log-ico')}` +
    `<span class="msg">${repo}${esc(e.message)}</span>` +
    `<span class="log-time">${esc(when(e.time))}</span></div>`;
}

function logMarkup(entries) {
  return entries.length ? entries.map(entryMarkup).join('')
    : `<div class="imp-note">${th('akt.leer')}</div>`;
}

const MARKUP = () => `<div class="modal-head"><h2>${th('aktivitaet')}</h2><span class="spacer"></span>` +
  `<button type="button" class="icon-btn" data-close title="${th('schliessen')}">${icon('x')}</button></div>` +
  `<div class="modal-body"><p>${th('akt.text')}</p><div class="log"></div></div>` +
  `<div class="modal-foot"><span class="log-foot">${th('akt.log')}</span><span class="spacer"></span>` +
  `<button type="button" class="btn" data-data-dir>${th('akt.ordner')}</button>` +
  `<button type="button" class="btn primary" data-close>${th('fertig')}</button></div>`;

// The dialog opens at once and its log is filled when the back end answers, unless the dialog
// was closed or replaced by then; entries logged later are not added.
export function openActivity() {
  state.unseenErrors = 0;
  $('#activity-badge').hidden = true;
  const opening = modal(MARKUP(), true, 'activity-modal', (el) => {
    // Not awaited: a failure shows its toast and reaches the error hooks.
    $('[data-data-dir]', el).addEventListener('click', () => call('open_data_dir'));
  });
  const fill = opening.guard((entries) => {
    $('.log', opening.el).innerHTML = logMarkup(Array.isArray(entries) ? entries : []);
  });
  call('get_logs', {}, { quiet: true }).then(fill, () => fill([]));
  return opening;
}
