// A user's story through the page's script interface, against the real engine, git's own server
// and the archive host: choose the backup folder, add a repository from pasted text, find its
// backup on disk, update it again, remove it with its backups.
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openStory } from './support/kit.mjs';

describe('keeping a repository', () => {
  let story;

  before(async () => {
    story = await openStory();
    await story.seed.commit('ana', 'tool', { 'README.md': '# tool\n', 'src/main.c': 'int x;\n' });
  });

  after(async () => {
    await story?.close();
  });

  test('a cancelled folder dialog changes nothing', async () => {
    await story.dialog.cancel();
    assert.equal(await story.invoke('choose_backup_dir'), null);
    const snap = await story.invoke('get_snapshot');
    assert.equal(snap.settings.backupDir, null);
    const rec = await story.host.record();
    assert.deepEqual(rec.dialogs, [{
      kind: 'folder', title: 'Backup-Ordner wählen', startFolder: story.paths.program,
    }]);
  });

  test('the picked folder becomes the backup folder', async () => {
    await story.dialog.pick(story.paths.backups);
    const snap = await story.invoke('choose_backup_dir');
    assert.equal(snap.settings.backupDir, story.paths.backups);
    await story.waitForEvent('log', (e) => e.message === `Backup-Ordner: ${story.paths.backups}`);
    await story.settle();
  });

  test('pasted text adds the repository and its first backup lands in its folder', async () => {
    const result = await story.invoke('add_repos',
      { input: 'Schau mal:\n  https://github.com/ana/tool  \n' });
    assert.deepEqual(result, { added: ['ana/tool'], duplicates: [], failed: [], owners: [] });

    const stored = await story.waitForEvent('repo-updated',
      (view) => view.id === 'ana/tool' && view.versions.length === 1);
    assert.equal(stored.status, 'current');
    const folder = path.join(story.paths.backups, 'ana', 'tool');
    const zips = readdirSync(folder).filter((f) => f.endsWith('.zip'));
    assert.equal(zips.length, 1);
    assert.match(zips[0], /^tool_main_\d{4}-\d\d-\d\d_\d{6}_[0-9a-f]{7}\.zip$/);
    assert.equal(stored.versions[0].fileName, zips[0]);
    // The check showed its work on the way.
    const kinds = (await story.events('repo-updated'))
      .filter((v) => v.id === 'ana/tool').map((v) => v.activity.kind);
    assert.ok(kinds.includes('checking'), kinds.join());
    assert.equal(kinds.at(-1), 'idle');
  });

  test('updating it again finds it up to date', async () => {
    assert.equal(await story.invoke('update_repo', { id: 'ana/tool', force: false }), null);
    const toast = await story.waitForEvent('toast');
    assert.deepEqual(toast, { kind: 'success', text: 'ana/tool ist bereits aktuell.' });
    await story.settle();
    const zips = readdirSync(path.join(story.paths.backups, 'ana', 'tool'))
      .filter((f) => f.endsWith('.zip'));
    assert.equal(zips.length, 1);
  });

  test('removing it with its backups leaves no folder behind', async () => {
    assert.equal(await story.invoke('remove_repo', { id: 'ana/tool', deleteFiles: true }), null);
    assert.equal(await story.waitForEvent('repo-removed'), 'ana/tool');
    assert.equal(existsSync(path.join(story.paths.backups, 'ana')), false);
    assert.ok(existsSync(story.paths.backups));
    const logs = await story.invoke('get_logs');
    assert.equal(logs[0].message, 'Entfernt (1 Sicherungen gelöscht)');
    assert.equal(logs[0].repo, 'ana/tool');
    const snap = await story.invoke('get_snapshot');
    assert.deepEqual(snap.repos, []);
    assert.deepEqual(snap.settings.adoptIgnored, []);
  });

  test('rejections come back in the language the page chose', async () => {
    assert.equal(await story.rejection('delete_version', { id: 'ana/tool', fileName: 'a/b.zip' }),
      'Ungültiger Dateiname.');
    assert.equal(await story.rejection('remove_repo', { id: 'ana/tool' }),
      'invalid args `deleteFiles` for command `remove_repo`: command remove_repo missing ' +
      'required key deleteFiles');
  });
});

describe('when things go wrong', () => {
  let story;

  before(async () => {
    story = await openStory({ backupDir: true });
    await story.seed.commit('ana', 'tool', { 'README.md': '# tool\n' });
  });

  after(async () => {
    await story?.close();
  });

  test('a folder dialog that fails or never answers is a rejection, and nothing changes', async () => {
    await story.dialog.fail('Die Auswahl ist keine lokale Datei.');
    assert.equal(await story.rejection('choose_backup_dir'), 'Die Auswahl ist keine lokale Datei.');
    await story.dialog.neverAnswer();
    assert.equal(await story.rejection('choose_backup_dir'), 'channel closed');
    const snap = await story.invoke('get_snapshot');
    assert.equal(snap.settings.backupDir, story.paths.backups);
    const rec = await story.host.record();
    assert.equal(rec.dialogs.length, 2);
    assert.equal(rec.dialogs[1].startFolder, story.paths.backups);
  });

  test('a failing archive host leaves the error with the repository, stamped by the set clock', async () => {
    const now = await story.clock.set('2031-05-04T10:00:00Z');
    assert.equal(now, '2031-05-04T10:00:00Z');
    await story.seed.fail('archives', '/ana/tool/', 503);
    await story.invoke('add_repos', { input: 'ana/tool' });
    const failed = await story.waitForEvent('repo-updated',
      (view) => view.id === 'ana/tool' && view.remote.error !== null && view.activity.kind === 'idle');
    assert.equal(failed.remote.checkedAt, now);
    assert.deepEqual(failed.versions, []);
    await story.settle();

    // Once the host answers again, the next update stores the backup.
    await story.seed.clearFailures('archives');
    await story.invoke('update_repo', { id: 'ana/tool', force: false });
    const stored = await story.waitForEvent('repo-updated',
      (view) => view.id === 'ana/tool' && view.versions.length === 1);
    assert.equal(stored.remote.error, null);
    // The name holds the local time of the set clock.
    assert.match(stored.versions[0].fileName, /_2031-05-0[345]_\d{6}_/);
  });
});
