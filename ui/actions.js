// What the page does when the user acts on repositories: runs, one repository's update and
// classification, the compare link, copying a link, and the onboarding's backup folder.
// Commands go through `call`, so a failure shows the back end's text; actions that do not wait
// for their answer leave the failure to the page's error hooks as well.
import { $ } from './dom.js';
import { t } from './i18n.js';
import { call } from './channel.js';
import { applySnapshot, render, scheduleRender, state } from './state.js';
import { toast } from './toast.js';
import { aiEnabled } from './status.js';
import { dialogs } from './registry.js';

export { checkClipboard, hideSuggest } from './clipboard_bar.js';
export { addFromText, pasteIntoField } from './add.js';
export { confirmDeleteVersion, confirmRemove } from './confirm.js';

export function setFilter(filter) {
  state.filter = filter;
  render.list();
}

export function focusAdd() {
  const input = $('#add-input');
  if (!input || $('#main').hidden) return;
  input.focus();
  input.select();
}

const alreadyRunning = (answer) => {
  if (answer === false) toast(t('laeuft.schon'), 'info');
};

// Starts a check run of everything, or asks the running one to stop.
export function updateAll() {
  if (state.run.running) return call('cancel_run');
  return call('update_all', { checkOnly: false }).then(alreadyRunning);
}

export function checkAll() {
  if (state.run.running) {
    toast(t('laeuft.schon'), 'info');
    return Promise.resolve();
  }
  return call('update_all', { checkOnly: true }).then(alreadyRunning);
}

// Sets a mark on the page's copy of a repository ahead of the back end. The back end's next
// record replaces the copy; a refused command takes the mark back, so that nothing stays
// spinning that the back end never started.
function markAhead(id, field, value, send) {
  const r = state.repos.get(id);
  if (!r) return send();
  const before = r[field];
  r[field] = value;
  scheduleRender();
  return send().catch((e) => {
    if (state.repos.get(id) === r && r[field] === value) {
      r[field] = before;
      scheduleRender();
    }
    throw e;
  });
}

export function updateRepo(id, force = false) {
  return markAhead(id, 'activity', { kind: 'checking', received: 0, total: null, speed: 0 },
    () => call('update_repo', { id, force }));
}

export function analyzeRepo(id) {
  if (!aiEnabled()) {
    toast(t('ki.key.fehlt'), 'info', { label: t('einstellungen'), run: () => dialogs.settings('ai') });
    return Promise.resolve();
  }
  return markAhead(id, 'analyzing', true, () => call('ai_analyze', { id }))
    .then((ai) => toast(`✦ ${ai && ai.title ? ai.title : ''}`, 'success'), () => {});
}

export function openCompare(id) {
  const r = state.repos.get(id);
  if (!r || !r.compareUrl) return;
  call('open_url', { url: r.compareUrl });
  call('mark_seen', { id });
}

export function copyText(text) {
  return call('write_clipboard', { text })
    .then(() => toast(t('link.kopiert'), 'success'), () => {});
}

// The onboarding's two ways to a backup folder.
export function chooseBackupDir(cmd) {
  return call(cmd).then((snap) => {
    if (!snap) return;
    applySnapshot(snap);
    setTimeout(focusAdd, 50);
  }, () => {});
}
