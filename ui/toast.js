// Short messages at the bottom of the window: at most three at a time, paused while the
// pointer rests on one.
import { $ } from './dom.js';
import { icon } from './icons.js';

const KIND_ICONS = Object.freeze({
  success: 'checkCircle', error: 'alertCircle', warn: 'alert', info: 'info',
});
export const TOAST_MS = 3800;
const LINGER_MS = 1600;
const FADE_MS = 220;

// A kind the page does not know (the back end passes its kind through) shows as "info".
export function toastKind(kind) {
  return Object.hasOwn(KIND_ICONS, kind) ? kind : 'info';
}

// text: plain text; action: { label, run } or null.
export function toast(text, kind = 'info', action = null, duration = TOAST_MS) {
  const box = $('#toasts');
  while (box.children.length >= 3) box.firstElementChild.remove();
  const k = toastKind(kind);
  const el = document.createElement('div');
  el.className = `toast ${k}`;
  el.setAttribute('role', k === 'error' ? 'alert' : 'status');
  el.innerHTML = icon(KIND_ICONS[k], 'toast-ico');
  const msg = document.createElement('span');
  msg.className = 'toast-text';
  msg.textContent = text === null || text === undefined ? '' : String(text);
  el.append(msg);

  let timer = 0;
  const fade = () => {
    clearTimeout(timer);
    if (el.classList.contains('out')) return;
    el.classList.add('out');
    setTimeout(() => el.remove(), FADE_MS);
  };
  if (action) {
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'toast-action';
    btn.textContent = action.label;
    btn.addEventListener('click', () => {
      fade();
      action.run();
    });
    el.append(btn);
  }
  el.addEventListener('mouseenter', () => clearTimeout(timer));
  el.addEventListener('mouseleave', () => {
    clearTimeout(timer);
    timer = setTimeout(fade, LINGER_MS);
  });
  box.append(el);
  timer = setTimeout(fade, duration);
  return el;
}
