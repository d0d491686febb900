// Connects the frame's controls, the keyboard and the window to their actions, once.
import { $ } from './dom.js';
import { t } from './i18n.js';
import { appWindow, call } from './channel.js';
import { hasBackupDir, render, renderAll, SORTS, state, store } from './state.js';
import { closeDrawer, drawerOpen } from './drawer.js';
import { hideMenu, menuShown } from './menu.js';
import { closeModal, modalOpen } from './modal.js';
import { checkClipboard, chooseBackupDir, setFilter, updateAll } from './actions.js';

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
// leaves a field (emptying a non-empty search).
export function onKey(e) {
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (key === 'Escape') {
    const el = document.activeElement;
    if (menuShown()) hideMenu();
    else if (modalOpen()) closeModal();
    else if (drawerOpen()) closeDrawer();
    else if (inField(el)) {
      el.blur();
      if (el.id === 'search' && state.query !== '') clearSearch();
    } else return;
    e.preventDefault();
    return;
  }
  if ((ctrl && key === 'r') || key === 'F5') {
    e.preventDefault();
    if (hasBackupDir() && !modalOpen()) updateAll();
    return;
  }
  if (ctrl && key === 'f') {
    e.preventDefault();
    if (!modalOpen()) $('#search').focus();
    return;
  }
  if (ctrl && ['p', 'u', 'j', 'g', 's'].includes(key)) e.preventDefault();
}

export function wire() {
  $('#wc-min').addEventListener('click', () => appWindow.minimize().catch(() => {}));
  $('#wc-max').addEventListener('click', () => appWindow.toggleMaximize().catch(() => {}));
  $('#wc-close').addEventListener('click', () => appWindow.close().catch(() => {}));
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
  $('#hero-primary').addEventListener('click', () => {
    if (state.heroAction === 'news') setFilter('news');
    else updateAll();
  });
  $('#hero-secondary').addEventListener('click', (e) => {
    if (e.currentTarget.dataset.action === 'errors') setFilter('error');
  });
  $('#addbar').addEventListener('submit', (e) => e.preventDefault());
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

  $('#modal-layer').addEventListener('mousedown', (e) => {
    if (e.target === e.currentTarget) closeModal();
  });
  $('#drawer-scrim').addEventListener('click', closeDrawer);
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

  const clipboardSoon = () => setTimeout(checkClipboard, CLIPBOARD_DELAY_MS);
  window.addEventListener('focus', clipboardSoon);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') clipboardSoon();
  });
  setInterval(() => {
    if (document.visibilityState !== 'hidden') renderAll();
  }, REDRAW_MS);
}
