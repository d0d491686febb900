// Links dragged from a browser onto the window are added; the web view never navigates to a
// dropped link. A depth counter keeps the overlay up while the drag moves between elements.
import { $ } from './dom.js';
import { hasBackupDir } from './state.js';
import { addFromText } from './add.js';

const carriesText = (e) => {
  const types = e.dataTransfer ? [...e.dataTransfer.types] : [];
  return types.includes('text/uri-list') || types.includes('text/plain');
};

export function wireDrop() {
  const overlay = $('#drop');
  let depth = 0;
  document.addEventListener('dragenter', (e) => {
    if (!carriesText(e) || !hasBackupDir()) return;
    e.preventDefault();
    depth += 1;
    overlay.hidden = false;
  });
  document.addEventListener('dragover', (e) => {
    if (carriesText(e)) e.preventDefault();
  });
  document.addEventListener('dragleave', () => {
    depth = Math.max(0, depth - 1);
    if (depth === 0) overlay.hidden = true;
  });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    depth = 0;
    overlay.hidden = true;
    const data = e.dataTransfer;
    const text = data ? data.getData('text/uri-list') || data.getData('text/plain') : '';
    if (text && text.trim()) addFromText(text);
  });
}
