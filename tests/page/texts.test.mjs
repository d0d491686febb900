// The page's two text tables, checked as data: the same keys in the same order, the same
// placeholders, markup only where it is meant, the house typography. Then the lookups in the
// page itself: filling, escaping, counts, categories and the language choice.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
import { openFrame, stateFile } from './support/frame.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const source = readFileSync(path.join(root, 'ui/texts.js'), 'utf8');
const { T, MARKUP } = await import(`data:text/javascript,${encodeURIComponent(source)}`);

const KAT = ['kat.Übersetzung', 'kat.Bibliothek', 'kat.Spiel', 'kat.Sonstiges', 'kat.ROM-Hack'];
const placeholders = (text) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();
const MARKUP_PATTERN = /<|&[A-Za-z#0-9]+;/;
const ALLOWED_TAGS = /^<\/?(strong|em|b)>$|^<span class="mono">$|^<\/span>$/;

describe('text tables', () => {
  const de = Object.keys(T.de);
  const en = Object.keys(T.en);

  test('both tables hold the same keys in the same order; English adds the categories', () => {
    assert.equal(de.length, 374);
    assert.deepEqual(en.slice(0, de.length), de);
    assert.deepEqual(en.slice(de.length), KAT);
    for (const k of de) assert.match(k, /^[a-z0-9]+(\.[a-z0-9]+)*$/, k);
  });

  test('each key has the same placeholders in both languages', () => {
    const differ = de.filter((k) => placeholders(T.de[k]).join() !== placeholders(T.en[k]).join());
    assert.deepEqual(differ, []);
  });

  test('markup stands only in the markup keys, and only the known elements', () => {
    for (const lang of ['de', 'en']) {
      for (const [k, v] of Object.entries(T[lang])) {
        assert.equal(MARKUP_PATTERN.test(v), MARKUP.has(k), `${lang} ${k}: ${v}`);
        for (const tag of v.match(/<[^>]*>/g) || []) assert.match(tag, ALLOWED_TAGS, `${lang} ${k}`);
      }
    }
    for (const k of MARKUP) assert.ok(Object.hasOwn(T.de, k), k);
  });

  test('typography: no straight quotes, ellipses after a blank, no three dots', () => {
    for (const lang of ['de', 'en']) {
      for (const [k, v] of Object.entries(T[lang])) {
        const text = MARKUP.has(k) ? v.replace(/<[^>]*>/g, '') : v;
        assert.doesNotMatch(text, /["']|\.\.\./, `${lang} ${k}: ${v}`);
        assert.doesNotMatch(text, /[^ ]…/, `${lang} ${k}: ${v}`);
      }
    }
  });
});

describe('texts in the page', () => {
  test('lookups: one-pass filling, escaping by kind, fallbacks, counts and categories', async () => {
    const f = await openFrame({ state: stateFile() });
    try {
      const r = await f.page.evaluate(async () => {
        const m = await import('./i18n.js');
        return {
          empty: m.t('ob.vorschlag'),
          onePass: m.t('ob.vorschlag', { p: '{p} {n} {x}' }),
          plainAsMarkup: m.th('leer.query', { q: '<img src=x onerror=alert(1)> & "{q}"' }),
          markupValue: m.th('clip.konto', { p: '<b>x</b>\'' }),
          markupKey: m.th('ab.config'),
          unknown: m.t('gibt.es.nicht'),
          one: m.tn('n.repos', 1),
          zero: m.tn('n.repos', 0),
          many: m.tn('n.repos', 1234),
          spiel: m.kat('Spiel'),
          other: m.kat('Irgendwas'),
        };
      });
      assert.deepEqual(r, {
        empty: 'Vorschlag: ',
        onePass: 'Vorschlag: {p} {n} {x}',
        plainAsMarkup: 'Kein Repository passt zu „&lt;img src=x onerror=alert(1)&gt; &amp; &quot;{q}&quot;“.',
        markupValue: 'Konto <b>&lt;b&gt;x&lt;/b&gt;&#39;</b>',
        markupKey: 'Einstellungen &amp; Liste',
        unknown: 'gibt.es.nicht',
        one: '1 Repository',
        zero: '0 Repositories',
        many: '1.234 Repositories',
        spiel: 'Spiel',
        other: 'Irgendwas',
      });
    } finally {
      await f.close();
    }
  });

  // The system language (the browser's locale) and the launcher's --lang.
  const cases = [
    { locale: 'de-AT', args: [], lang: 'de' },
    { locale: 'en-US', args: [], lang: 'en' },
    { locale: 'fr-FR', args: [], lang: 'en' },
    { locale: 'en-US', args: ['--lang', 'de'], lang: 'de' },
    { locale: 'de-DE', args: ['--lang', 'EN'], lang: 'en' },
    { locale: 'en-GB', args: ['--lang', 'fr'], lang: 'en' },
  ];
  for (const c of cases) {
    test(`system ${c.locale} with [${c.args.join(' ')}] speaks ${c.lang}`, async () => {
      const f = await openFrame({ state: stateFile(), args: c.args, context: { locale: c.locale } });
      try {
        const r = await f.page.evaluate(async () => {
          const m = await import('./i18n.js');
          return { lang: document.documentElement.lang, choose: document.getElementById('ob-choose').textContent,
            many: m.tn('n.repos', 1234), kat: m.kat('Spiel'),
            setLang: window.__calls.find((c) => c.name === 'set_lang').args };
        });
        const de = c.lang === 'de';
        assert.deepEqual(r, {
          lang: c.lang,
          choose: de ? 'Ordner wählen …' : 'Choose folder …',
          many: de ? '1.234 Repositories' : '1,234 repositories',
          kat: de ? 'Spiel' : 'Game',
          setLang: { lang: c.lang },
        });
        // The back end speaks the page's language from then on.
        assert.equal((await f.host.record()).english, !de);
      } finally {
        await f.close();
      }
    });
  }
});
