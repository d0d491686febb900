// The detail drawer's frame: open for one repository, closed, and drawn by `render.drawer`.
import { $ } from './dom.js';
import { render, state } from './state.js';

export function drawerOpen() {
  return state.drawerId !== null;
}

export function openDrawer(id) {
  state.drawerId = id;
  $('#drawer-scrim').hidden = false;
  const drawer = $('#drawer');
  drawer.classList.add('open');
  drawer.setAttribute('aria-hidden', 'false');
  render.drawer();
}

export function closeDrawer() {
  state.drawerId = null;
  $('#drawer-scrim').hidden = true;
  const drawer = $('#drawer');
  drawer.classList.remove('open');
  drawer.setAttribute('aria-hidden', 'true');
}
