// The AI tab of the settings dialog: the Claude key (masked, shown on request), the model list,
// the effort, automatic classification and classifying everything that waits. The key field
// gets the snapshot's mask through its `.value`, never through the markup.
import { $, esc } from './dom.js';
import { t, th, tn } from './i18n.js';
import { icon } from './icons.js';
import { call } from './channel.js';
import { state } from './state.js';
import { toast } from './toast.js';
import { TOKEN_PAGES } from './hosts.js';
import { group, row, segmentsCtl, switchCtl } from './controls.js';
import { redrawSettings as renderSettings, saveSetting, sendQueued } from './settings_save.js';

export const EFFORT_KEYS = Object.freeze(['low', 'medium', 'high', 'xhigh', 'max']);

const models = (s) => (Array.isArray(s.aiModels) ? s.aiModels : []);
export const aiConnected = (s) => models(s).length > 0;
export const keyPresent = (s) => typeof s.aiApiKey === 'string' && s.aiApiKey.trim() !== '';
const storedModel = (s) => models(s).find((m) => m.id === s.aiModel) || null;

// The efforts the stored model offers, in their fixed order; all five for an unknown model,
// the first alone when the model lists none.
export function effortsOffered(s) {
  const m = storedModel(s);
  if (!m) return [...EFFORT_KEYS];
  const listed = EFFORT_KEYS.filter((e) => (m.efforts || []).includes(e));
  return listed.length ? listed : [EFFORT_KEYS[0]];
}

// The effort to save after the model changed to `model`, or null when the stored one stays.
export function effortAfterModel(model, stored) {
  const listed = (model && model.efforts) || [];
  if (!listed.length || listed.includes(stored)) return null;
  return listed.includes('low') ? 'low' : listed[0];
}

const waiting = () => [...state.repos.values()].filter((r) => !r.ai).length;

function modelChoice(s, connected) {
  const list = connected
    ? models(s).map((m) => ({ value: m.id, label: m.displayName || m.id }))
    : [{ value: s.aiModel ?? '', label: s.aiModel ?? '' }];
  const opts = list.map((o) => `<option value="${esc(o.value)}"${o.value === s.aiModel ? ' selected' : ''}>` +
    `${esc(o.label)}</option>`).join('');
  return `<select class="select ai-model" data-model${connected ? '' : ' disabled'}>${opts}</select>`;
}

export function aiPage() {
  const s = state.settings || {};
  const connected = aiConnected(s);
  const present = keyPresent(s);
  const offered = effortsOffered(s);
  const m = waiting();
  const status = connected
    ? `<span class="acc-ok">${icon('check')}${th('ai.verbunden', { n: models(s).length })}</span>`
    : th('ai.nicht');
  const keyRow = `<div class="set-row wide"><div class="set-text"><div class="set-title">${th('ai.key')}</div>` +
    `<div class="set-desc">${th('ai.key.d')}</div><div class="acc-token">` +
    '<input type="password" class="field" id="ai-key" placeholder="sk-ant-…" spellcheck="false" autocomplete="off">' +
    `<button type="button" class="btn" data-reveal>${th('zeigen')}</button>` +
    `<button type="button" class="btn primary" data-key>${th(connected ? 'ai.neuladen' : 'verbinden')}</button>` +
    `</div><div class="ai-status">${status}` +
    `<button type="button" class="link-btn" data-create-key>${th('ai.erstellen')}</button></div></div></div>`;
  const efforts = offered.map((e) => ({ value: e, label: t(`eff.${e}`) }));
  const model = storedModel(s);
  const effortOff = !connected || (!!model && !(model.efforts || []).length);
  return `<h2 class="set-h">${th('ki.titel')}</h2><p class="set-lead">${th('ai.lead')}</p>` +
    group(th('ai.keygruppe'), [keyRow]) +
    group(th('ai.analyse'), [
      row({ title: th('ai.modell'), desc: th('ai.modell.d'), disabled: !connected, control: modelChoice(s, connected) }),
      row({ title: th('ai.aufwand'), desc: th('ai.aufwand.d'), disabled: effortOff,
        control: segmentsCtl('aiEffort', efforts, s.aiEffort, effortOff) }),
      row({ title: th('ai.auto'), desc: th('ai.auto.d'), disabled: !present,
        control: switchCtl('aiAuto', !!s.aiAuto, !present) }),
      row({ title: th('ai.alle'), desc: m ? tn('ai.warten', m) : th('ai.alleda'),
        control: `<button type="button" class="btn small" data-classify${present && m ? '' : ' disabled'}>` +
          `${icon('sparkle')}<span>${th('ai.jetzt')}</span></button>` }),
    ]) +
    `<p class="set-note small">${th('ai.hinweis')}</p>`;
}

async function keyButton(page) {
  const s = state.settings || {};
  const field = $('#ai-key', page);
  const btn = $('[data-key]', page);
  if (!field.value.trim()) {
    if (filled(s.aiApiKey)) {
      if (await saveSetting('aiApiKey', '')) toast(t('ai.entfernt'), 'success');
    } else {
      field.focus();
    }
    return;
  }
  btn.disabled = true;
  btn.innerHTML = `<span class="spinner small"></span><span>${th('verbinde')}</span>`;
  try {
    const snap = await sendQueued('ai_list_models', { apiKey: field.value.trim() });
    const n = snap && snap.settings && Array.isArray(snap.settings.aiModels) ? snap.settings.aiModels.length : 0;
    toast(t('ai.ok', { n }), 'success');
  } catch {
    // the error toast is shown
  }
  renderSettings();
}

function filled(v) {
  return v !== null && v !== undefined && v !== '';
}

async function chooseModel(id) {
  const model = models(state.settings || {}).find((m) => m.id === id) || null;
  if (!(await saveSetting('aiModel', id))) return;
  const effort = effortAfterModel(model, (state.settings || {}).aiEffort);
  if (effort) await saveSetting('aiEffort', effort);
}

export function wireAiPage(page) {
  const field = $('#ai-key', page);
  field.value = (state.settings && state.settings.aiApiKey) || '';
  const reveal = $('[data-reveal]', page);
  reveal.addEventListener('click', () => {
    const masked = field.type === 'password';
    field.type = masked ? 'text' : 'password';
    reveal.textContent = t(masked ? 'verbergen' : 'zeigen');
  });
  $('[data-key]', page).addEventListener('click', () => keyButton(page));
  $('[data-create-key]', page).addEventListener('click', () => call('open_url', { url: TOKEN_PAGES.claude }));
  $('[data-model]', page).addEventListener('change', (e) => chooseModel(e.target.value));
  for (const b of page.querySelectorAll('[data-segments="aiEffort"] [data-value]')) {
    b.addEventListener('click', () => saveSetting('aiEffort', b.dataset.value));
  }
  $('[data-switch="aiAuto"]', page).addEventListener('change', (e) => saveSetting('aiAuto', e.target.checked));
  $('[data-classify]', page).addEventListener('click', () => {
    call('ai_analyze_missing').then(() => toast(t('ai.laeuft'), 'info'), () => {});
  });
}
