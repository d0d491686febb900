// The page's start. The error hooks come first of all (the first import), then the frame's
// views, then the start sequence.
import { reportError } from './errors.js';
import { invoke } from './channel.js';
import { setLang, setLocale, texte, LANG } from './i18n.js';
import { hydrateIcons } from './icons.js';
import { applySnapshot } from './state.js';
import { setLauncherTheme } from './theme.js';
import { subscribe } from './events.js';
import { checkClipboard } from './actions.js';
import { wire } from './wire.js';
import './frame.js';
import './list.js';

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
  setTimeout(checkClipboard, CLIPBOARD_FIRST_MS);
}, (e) => {
  console.error('Qel: the page could not start:', e);
  reportError(e);
  ready();
});
