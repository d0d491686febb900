// Connects the frame's controls, the keyboard and the window to their actions, once.
import { $ } from './dom.js';
import { t } from './i18n.js';
import { appWindow, call } from './channel.js';
import { hasBackupDir, render, renderAll, SORTS, state, store } from './state.js';
import { closeDrawer, drawerOpen, openDrawer, wireDrawer } from './drawer.js';
import { hideMenu, menuKey, menuShown } from './menu.js';
import { controlFocused, keepTabInside } from './focus.js';
import { closeModal, modalOpen } from './modal.js';
import {
  addFromText, checkAll, checkClipboard, chooseBackupDir, focusAdd, pasteIntoField, setFilter, updateAll,
} from './actions.js';
import { dialogs } from './registry.js';
import { ROW_BUTTONS, runVerb, verbForKey } from './repo_actions.js';
import { keyOf, pageKey } from './keys.js';
import { dismissSuggest, suggestedText } from './clipboard_bar.js';
import { oneLine } from './add.js';
import { rowMenu } from './row_menu.js';
import { wireDrop } from './drop.js';

const REDRAW_MS = 30000;
const CLIPBOARD_DELAY_MS = 120;

const MAX_GLYPH = '<rect x="0.5" y="0.5" width="9" height="9"/>';
const RESTORE_GLYPH = '<path d="M2.5 2.5V0.5h7v7h-2"/><rect x="0.5" y="2.5" width="7" height="7"/>';

async function followMaximized() {
  let max = false;
  try {
    max = await appWindow.isMaximized();
  } catch {
    max = false;
  }
  $('#wc-max-icon').innerHTML = max ? RESTORE_GLYPH : MAX_GLYPH;
  $('#wc-max').title = t(max ? 'fenster.verkl' : 'fenster.max');
}

function inField(el) {
  return !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT');
}

// Where the mouse pointer was last seen: Enter opens the row under it.
const pointer = { x: -1, y: -1 };

function rowUnderPointer() {
  if (pointer.x < 0) return null;
  const el = document.elementFromPoint(pointer.x, pointer.y);
  const row = el && el.closest('#list .row');
  return row ? row.dataset.id : null;
}

// The row at a point of the window beneath the drawer's scrim, or null when a button of the row
// (or no row) lies there.
function rowBeneathScrim(x, y) {
  const under = document.elementsFromPoint(x, y).find((el) => el.id !== 'drawer-scrim');
  if (!under || under.closest('button')) return null;
  return under.closest('#list .row');
}

function openRowFolder(row) {
  call('open_repo_folder', { id: row.dataset.id }).catch(() => {});
}

// Tab stays inside an open dialog, and inside the open drawer unless the focus is in the title
// bar (which stays usable beside the drawer).
function keepTab(e) {
  if (modalOpen()) keepTabInside(e, $('#modal'));
  else if (drawerOpen() && !$('#titlebar').contains(document.activeElement)) keepTabInside(e, $('#drawer'));
}

function onSearch() {
  const input = $('#search');
  state.query = input.value;
  $('#search-clear').hidden = input.value === '';
  render.list();
}

function clearSearch() {
  $('#search').value = '';
  onSearch();
}

// Escape closes the innermost thing first: the menu, then a dialog, then the drawer, then it
// leaves a field (emptying a non-empty search). False when there was nothing to close.
function closeInnermost() {
  const el = document.activeElement;
  if (menuShown()) hideMenu();
  else if (modalOpen()) closeModal();
  else if (drawerOpen()) closeDrawer();
  else if (inField(el)) {
    el.blur();
    if (el.id === 'search' && state.query !== '') clearSearch();
  } else return false;
  return true;
}

// What each of the page's keys (keys.js) does; each takes the key from the page unless it says.
const ON_KEY = Object.freeze({
  close: (e) => {
    if (closeInnermost()) e.preventDefault();
  },
  checkAll: (e) => {
    e.preventDefault();
    if (hasBackupDir() && !modalOpen()) updateAll();
  },
  search: (e) => {
    e.preventDefault();
    if (!modalOpen()) $('#search').focus();
  },
  add: (e) => {
    e.preventDefault();
    if (!modalOpen()) focusAdd();
  },
  settings: (e) => {
    e.preventDefault();
    dialogs.settings();
  },
  // Outside a field, and only once there is a backup folder to add to.
  paste: (e) => {
    if (inField(document.activeElement) || modalOpen() || !hasBackupDir()) return;
    e.preventDefault();
    pasteIntoField();
  },
});

// The repository `id` as the page holds it, or its id alone.
const repoOf = (id) => state.repos.get(id) ?? { id };

export function onKey(e) {
  const ctrl = e.ctrlKey || e.metaKey;
  const key = keyOf(e);
  if (menuShown() && menuKey(e)) return;
  if (key === 'Tab' && !ctrl && !e.altKey) {
    keepTab(e);
    return;
  }
  const pressed = pageKey(e);
  if (pressed) {
    ON_KEY[pressed.id](e);
    return;
  }
  if (ctrl && ['p', 'u', 'j', 'g', 's'].includes(key)) {
    e.preventDefault();
    return;
  }
  if (key === 'F3' || key === 'F7' || (ctrl && e.shiftKey && key === 'i')) {
    const el = document.activeElement;
    if (!(el && el.tagName === 'INPUT')) e.preventDefault();
  }
  // A focused button or field takes its own Enter: otherwise the row under the pointer runs the
  // repository verb of the key.
  const verb = verbForKey(key);
  if (verb && !controlFocused() && !modalOpen() && !menuShown()) {
    const id = rowUnderPointer();
    if (id !== null) {
      e.preventDefault();
      runVerb(verb, repoOf(id));
    }
  }
}

