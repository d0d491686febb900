// The two confirmations: removing a repository (with or without its backups) and deleting one
// stored backup. Each stays open when the back end refuses, so the user can try again.
import { esc } from './dom.js';
import { fmt, t, th } from './i18n.js';
import { icon } from './icons.js';
import { call } from './channel.js';
import { state } from './state.js';
import { modal } from './modal.js';
import { toast } from './toast.js';
import { size } from './format.js';
import { closeDrawer } from './drawer.js';

function dialog(title, body, confirmLabel, confirm) {
  const markup = `<div class="modal-head"><span class="danger-ico">${icon('trash')}</span>` +
    `<h2>${esc(title)}</h2></div><div class="modal-body">${body}</div>` +
    `<div class="modal-foot"><button type="button" class="btn" data-close>${esc(t('abbrechen'))}</button>` +
    `<button type="button" class="btn danger" data-confirm>${esc(confirmLabel)}</button></div>`;
  modal(markup, false, '', (el, opening) => {
    const btn = el.querySelector('[data-confirm]');
    btn.addEventListener('click', async () => {
      btn.disabled = true;
      try {
        await confirm(el);
      } catch {
        btn.disabled = false;  // refused: shown by call, the dialog stays
        return;
      }
      // A dialog that replaced this one in the meantime stays.
      opening.close();
    });
    btn.focus();
  });
}

export function confirmRemove(id) {
  const r = state.repos.get(id);
  if (!r) return;
  const label = `${r.owner}/${r.name}`;
  const n = (r.versions || []).length;
  let body = `<p>${esc(t('rm.text'))}</p>`;
  if (n > 0) {
    const s = size(r.localSize);
    const text = n === 1 ? t('rm.dateien.1', { s }) : t('rm.dateien.n', { n, s });
    body += `<label class="check-line"><input type="checkbox" data-files>` +
      `<span><span>${esc(text)}</span><span class="muted">${esc(t('rm.hinweis'))}</span></span></label>`;
  }
  dialog(t('rm.titel', { r: label }), body, t('entfernen'), async (el) => {
    const box = el.querySelector('[data-files]');
    await call('remove_repo', { id, deleteFiles: !!(box && box.checked) });
    if (state.drawerId === id) closeDrawer();
    toast(t('rm.ok', { r: label }), 'success');
  });
}

export function confirmDeleteVersion(id, fileName) {
  const r = state.repos.get(id);
  const v = r && (r.versions || []).find((x) => x.fileName === fileName);
  if (!v) return;
  const body = `<p>${th('dv.text', { d: fmt.dfLong.format(new Date(v.created)), sha: v.sha, s: size(v.size) })}</p>`;
  dialog(t('dv.titel'), body, t('loeschen'), async () => {
    await call('delete_version', { id, fileName });
    toast(t('dv.ok'), 'success');
  });
}
