// Opens the settings, account import and activity dialogs from the frame's buttons and keys.
import { $ } from './dom.js';
import { openSettings } from './settings.js';
import { openActivity } from './activity.js';
import { openMyRepos } from './import_dialog.js';

export function wireDialogs() {
  $('#btn-settings').addEventListener('click', () => openSettings());
  $('#sb-next').addEventListener('click', () => openSettings('schedule'));
  $('#btn-activity').addEventListener('click', () => openActivity());
  $('#mine-btn').addEventListener('click', () => openMyRepos());
  document.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && e.key === ',') {
      e.preventDefault();
      openSettings();
    }
  });
}
