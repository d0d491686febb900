// scripts/check-imports on small folders of modules: each verdict and the circles it names.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '../..');
const fixtures = path.join(root, 'tests/fixtures/imports');

const CASES = [
  // A diamond, a comment that looks like an import and a dynamic import back: no circle.
  { folder: 'clean', status: 0, named: [] },
  // Through a multi-line import, an `export ... from` and a bare import; and a self-import.
  { folder: 'circle', status: 1,
    named: ['import circle: a.js -> b.js -> c.js -> a.js', 'import circle: self.js -> self.js'] },
];

describe('scripts/check-imports', () => {
  for (const c of CASES) {
    it(`${c.folder}: exits ${c.status} naming ${c.named.length} circle(s)`, () => {
      const run = spawnSync(path.join(root, 'scripts/check-imports'), [path.join(fixtures, c.folder)],
        { encoding: 'utf8' });
      assert.equal(run.status, c.status, run.stderr);
      const named = run.stderr.split('\n').filter((l) => l.startsWith('import circle:'));
      assert.deepEqual(named, c.named);
    });
  }
});
