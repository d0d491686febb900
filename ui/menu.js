// The one context menu: filled, placed inside the window and shown at a point. It takes the
// focus while it is shown (the arrow keys, Home, End and Tab move through its items, Enter runs
// one) and gives it back to what had it when it closes.
import { $ } from './dom.js';
import { icon } from './icons.js';
import { FocusReturn, focusables, focusFirst } from './focus.js';

const EDGE = 8;
const returnFocus = new FocusReturn();
// The control the menu was opened from, whose tooltip waits while the menu is shown: the pointer
// still rests on it, and its tooltip would cover the menu's first items.
let opener = null;
let openerTip = null;

function quietOpener(el) {
  if (opener === el) return;
  restoreOpener();
  if (!el || !el.hasAttribute('title')) return;
  opener = el;
  openerTip = el.getAttribute('title');
  el.removeAttribute('title');
}

function restoreOpener() {
  if (opener && openerTip !== null) opener.setAttribute('title', openerTip);
  opener = null;
  openerTip = null;
}

export function menuShown() {
  return !$('#menu').hidden;
}

export function hideMenu() {
  const menu = $('#menu');
  const wasShown = !menu.hidden;
  menu.hidden = true;
  menu.replaceChildren();
  restoreOpener();
  if (wasShown) returnFocus.give(menu);
}

// A key pressed while the menu is shown: true when it moved the focus through the items.
export function menuKey(e) {
  const items = focusables($('#menu'));
  if (!items.length) return false;
  const at = items.indexOf(document.activeElement);
  const last = items.length - 1;
  let next;
  if (e.key === 'ArrowDown' || (e.key === 'Tab' && !e.shiftKey)) next = at < 0 || at === last ? 0 : at + 1;
  else if (e.key === 'ArrowUp' || (e.key === 'Tab' && e.shiftKey)) next = at <= 0 ? last : at - 1;
  else if (e.key === 'Home') next = 0;
  else if (e.key === 'End') next = last;
  else return false;
  e.preventDefault();
  items[next].focus({ preventScroll: true });
  return true;
}

// items: { icon, label, hint, disabled, danger, run } or { separator: true }; from: the control
// it was opened from, if any.
export function showMenu(x, y, items, from = null) {
  const menu = $('#menu');
  if (menu.hidden) returnFocus.take(menu);
  quietOpener(from);
  menu.replaceChildren();
  for (const item of items) {
    if (item.separator) {
      menu.append(document.createElement('hr'));
      continue;
    }
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = item.danger ? 'menu-item danger' : 'menu-item';
    btn.setAttribute('role', 'menuitem');
    btn.disabled = !!item.disabled;
    btn.innerHTML = icon(item.icon);
    const label = document.createElement('span');
    label.className = 'menu-label';
    label.textContent = item.label;
    btn.append(label);
    if (item.hint) {
      const hint = document.createElement('span');
      hint.className = 'menu-hint';
      hint.textContent = item.hint;
      btn.append(hint);
    }
    btn.addEventListener('click', () => {
      hideMenu();
      item.run();
    });
    menu.append(btn);
  }
  menu.style.left = '0px';
  menu.style.top = '0px';
  menu.hidden = false;
  // Layout sizes: the opening animation's transform must not count.
  const width = menu.offsetWidth;
  const height = menu.offsetHeight;
  const left = Math.max(EDGE, Math.min(x, window.innerWidth - width - EDGE));
  const top = y + height > window.innerHeight - EDGE ? Math.max(EDGE, y - height) : y;
  menu.style.left = `${left}px`;
  menu.style.top = `${top}px`;
  focusFirst(menu);
}
