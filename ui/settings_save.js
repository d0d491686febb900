// Saving the settings: one setting, or a command that changes them, each in its turn
// (settings_queue.js), the answered snapshot applied. The open settings dialog is drawn again
// after a save, so that a control that was not saved shows the stored value.
import { call } from './channel.js';
import { applySnapshot, state } from './state.js';
import { queued } from './settings_queue.js';
import { views } from './registry.js';

export const THEMES = Object.freeze(['system', 'light', 'dark']);

const settings = () => state.settings || {};

// The open settings dialog drawn anew from the state (nothing while it is closed).
export const redrawSettings = () => views.renderSettings();

// The record `save_settings` takes, its keys in this order, from the settings `s`.
export function settingsInput(s) {
  return {
    autoCheck: !!s.autoCheck,
    intervalHours: Number(s.intervalHours),
    autoDownload: !!s.autoDownload,
    checkOnStartup: !!s.checkOnStartup,
    keepVersions: Number(s.keepVersions),
    parallelDownloads: Number(s.parallelDownloads),
    autostart: !!s.autostart,
    closeToTray: !!s.closeToTray,
    notifications: !!s.notifications,
    watchByDefault: s.watchByDefault === true,
    autoAdopt: s.autoAdopt !== false,
    githubToken: s.githubToken ?? null,
    theme: THEMES.includes(s.theme) ? s.theme : 'system',
    aiApiKey: s.aiApiKey ?? null,
    aiModel: s.aiModel ?? null,
    aiEffort: s.aiEffort ?? null,
    aiAuto: !!s.aiAuto,
  };
}

// Saves one setting. `value` may be a function of the settings, worked out when the save is
// sent (a stepper counts from the newest value). Resolves true when it was saved; the dialog
// is drawn again either way.
export function saveSetting(key, value) {
  return queued(async () => {
    const now = settings();
    const next = { ...now, [key]: typeof value === 'function' ? value(now) : value };
    applySnapshot(await call('save_settings', { settings: settingsInput(next) }));
  }).then(() => {
    redrawSettings();
    return true;
  }, () => {
    redrawSettings();
    return false;
  });
}

// Sends a settings-changing command in its turn; its answered snapshot is applied. Resolves
// with the snapshot, fails as the command does.
export function sendQueued(cmd, args) {
  return queued(async () => {
    const snap = await call(cmd, args);
    if (snap) applySnapshot(snap);
    return snap;
  });
}
