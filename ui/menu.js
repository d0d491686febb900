// The one context menu: filled, placed inside the window and shown at a point.
import { $ } from './dom.js';
import { icon } from './icons.js';

const EDGE = 8;

export function menuShown() {
  return !$('#menu').hidden;
}

export function hideMenu() {
  const menu = $('#menu');
  menu.hidden = true;
  menu.replaceChildren();
}

// items: { icon, label, hint, disabled, danger, run } or { separator: true }.
export function showMenu(x, y, items) {
  const menu = $('#menu');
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
}
