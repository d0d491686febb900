// Adding repositories from text (typed, pasted, dropped, or offered by the clipboard bar), and
// pasting the clipboard into the add field.
import { $, esc } from './dom.js';
import { t } from './i18n.js';
import { icon } from './icons.js';
import { call } from './channel.js';
import { toast } from './toast.js';
import { dialogs } from './registry.js';
import { hideSuggest } from './clipboard_bar.js';

const FAIL_MS = 7000;

// All white space runs, line breaks included, as one blank.
export const oneLine = (text) => String(text).trim().replace(/\s+/g, ' ');

function focusField() {
  const input = $('#add-input');
  input.focus();
  input.select();
}

// The red frame and shake of the add field; set again so that it shakes once more.
export function markInvalid() {
  const field = $('#add-field');
  field.classList.remove('invalid');
  void field.offsetWidth;
  field.classList.add('invalid');
}

function addButton(busy) {
  const btn = $('#add-btn');
  btn.classList.toggle('loading', busy);
  btn.disabled = busy;
  btn.innerHTML = `${icon(busy ? 'refresh' : 'plus')}<span>${esc(t(busy ? 'pruefe' : 'hinzufuegen'))}</span>`;
}

const some = (list) => Array.isArray(list) && list.length > 0;

function report(res, fromField) {
  const added = res.added || [];
  const dups = res.duplicates || [];
  const failed = res.failed || [];
  const owners = res.owners || [];
  if (added.length) {
    toast(added.length === 1 ? t('add.1', { r: added[0] }) : t('add.n', { n: added.length }), 'success');
  }
  if (dups.length) {
    toast(dups.length === 1 ? t('dup.1', { r: dups[0] }) : t('dup.n', { n: dups.length }), 'info');
  }
  if (failed.length) {
    const f = failed[0];
    const text = failed.length === 1 ? `${f.input}: ${f.message}`
      : t('fail.n', { n: failed.length, i: f.input, m: f.message });
    toast(text, 'error', null, FAIL_MS);
    if (fromField && !added.length && !owners.length) markInvalid();
  }
  if (fromField && !failed.length && (some(added) || some(dups) || some(owners))) {
    $('#add-input').value = '';
  }
  for (const o of owners) dialogs.ownerImport(o.host, o.owner);
  hideSuggest();
}

export async function addFromText(text, { fromField = false } = {}) {
  const input = String(text ?? '').trim();
  if (!input) {
    focusField();
    return;
  }
  addButton(true);
  try {
    report(await call('add_repos', { input }), fromField);
  } catch {
    // shown by call; the field keeps its text and the clipboard bar stays
  } finally {
    addButton(false);
  }
}

export async function pasteIntoField() {
  const text = await call('read_clipboard', {}, { quiet: true }).catch(() => null);
  if (typeof text !== 'string' || text === '') {
    toast(t('clip.leer'), 'info');
    return;
  }
  const input = $('#add-input');
  input.value = oneLine(text);
  const refs = await call('detect_repos', { text }, { quiet: true }).catch(() => []);
  if (Array.isArray(refs) && refs.length) {
    addFromText(text, { fromField: true });
    return;
  }
  input.focus();
  markInvalid();
  toast(t('clip.kein'), 'warn');
}
