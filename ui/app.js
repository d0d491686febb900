// The page's start and its one composition root: it puts the views' drawing functions into
// `render`, the dialogs, actions and view entry points into the registry, then runs the start
// sequence. The error hooks come first of all (the first import).
import { reportError } from './errors.js';
import { invoke } from './channel.js';
import { setLang, setLocale, texte, LANG } from './i18n.js';
import { hydrateIcons } from './icons.js';
import { applySnapshot, render } from './state.js';
import { setLauncherTheme } from './theme.js';
import { subscribe } from './events.js';
import * as allActions from './actions.js';
import { wire } from './wire.js';
import { actions, dialogs, views } from './registry.js';
import { GITHUB_HOST } from './hosts.js';
import { renderFrame, renderHero, renderStatusbar } from './frame.js';
import { renderList, renderRows } from './list.js';
import { closeDrawer, openDrawer, renderDrawer } from './drawer.js';
import { rowMenuAtButton } from './row_menu.js';
import { openSettings, renderSettings } from './settings.js';
import { openActivity } from './activity.js';
import { openMyRepos, openOwnerImport } from './import_dialog.js';

Object.assign(render, {
  frame: renderFrame, hero: renderHero, statusbar: renderStatusbar,
  list: renderList, rows: renderRows, drawer: renderDrawer,
});
Object.assign(actions, allActions);
Object.assign(views, { openDrawer, closeDrawer, rowMenuAtButton, renderSettings });
Object.assign(dialogs, {
  // tab: the settings tab to show, or nothing for the one shown last
  settings: (tab) => openSettings(tab),
  activity: () => openActivity(),
  myRepos: () => openMyRepos(),
  // The repositories of `owner` on `host`, to pick some to add.
  ownerImport: (host, owner) => openOwnerImport(owner, { host: host || GITHUB_HOST }),
});

const CLIPBOARD_FIRST_MS = 600;

const quietly = (cmd) => invoke(cmd).catch(() => null);
const afterTwoFrames = () => new Promise((resolve) => {
  // A hidden window runs no animation frames; its laid-out page is as drawn as it gets.
  if (document.visibilityState === 'hidden') setTimeout(resolve, 0);
  else requestAnimationFrame(() => requestAnimationFrame(resolve));
});
const ready = () => invoke('app_ready').catch(() => {});

async function init() {
  setLauncherTheme(await quietly('tolvarn_theme'));
  setLang(await quietly('tolvarn_lang'));
  setLocale();
  texte();
  invoke('set_lang', { lang: LANG }).catch(() => {});
  hydrateIcons();
  wire();
  await subscribe();
  applySnapshot(await invoke('get_snapshot'));
}

init().then(async () => {
  await afterTwoFrames();
  ready();
  setTimeout(allActions.checkClipboard, CLIPBOARD_FIRST_MS);
}, (e) => {
  console.error('Qel: the page could not start:', e);
  reportError(e);
  ready();
});
