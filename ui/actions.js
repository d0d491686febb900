// Page actions the frame's own controls start. The views and dialogs built on the frame add
// theirs here.
import { $ } from './dom.js';
import { call, invoke } from './channel.js';
import { applySnapshot, render, state } from './state.js';

export function setFilter(filter) {
  state.filter = filter;
  render.list();
}

export function focusAdd() {
  const input = $('#add-input');
  if (input && !$('#main').hidden) input.focus();
}

// Starts a check run of everything, or asks the running one to stop.
export function updateAll() {
  if (state.run.running) return call('cancel_run').catch(() => {});
  return call('update_all', { checkOnly: false }).catch(() => {});
}

// Looks at the clipboard for links to suggest; quiet, since the clipboard is no business of
// the user's unless it holds something.
export function checkClipboard() {
  return invoke('read_clipboard').then((text) => {
    state.lastClip = typeof text === 'string' ? text : '';
  }, () => {});
}

// The onboarding's two ways to a backup folder.
export function chooseBackupDir(cmd) {
  return call(cmd).then((snap) => {
    if (!snap) return;
    applySnapshot(snap);
    setTimeout(focusAdd, 50);
  }, () => {});
}
