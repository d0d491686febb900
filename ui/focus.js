// Where the keyboard focus goes inside a dialog, the drawer or the menu: the controls it can
// reach, Tab kept inside, a control found again after its markup was drawn anew, and the focus
// handed back to what had it before.

const CONTROLS = 'button, [href], input, select, textarea, [tabindex]';

// The controls inside root that Tab can reach, in document order.
export function focusables(root) {
  return [...root.querySelectorAll(CONTROLS)].filter((el) =>
    !el.disabled && el.tabIndex >= 0 && el.getClientRects().length > 0 &&
    getComputedStyle(el).visibility === 'visible');
}

export function focusFirst(root) {
  const first = focusables(root)[0];
  if (first) first.focus({ preventScroll: true });
  return !!first;
}

// True while a control (a button, a field, a link) has the focus, not the page itself.
export function controlFocused() {
  const el = document.activeElement;
  return !!el && el !== document.body && el !== document.documentElement;
}

// Tab and Shift+Tab go round the controls of root; from outside it they enter it.
export function keepTabInside(e, root) {
  const list = focusables(root);
  e.preventDefault();
  if (!list.length) return;
  const at = list.indexOf(document.activeElement);
  let next;
  if (at < 0) next = e.shiftKey ? list.length - 1 : 0;
  else next = (at + (e.shiftKey ? list.length - 1 : 1)) % list.length;
  list[next].focus({ preventScroll: true });
}

// The place of the focused element among root's elements, or -1 when the focus is elsewhere.
export function focusPlace(root) {
  const el = document.activeElement;
  if (!el || el === root || !root.contains(el)) return -1;
  return [...root.querySelectorAll('*')].indexOf(el);
}

// After root was drawn anew: the element at the same place gets the focus when it can take it,
// else root's first control.
export function restoreFocus(root, place) {
  if (place < 0) return;
  const el = root.querySelectorAll('*')[place];
  if (el && focusables(root).includes(el)) el.focus({ preventScroll: true });
  else focusFirst(root);
}

// Remembers what had the focus when a layer opened, and gives it back when the layer closes,
// unless the focus has moved on to something outside the layer in the meantime.
export class FocusReturn {
  constructor() {
    this.to = null;
  }

  take(layer) {
    const el = document.activeElement;
    this.to = el && el !== document.body && !layer.contains(el) ? el : null;
  }

  give(layer) {
    const to = this.to;
    this.to = null;
    const el = document.activeElement;
    const inLayer = !el || el === document.body || layer.contains(el);
    if (to && to.isConnected && inLayer) to.focus({ preventScroll: true });
    else if (inLayer && el && el !== document.body) el.blur();
  }
}
