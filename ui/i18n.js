// The page language, text lookup and the number and date formats.
//
// t(key, values)   the text with its placeholders filled, as plain text: put it into the page
//                  with textContent (or through th when building markup)
// th(key, values)  the same as markup: a plain text is escaped after filling; a text that holds
//                  markup gets its values escaped before filling
// Placeholders are filled in one pass, so a value that itself reads "{n}" stays as it is.
import { MARKUP, T } from './texts.js';
import { esc } from './dom.js';

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

// The language of the web view's user interface: German for "de…" and for nothing, else English.
export function systemLang(language) {
  const l = String(language || '').toLowerCase();
  return l === '' || l.startsWith('de') ? 'de' : 'en';
}

export let LANG = systemLang(navigator.language);
export let LOCALE = 'de-DE';
export const fmt = {};

export function setLang(lang) {
  if (lang === 'de' || lang === 'en') LANG = lang;
}

export function setLocale() {
  LOCALE = LANG === 'de' ? 'de-DE' : 'en-GB';
  const time = { hour: '2-digit', minute: '2-digit' };
  fmt.nf0 = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 0 });
  fmt.nf1 = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 1 });
  fmt.rtf = new Intl.RelativeTimeFormat(LANG, { numeric: 'auto' });
  fmt.dfShort = new Intl.DateTimeFormat(LOCALE, { day: 'numeric', month: 'short', ...time });
  fmt.dfShortYear = new Intl.DateTimeFormat(LOCALE,
    { day: 'numeric', month: 'short', year: 'numeric', ...time });
  fmt.dfLong = new Intl.DateTimeFormat(LOCALE,
    { weekday: 'short', day: 'numeric', month: 'long', year: 'numeric', ...time });
}
setLocale();

function raw(key) {
  const table = T[LANG];
  if (Object.hasOwn(table, key)) return table[key];
  if (Object.hasOwn(T.de, key)) return T.de[key];
  return key;
}

function fill(text, values, map) {
  return text.replace(PLACEHOLDER, (_, name) => {
    const v = values && Object.hasOwn(values, name) ? values[name] : undefined;
    return map(v === undefined || v === null ? '' : String(v));
  });
}

export function t(key, values) {
  return fill(raw(key), values, (v) => v);
}

export function th(key, values) {
  if (MARKUP.has(key)) return fill(raw(key), values, esc);
  return esc(t(key, values));
}

// The counted text of `key` + ".1" or ".n", with `n` the count in the page's number format.
export function tn(key, count, values) {
  return t(`${key}.${count === 1 ? '1' : 'n'}`, { ...values, n: fmt.nf0.format(count) });
}

// An AI category as the page language shows it (stored in German).
export function kat(name) {
  const key = `kat.${name}`;
  return Object.hasOwn(T[LANG], key) ? T[LANG][key] : String(name ?? '');
}

// Fills the static markup: data-t (text), data-t-title (tooltip), data-t-ph (placeholder).
export function texte(root = document) {
  document.documentElement.lang = LANG;
  for (const el of root.querySelectorAll('[data-t]')) {
    const key = el.dataset.t;
    if (MARKUP.has(key)) el.innerHTML = th(key);
    else el.textContent = t(key);
  }
  for (const el of root.querySelectorAll('[data-t-title]')) el.title = t(el.dataset.tTitle);
  for (const el of root.querySelectorAll('[data-t-ph]')) el.placeholder = t(el.dataset.tPh);
}
