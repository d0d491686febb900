// What the frame draws itself: onboarding or main view, the hero card, the filter counts, the
// empty list and the status bar. Every text from the back end goes in as text, never as markup.
import { $, $$ } from './dom.js';
import { t, tn } from './i18n.js';
import { icon } from './icons.js';
import { hasBackupDir, state } from './state.js';
import { intervalLabel, rel, size } from './format.js';
import { activityKind, isBusy } from './status.js';

export function counts() {
  const c = { all: 0, current: 0, news: 0, outdated: 0, missing: 0, attention: 0, error: 0, busy: 0 };
  for (const r of state.repos.values()) {
    c.all += 1;
    const s = r.status;
    if (s === 'current' || s === 'seen') c.current += 1;
    if (r.news) c.news += 1;
    if (s === 'outdated') c.outdated += 1;
    if (s === 'missing' || s === 'unknown') c.missing += 1;
    if (s === 'outdated' || s === 'missing' || s === 'unknown') c.attention += 1;
    if (s === 'error') c.error += 1;
    if (isBusy(r)) c.busy += 1;
  }
  return c;
}

export function renderFrame() {
  const folder = hasBackupDir();
  $('#onboarding').hidden = folder;
  $('#main').hidden = !folder;
  $('#statusbar').classList.toggle('invisible', !folder);
  if (!folder) {
    const p = (state.paths && state.paths.suggestedBackupDir) || '';
    $('#ob-suggested-path').textContent = t('ob.vorschlag', { p });
  }
}

function setButton(btn, iconName, label) {
  btn.innerHTML = icon(iconName);
  const span = document.createElement('span');
  span.textContent = label;
  btn.append(span);
}

function heroIcon(style, iconName) {
  const el = $('#hero-icon');
  el.className = style ? `hero-icon ${style}` : 'hero-icon';
  el.innerHTML = iconName ? icon(iconName) : '<span class="spinner"></span>';
}

export function renderHero() {
  const c = counts();
  const s = state.settings || {};
  const primary = $('#hero-primary');
  const secondary = $('#hero-secondary');
  const progress = $('#hero-progress');
  secondary.hidden = true;
  progress.hidden = true;
  // What the primary button does besides a check run: the case drawn says it (wire.js).
  delete primary.dataset.action;
  primary.disabled = false;
  primary.classList.remove('danger');
  primary.classList.add('primary');
  primary.hidden = c.all === 0 && !state.run.running;

  const last = s.lastFullCheck ? t('hero.last', { rel: rel(s.lastFullCheck) }) : t('nie.geprueft');
  const next = s.autoCheck && state.nextCheckAt
    ? t('hero.next', { rel: rel(state.nextCheckAt) }) : t('hero.auto.aus');
  let title;
  let sub;
  const run = state.run;
  if (run.running) {
    heroIcon('busy', null);
    title = run.cancelling ? t('hero.abbruch')
      : t('hero.pruefe', { done: run.done, total: run.total });
    const loading = [...state.repos.values()].filter((r) => activityKind(r) === 'downloading');
    if (loading.length) {
      const names = loading.slice(0, 3).map((r) => r.name).join(', ');
      sub = t('hero.lade', { names: loading.length > 3 ? `${names} …` : names });
    } else {
      sub = t('hero.vergleiche');
    }
    progress.hidden = false;
    const pct = run.total > 0 ? Math.max(4, (run.done / run.total) * 100) : 0;
    $('#hero-bar').style.width = `${Math.min(100, pct)}%`;
    setButton(primary, 'stop', t('abbrechen'));
    primary.classList.remove('primary');
    primary.disabled = !!run.cancelling;
  } else if (c.all === 0) {
    heroIcon('', 'archive');
    title = t('hero.bereit');
    sub = t('hero.bereit.sub');
    setButton(primary, 'refresh', t('alle.pruefen'));
  } else if (c.busy > 0) {
    heroIcon('busy', null);
    title = c.busy === 1 ? t('hero.busy.1') : t('hero.busy.n', { n: c.busy });
    sub = `${last} · ${next}`;
    setButton(primary, 'refresh', t('alle.pruefen'));
  } else if (c.error > 0 && c.attention === 0) {
    heroIcon('err', 'alert');
    title = c.error === 1 ? t('hero.err.1') : t('hero.err.n', { n: c.error });
    sub = t('hero.err.sub', { last });
    setButton(primary, 'refresh', t('erneut'));
    secondary.hidden = false;
    secondary.dataset.action = 'errors';
    secondary.textContent = t('fehler.zeigen');
  } else if (c.attention > 0) {
    heroIcon('warn', 'downCircle');
    title = c.attention === 1 ? t('hero.upd.1') : t('hero.upd.n', { n: c.attention });
    const parts = [];
    if (c.outdated) parts.push(t('hero.mitneu', { n: c.outdated }));
    if (c.missing) parts.push(t('hero.nichtges', { n: c.missing }));
    if (c.error) parts.push(t('mit.fehler', { n: c.error }));
    parts.push(last);
    sub = parts.join(' · ');
    setButton(primary, 'download', t('alle.aktualisieren'));
  } else if (c.news > 0) {
    heroIcon('warn', 'eye');
    title = c.news === 1 ? t('hero.news.1') : t('hero.news.n', { n: c.news });
    sub = t('hero.news.sub', { last, next });
    setButton(primary, 'compare', t('neues.zeigen'));
    primary.dataset.action = 'news';
  } else {
    heroIcon('ok', 'checkCircle');
    title = t('hero.ok');
    const watched = [...state.repos.values()].filter((r) => r.watchOnly).length;
    const backed = c.all - watched;
    const parts = [];
    if (backed > 0) parts.push(t('gesichert', { x: tn('n.repos', backed) }));
    if (watched > 0) parts.push(t('hero.beob', { n: watched }));
    parts.push(last, next);
    sub = parts.join(' · ');
    setButton(primary, 'refresh', t('jetzt.pruefen'));
  }
  $('#hero-title').textContent = title;
  $('#hero-sub').textContent = sub;
}

// The list head's counts.
export function renderCounts() {
  const c = counts();
  for (const tab of $$('#filters [data-filter]')) {
    const f = tab.dataset.filter;
    const n = c[f] || 0;
    tab.querySelector('[data-count]').textContent = n ? String(n) : '';
    const active = f === state.filter;
    tab.classList.toggle('active', active);
    tab.setAttribute('aria-selected', String(active));
  }
  $('#btn-all-seen').hidden = c.news === 0;
  return c;
}

export function renderStatusbar() {
  const s = state.settings || {};
  $('#sb-folder-text').textContent = s.backupDir || '–';
  let versions = 0;
  let bytes = 0;
  for (const r of state.repos.values()) {
    versions += (r.versions || []).length;
    bytes += r.localSize || 0;
  }
  $('#sb-size').textContent = [tn('n.sich', versions), size(bytes),
    tn('sb.staende', s.keepVersions ?? 0)].join(' · ');
  let next;
  if (s.autoCheck) {
    next = t('sb.auto', { iv: intervalLabel(s.intervalHours) });
    if (state.nextCheckAt && !state.run.running) next += t('sb.next', { rel: rel(state.nextCheckAt) });
  } else {
    next = t('sb.aus');
  }
  $('#sb-next-text').textContent = next;
}
