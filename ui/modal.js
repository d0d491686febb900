// The one modal dialog. Opening a dialog replaces the one shown; each opening has its own
// token, so an answer that arrives after its dialog was closed or replaced changes nothing.
// A dialog takes the focus when it opens and gives it back to what had it when it closes.
import { $, $$ } from './dom.js';
import { FocusReturn, focusFirst } from './focus.js';

let current = 0;
const returnFocus = new FocusReturn();

export function modalOpen() {
  return !$('#modal-layer').hidden;
}

export function closeModal() {
  current += 1;
  const layer = $('#modal-layer');
  const wasOpen = !layer.hidden;
  layer.hidden = true;
  $('#modal').replaceChildren();
  if (wasOpen) returnFocus.give(layer);
}

// An opening of the dialog: `isOpen()` while it is the one shown; `guard(fn)` gives a
// function that runs fn only then (for answers of commands); `close()` closes only this one.
class Opening {
  constructor(token, el) {
    this.token = token;
    this.el = el;
  }

  isOpen() {
    return this.token === current && modalOpen();
  }

  guard(fn) {
    return (...args) => (this.isOpen() ? fn(...args) : undefined);
  }

  close() {
    if (this.isOpen()) closeModal();
  }
}

// markup: the dialog's content, built by the caller with escaped values.
// mount(el, opening) wires the dialog's own controls and may put the focus on one of them;
// otherwise the dialog's first control gets it.
export function modal(markup, wide = false, cls = '', mount = null) {
  current += 1;
  const layer = $('#modal-layer');
  // A dialog that replaces another gives the focus back to what the first one took it from.
  if (layer.hidden) returnFocus.take(layer);
  const el = $('#modal');
  el.className = ['modal', wide ? 'wide' : '', cls].filter(Boolean).join(' ');
  el.style.removeProperty('width');
  el.innerHTML = markup;
  layer.hidden = false;
  const opening = new Opening(current, el);
  for (const c of $$('[data-close]', el)) c.addEventListener('click', () => opening.close());
  if (mount) mount(el, opening);
  if (opening.isOpen() && !el.contains(document.activeElement)) focusFirst(el);
  return opening;
}
