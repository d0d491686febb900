// Screenshots of every settings tab, the account import dialog and the activity dialog, light
// and dark, for people to look at (kept in the build folder, beside the test host).
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { hostBinary } from './support/host.mjs';
import { frames } from './support/frame.mjs';
import { answerCommand, openWith } from './support/dialogs.mjs';

const shots = path.join(path.dirname(hostBinary()), 'page-shots');
const TABS = ['general', 'schedule', 'storage', 'github', 'ai', 'about'];
const LISTED = [
  { name: 'portal', fullName: 'team/portal', description: 'Customer portal with a rather long description that runs past the row', stars: 1520, language: 'TypeScript', fork: false, archived: false, private: false },
  { name: 'infra', fullName: 'team/infra', description: 'Deployment scripts', stars: 12, language: 'HCL', fork: false, archived: true, private: false },
  { name: 'docs', fullName: 'team/docs', description: null, stars: 0, language: null, fork: false, archived: false, private: true },
];

describe('screenshots of the dialogs', () => {
  for (const scheme of ['light', 'dark']) {
    test(scheme, async () => {
      mkdirSync(shots, { recursive: true });
      const f = await openWith({
        settings: {
          githubToken: 'ghp_ShotToken', githubUser: { login: 'ana', name: 'Ana Example', avatarUrl: null },
          aiApiKey: 'sk-ant-ShotKey', aiModel: 'claude-big', aiEffort: 'high',
          aiModels: [{ id: 'claude-big', displayName: 'Claude Big', efforts: ['low', 'high', 'max'], structuredOutputs: true }],
        },
        repos: ['team/portal', 'ana/tool'],
      });
      try {
        await f.page.setViewportSize({ width: 1120, height: 760 });
        await f.page.emulateMedia({ colorScheme: scheme, reducedMotion: 'reduce' });
        await f.host.post('log', JSON.stringify({ level: 'success', message: 'team/portal gesichert' }));
        await f.host.post('log', JSON.stringify({ level: 'error', message: 'Server antwortete 502' }));
        await f.page.click('#btn-settings');
        for (const tab of TABS) {
          await f.page.click(`[data-tab="${tab}"]`);
          await frames(f.page);
          await f.page.screenshot({ path: path.join(shots, `settings-${tab}-${scheme}.png`) });
        }
        await answerCommand(f.page, 'list_owner_repos', LISTED);
        await f.page.evaluate(async () => (await import('./import_dialog.js'))
          .openOwnerImport('team', { host: 'gitlab.example.org' }));
        await f.page.waitForSelector('#modal .imp-row');
        await f.page.check('#modal input[data-key="team/docs"]');
        await f.page.screenshot({ path: path.join(shots, `import-${scheme}.png`) });
        await f.page.keyboard.press('Escape');
        await f.page.click('#btn-activity');
        await f.page.waitForSelector('#modal .log-row');
        await f.page.screenshot({ path: path.join(shots, `activity-${scheme}.png`) });
      } finally {
        await f.close();
      }
    });
  }
});