function wireList() {
  const list = $('#list');
  const rowOf = (e) => (e.target instanceof Element ? e.target.closest('.row') : null);
  list.addEventListener('click', (e) => {
    const row = rowOf(e);
    if (!row) return;
    const btn = e.target.closest('button[data-act]');
    if (btn && ROW_BUTTONS.includes(btn.dataset.act)) runVerb(btn.dataset.act, repoOf(row.dataset.id), btn);
    else if (!btn) openDrawer(row.dataset.id);
  });
  list.addEventListener('dblclick', (e) => {
    const row = rowOf(e);
    if (!row || e.target.closest('button')) return;
    openRowFolder(row);
  });
  // The first click of a double click opened the drawer, and its scrim took the second.
  $('#drawer-scrim').addEventListener('dblclick', (e) => {
    const row = rowBeneathScrim(e.clientX, e.clientY);
    if (row) openRowFolder(row);
  });
  list.addEventListener('contextmenu', (e) => {
    const row = rowOf(e);
    if (!row) return;
    e.preventDefault();
    rowMenu(row.dataset.id, e.clientX, e.clientY);
  });
}

function wireAdding() {
  const input = $('#add-input');
  $('#addbar').addEventListener('submit', (e) => {
    e.preventDefault();
    addFromText(input.value, { fromField: true });
  });
  $('#paste-btn').addEventListener('click', () => pasteIntoField());
  $('#empty-paste').addEventListener('click', () => pasteIntoField());
  $('#mine-btn').addEventListener('click', () => dialogs.myRepos());
  input.addEventListener('input', () => $('#add-field').classList.remove('invalid'));
  input.addEventListener('paste', (e) => {
    const text = e.clipboardData ? e.clipboardData.getData('text/plain') : '';
    if (!/[\r\n]/.test(text)) return;
    e.preventDefault();
    input.value = oneLine(text);
  });
  $('#suggest-add').addEventListener('click', () => addFromText(suggestedText()));
  $('#suggest-dismiss').addEventListener('click', dismissSuggest);
  $('#btn-check-only').addEventListener('click', () => checkAll());
}

export function wire() {
  $('#wc-min').addEventListener('click', () => appWindow.minimize().catch(() => {}));
  $('#wc-max').addEventListener('click', () => appWindow.toggleMaximize().catch(() => {}));
  const close = $('#wc-close');
  close.addEventListener('click', () => {
    close.classList.remove('hot');
    appWindow.close().catch(() => {});
  });
  close.addEventListener('pointermove', () => close.classList.add('hot'));
  close.addEventListener('pointerleave', () => close.classList.remove('hot'));
  window.addEventListener('blur', () => close.classList.remove('hot'));
  followMaximized();
  Promise.resolve(appWindow.onResized(() => {
    hideMenu();
    followMaximized();
  })).catch(() => {});

  $('#search').addEventListener('input', onSearch);
  $('#search-clear').addEventListener('click', () => {
    clearSearch();
    $('#search').focus();
  });

  $('#ob-choose').addEventListener('click', () => chooseBackupDir('choose_backup_dir'));
  $('#ob-suggested').addEventListener('click', () => chooseBackupDir('use_suggested_backup_dir'));
  $('#hero-primary').addEventListener('click', (e) => {
    if (e.currentTarget.dataset.action === 'news') setFilter('news');
    else updateAll();
  });
  $('#hero-secondary').addEventListener('click', (e) => {
    if (e.currentTarget.dataset.action === 'errors') setFilter('error');
  });
  $('#btn-settings').addEventListener('click', () => dialogs.settings());
  $('#btn-activity').addEventListener('click', () => dialogs.activity());
  wireAdding();
  wireList();
  wireDrawer();
  wireDrop();
  $('#filters').addEventListener('click', (e) => {
    const btn = e.target.closest('button');
    if (!btn) return;
    if (btn.id === 'btn-all-seen') call('mark_seen', { id: null });
    else if (btn.dataset.filter) setFilter(btn.dataset.filter);
  });
  const sort = $('#sort');
  sort.value = state.sort;
  sort.addEventListener('change', () => {
    if (!SORTS.includes(sort.value)) return;
    state.sort = sort.value;
    store('sort', state.sort);
    render.list();
  });
  $('#sb-folder').addEventListener('click', () => call('open_backup_dir'));
  $('#sb-next').addEventListener('click', () => dialogs.settings('schedule'));

  $('#modal-layer').addEventListener('mousedown', (e) => {
    if (e.target === e.currentTarget) closeModal();
  });
  document.addEventListener('mousedown', (e) => {
    if (menuShown() && !$('#menu').contains(e.target)) hideMenu();
  });
  window.addEventListener('blur', hideMenu);
  window.addEventListener('resize', hideMenu);
  $('#content').addEventListener('scroll', hideMenu, { passive: true });
  document.addEventListener('contextmenu', (e) => {
    const el = e.target instanceof Element ? e.target : null;
    if (el && el.closest('input, textarea, .v, .drawer-desc, .msg')) return;
    e.preventDefault();
  });
  document.addEventListener('error', (e) => {
    const el = e.target;
    if (el instanceof HTMLImageElement && el.closest('.avatar')) el.remove();
  }, true);
  document.addEventListener('keydown', onKey);
  document.addEventListener('mousemove', (e) => {
    pointer.x = e.clientX;
    pointer.y = e.clientY;
  }, { passive: true });

  const clipboardSoon = () => setTimeout(checkClipboard, CLIPBOARD_DELAY_MS);
  window.addEventListener('focus', clipboardSoon);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') clipboardSoon();
  });
  setInterval(() => {
    if (document.visibilityState !== 'hidden') renderAll();
  }, REDRAW_MS);
}
