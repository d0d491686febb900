// Sizes, relative times, dates and interval labels in the page language.
import { fmt, t } from './i18n.js';

export function size(bytes) {
  if (bytes === null || bytes === undefined) return '–';
  const k = 1024;
  if (bytes < k) return `${bytes} B`;
  if (bytes < k * k) return `${fmt.nf0.format(bytes / k)} KB`;
  if (bytes < k * k * k) return `${fmt.nf1.format(bytes / (k * k))} MB`;
  return `${fmt.nf1.format(bytes / (k * k * k))} GB`;
}

// Rounds to the nearest whole number, halves towards the later time.
const round = (x) => Math.floor(x + 0.5);

export function rel(time, now = Date.now()) {
  if (!time) return '';
  const ms = new Date(time).getTime();
  if (Number.isNaN(ms)) return '';
  const d = (ms - now) / 1000;
  const a = Math.abs(d);
  if (a < 45) return t(d < 0 ? 'zeit.eben' : 'zeit.gleich');
  if (a < 3600) return fmt.rtf.format(round(d / 60), 'minute');
  if (a < 86400) return fmt.rtf.format(round(d / 3600), 'hour');
  if (a < 30 * 86400) return fmt.rtf.format(round(d / 86400), 'day');
  if (a < 365 * 86400) return fmt.rtf.format(round(d / 86400 / 30), 'month');
  return fmt.rtf.format(round(d / 86400 / 365), 'year');
}

export function shortDate(time) {
  const date = new Date(time);
  const f = date.getFullYear() === new Date().getFullYear() ? fmt.dfShort : fmt.dfShortYear;
  return f.format(date);
}

export function intervalLabel(hours) {
  if ([1, 24, 168, 336].includes(hours)) return t(`iv.${hours}`);
  if (hours % 24 === 0) return t('iv.tage', { n: hours / 24 });
  return t('iv.std', { n: hours });
}

export function gross(text) {
  const s = String(text ?? '');
  return s.charAt(0).toUpperCase() + s.slice(1);
}

// A model id as its short display name ("Claude Sonnet 4.5" reads "Sonnet 4.5"); an id the
// stored model list does not know stays as it is.
export function shortModel(id, models = []) {
  const m = (models || []).find((x) => x && x.id === id);
  if (!m || typeof m.displayName !== 'string') return String(id ?? '');
  return m.displayName.replace(/^Claude\s+/, '');
}
