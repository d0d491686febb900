// The context menu of one repository: its items, the verbs of the row menu that apply, are
// fixed when it opens.
import { state } from './state.js';
import { showMenu } from './menu.js';
import { REPO_ACTIONS, menuVerbs, runVerb, verbDisabled, verbIcon, verbLabel } from './repo_actions.js';

// The menu opened from a row's button: its left edge this far left of the button's right edge.
export const MENU_WIDTH = 220;
const BELOW = 4;

export function rowMenuItems(r) {
  return menuVerbs(r).map((name) => {
    if (name === null) return { separator: true };
    const verb = REPO_ACTIONS[name];
    const item = { icon: verbIcon(name, r), label: verbLabel(name, r), run: () => runVerb(name, r) };
    if (verb.disabled) item.disabled = verbDisabled(name, r);
    if (verb.key) item.hint = verb.key;
    if (verb.danger) item.danger = true;
    return item;
  });
}

export function rowMenu(id, x, y, from = null) {
  const r = state.repos.get(id);
  if (!r) return;
  showMenu(x, y, rowMenuItems(r), from);
}

// Opened from the row's "more" button: ends under the button, then kept inside the window.
export function rowMenuAtButton(id, button) {
  const b = button.getBoundingClientRect();
  rowMenu(id, b.right - MENU_WIDTH, b.bottom + BELOW, button);
}
