// The settings dialog's rows and controls, as markup. Titles and descriptions are markup the
// caller made (text-table texts as they are, back-end values escaped); the controls carry
// data attributes that the dialog's wiring reads.
import { esc } from './dom.js';

// One row: a bold title, a description line under it, the control on the right. A disabled
// row is dimmed and ignores the pointer.
export function row({ title, desc = '', control = '', disabled = false, cls = '' }) {
  const classes = ['set-row', disabled ? 'disabled' : '', cls].filter(Boolean).join(' ');
  return `<div class="${classes}"><div class="set-text"><div class="set-title">${title}</div>` +
    `<div class="set-desc">${desc}</div></div><div class="set-ctl">${control}</div></div>`;
}

// A group of rows, with a title above it when given.
export function group(title, rows) {
  const head = title ? `<div class="set-group-title">${title}</div>` : '';
  return `${head}<div class="set-group">${rows.join('')}</div>`;
}

export function switchCtl(key, on, disabled = false) {
  return `<input type="checkbox" class="switch" data-switch="${esc(key)}"` +
    `${on ? ' checked' : ''}${disabled ? ' disabled' : ''}>`;
}

// options: [{ value, label }] with labels as plain text.
export function choiceCtl(key, options, selected, { disabled = false, cls = '' } = {}) {
  const opts = options.map((o) => `<option value="${esc(o.value)}"` +
    `${String(o.value) === String(selected) ? ' selected' : ''}>${esc(o.label)}</option>`).join('');
  return `<select class="select ${cls}" data-choice="${esc(key)}"${disabled ? ' disabled' : ''}>` +
    `${opts}</select>`;
}

export function stepperCtl(key, value, min, max) {
  return `<div class="stepper" data-stepper="${esc(key)}" data-min="${min}" data-max="${max}">` +
    `<button type="button" data-step="-1"${value <= min ? ' disabled' : ''}>−</button>` +
    `<span class="stepper-value">${esc(value)}</span>` +
    `<button type="button" data-step="1"${value >= max ? ' disabled' : ''}>+</button></div>`;
}

// values: [{ value, label }] with labels as plain text.
export function segmentsCtl(key, values, current, disabled = false) {
  const btns = values.map((v) => `<button type="button" data-value="${esc(v.value)}"` +
    `${v.value === current ? ' class="active"' : ''}${disabled ? ' disabled' : ''}>` +
    `${esc(v.label)}</button>`).join('');
  return `<div class="segmented" data-segments="${esc(key)}">${btns}</div>`;
}

// A stepper's next value: the current one plus or minus one, kept within its limits.
export function stepValue(value, step, min, max) {
  return Math.min(max, Math.max(min, Number(value) + step));
}

// Wires the controls below `root`: each change calls `save(key, value)`; a stepper's value is
// a function of the settings.
export function wireControls(root, save) {
  for (const el of root.querySelectorAll('[data-switch]')) {
    el.addEventListener('change', () => save(el.dataset.switch, el.checked));
  }
  for (const el of root.querySelectorAll('select[data-choice]')) {
    el.addEventListener('change', () => save(el.dataset.choice, Number(el.value)));
  }
  for (const el of root.querySelectorAll('[data-stepper]')) {
    const min = Number(el.dataset.min);
    const max = Number(el.dataset.max);
    for (const b of el.querySelectorAll('[data-step]')) {
      // Counted from the setting when the save is sent, so quick clicks each count.
      const key = el.dataset.stepper;
      const step = Number(b.dataset.step);
      b.addEventListener('click', () => save(key, (s) => stepValue(s[key], step, min, max)));
    }
  }
  for (const el of root.querySelectorAll('[data-segments]')) {
    for (const b of el.querySelectorAll('[data-value]')) {
      b.addEventListener('click', () => save(el.dataset.segments, b.dataset.value));
    }
  }
}
