// The page's own keys, one row per verb: its text in the settings' list of keys, and the keys
// that run it (`ctrl`: with Ctrl or Cmd). The keyboard handler (wire.js) and that list draw from
// this table; the keys of one repository's verbs are in repo_actions.js.
export const PAGE_KEYS = Object.freeze([
  { id: 'paste', label: 'k.v', keys: [{ key: 'v', ctrl: true }] },
  { id: 'checkAll', label: 'alle.pruefen', keys: [{ key: 'r', ctrl: true }, { key: 'F5' }] },
  { id: 'search', label: 'suche', keys: [{ key: 'f', ctrl: true }] },
  { id: 'add', label: 'k.l', keys: [{ key: 'l', ctrl: true }] },
  { id: 'settings', label: 'einstellungen', keys: [{ key: ',', ctrl: true }] },
  { id: 'close', label: 'schliessen', keys: [{ key: 'Escape' }] },
]);

const NAMES = Object.freeze({ Escape: 'Esc' });

// The key of a keyboard event: a character in lower case, otherwise its name.
export const keyOf = (e) => (e.key.length === 1 ? e.key.toLowerCase() : e.key);

// The page key that the event `e` presses, or null.
export function pageKey(e) {
  const key = keyOf(e);
  const ctrl = e.ctrlKey || e.metaKey;
  return PAGE_KEYS.find((row) => row.keys.some((k) => k.key === key && (!k.ctrl || ctrl))) ?? null;
}

// How the list of keys writes the keys of `row`, with `ctrl` the name of the Ctrl key.
export function keyChip(row, ctrl) {
  return row.keys.map((k) => {
    const name = NAMES[k.key] ?? (k.key.length === 1 ? k.key.toUpperCase() : k.key);
    return k.ctrl ? `${ctrl} + ${name}` : name;
  }).join(' / ');
}
