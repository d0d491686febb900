// The dialogs that other parts of the page open by name: the settings, the activity log, the
// user's own repositories and the repositories of one owner. Each stands as a short notice
// until its dialog is plugged in here.
import { esc } from './dom.js';
import { t } from './i18n.js';
import { modal } from './modal.js';

function notice(title) {
  modal(`<div class="modal-head"><h2>${esc(title)}</h2></div>` +
    `<div class="modal-body"><p>${esc(t('dlg.spaeter'))}</p></div>` +
    `<div class="modal-foot"><button type="button" class="btn primary" data-close>${esc(t('fertig'))}</button></div>`,
  false, 'notice', (el) => el.querySelector('[data-close]').focus());
}

export const dialogs = {
  // tab: the settings tab to show, or nothing for the one shown last
  settings: () => notice(t('einstellungen')),
  activity: () => notice(t('aktivitaet')),
  myRepos: () => notice(t('imp.meine')),
  // The repositories of `owner` on `host`, to pick some to add.
  ownerImport: (host, owner) => notice(t('imp.von', { o: owner })),
};
