// The dialogs that other parts of the page open by name: the settings, the activity log, the
// user's own repositories and the repositories of one owner.
import { GITHUB_HOST } from './hosts.js';
import { openSettings } from './settings.js';
import { openActivity } from './activity.js';
import { openMyRepos, openOwnerImport } from './import_dialog.js';

export const dialogs = {
  // tab: the settings tab to show, or nothing for the one shown last
  settings: (tab) => openSettings(tab),
  activity: () => openActivity(),
  myRepos: () => openMyRepos(),
  // The repositories of `owner` on `host`, to pick some to add.
  ownerImport: (host, owner) => openOwnerImport(owner, { host: host || GITHUB_HOST }),
};
