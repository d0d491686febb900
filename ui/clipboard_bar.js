// The bar that offers the repositories and accounts found in the clipboard. A clipboard text is
// looked at once; one longer than 4000 UTF-16 units is never sent to the back end. References
// the user dismissed are not offered again while the page lives.
import { $, esc } from './dom.js';
import { t, th } from './i18n.js';
import { invoke } from './channel.js';
import { hasBackupDir, state } from './state.js';
import { forgeName, isGitHub } from './hosts.js';

export const CLIP_LIMIT = 4000;

// What the bar shows: the whole clipboard text and the lower-cased keys it offers.
const offer = { text: '', keys: [] };

export function hideSuggest() {
  $('#suggest').hidden = true;
}

export function suggestedText() {
  return offer.text;
}

export function dismissSuggest() {
  for (const k of offer.keys) state.dismissedClip.add(k);
  hideSuggest();
}

// "host:owner/name" or "@host:owner" as its parts.
export function parseKey(key) {
  const owner = key.startsWith('@');
  const rest = owner ? key.slice(1) : key;
  const colon = rest.indexOf(':');
  const host = rest.slice(0, colon);
  const path = rest.slice(colon + 1);
  if (owner) return { owner: true, host, path };
  const slash = path.lastIndexOf('/');
  return { owner: false, host, path: path.slice(0, slash), name: path.slice(slash + 1) };
}

function label(keys) {
  if (keys.length > 1) return th('clip.n', { n: keys.length });
  const k = parseKey(keys[0]);
  let l = k.owner ? th('clip.konto', { p: k.path }) : `<b>${esc(`${k.path}/${k.name}`)}</b>`;
  if (!isGitHub(k.host)) l += ` <span class="muted">(${esc(forgeName(k.host))})</span>`;
  return l;
}

function showOffer(text, keys, shown) {
  offer.text = text;
  offer.keys = keys;
  const [before, after] = t('clip.in', { l: '{l}' }).split('{l}');
  $('#suggest-text').innerHTML = esc(before) + label(shown) + esc(after ?? '');
  $('#suggest').hidden = false;
}

export async function checkClipboard() {
  if (!hasBackupDir()) return;
  let text;
  try {
    text = await invoke('read_clipboard');
  } catch {
    return;
  }
  if (typeof text !== 'string' || text === '' || text === state.lastClip) return;
  state.lastClip = text;
  if (text.length > CLIP_LIMIT) return;
  let found = [];
  try {
    found = await invoke('detect_repos', { text });
  } catch {
    found = [];
  }
  const present = new Set([...state.repos.values()].map((r) => String(r.key ?? '').toLowerCase()));
  const fresh = new Map();  // lower-cased key -> the key as found
  for (const key of Array.isArray(found) ? found.map(String) : []) {
    const low = key.toLowerCase();
    if (fresh.has(low) || state.dismissedClip.has(low)) continue;
    if (low.startsWith('@') || !present.has(low)) fresh.set(low, key);
  }
  if (!fresh.size) {
    hideSuggest();
    return;
  }
  showOffer(text, [...fresh.keys()], [...fresh.values()]);
}
