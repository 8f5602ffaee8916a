import { defineConfig } from 'vitest/config';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { TEST_LIMIT_MS } from '../tests/limits';

const root = fileURLToPath(new URL('..', import.meta.url));

const INCLUDE = ['web/**/*.test.ts', 'web/**/*.test.tsx', 'tests/fakes/**/*.test.ts', 'tools/**/*.test.ts'];
// *.int.test.ts need the identity emulator; tests/run.d/30-cloud.sh runs them.
// *.netns.test.ts sweep addresses; tests/run.d/35-web-netns.sh runs them in a namespace.
// *.native.test.ts(x) drive real native code; tests/run.d/45-native-page.sh runs them.
const EXCLUDE = ['**/node_modules/**', '**/*.int.test.ts', '**/*.netns.test.ts', '**/*.native.test.ts', '**/*.native.test.tsx'];
const ELSEWHERE = /\.(?:int|netns|native)\.test\.tsx?$/;

/**
 * The test files by how they must run: screen files ask for a DOM with their own
 * `// @vitest-environment jsdom` line; logic files that replace modules (`vi.mock`) need a
 * module graph of their own, since a module another file loaded first keeps the real one.
 * Everything else is a plain logic file.
 */
function sortFiles(): { screens: string[]; mocking: string[] } {
  const screens: string[] = [];
  const mocking: string[] = [];
  const walk = (dir: string) => {
    if (!fs.existsSync(dir)) return;
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      if (e.name === 'node_modules' || e.name.startsWith('.')) continue;
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (/\.test\.tsx?$/.test(e.name) && !ELSEWHERE.test(e.name)) {
        const text = fs.readFileSync(p, 'utf8');
        const file = path.relative(root, p).split(path.sep).join('/');
        if (/^\s*\/\/\s*@vitest-environment\s+jsdom\b/m.test(text)) screens.push(file);
        else if (/\bvi\.(?:mock|doMock)\(/.test(text)) mocking.push(file);
      }
    }
  };
  for (const top of ['web', 'tests/fakes', 'tools']) walk(path.join(root, top));
  return { screens: screens.sort(), mocking: mocking.sort() };
}

const { screens, mocking } = sortFiles();

// Screen files whose code hands typed arrays to Node's own objects (WebCrypto's `subtle`
// refuses a Uint8Array made in another realm): they run in a process of their own instead of
// a fresh context of a shared worker.
const OWN_REALM = ['web/routers/ui/OsInstallCard.test.tsx'];
// A project whose list is empty would otherwise take every file.
const only = (files: string[]) => (files.length > 0 ? files : ['no such file']);

// Logic files run in Node and share their workers' module state (no per-file isolation): a
// file must leave the globals, timers, listeners and fakes it changes as it found them
// (`--sequence.shuffle` finds one that does not). Files that mock modules get a process each.
// Screen files get a fresh jsdom and module graph each, in a new context of a reused worker
// (`vmThreads`: the DOM library and the packages load once per worker, not once per file).
export default defineConfig({
  root,
  oxc: { jsx: { runtime: 'automatic' } },
  test: {
    // Bounds a loaded machine cannot reach (tests/limits.ts): the suite's time limit is the clock.
    testTimeout: TEST_LIMIT_MS,
    hookTimeout: TEST_LIMIT_MS,
    // Every lower floor's needs in their neutral form, before each file (a test that wants a
    // real or a fake need provides it); `vi.waitFor` waits the shared bound unless told.
    setupFiles: ['web/app/testing/neutralNeedsSetup.ts', 'web/app/testing/waitBoundSetup.ts'],
    projects: [
      {
        extends: true,
        test: {
          name: 'logic',
          include: INCLUDE,
          exclude: [...EXCLUDE, ...screens, ...mocking],
          environment: 'node',
          isolate: false,
        },
      },
      {
        extends: true,
        test: {
          name: 'mocking',
          include: only(mocking),
          exclude: EXCLUDE,
          environment: 'node',
        },
      },
      {
        extends: true,
        test: {
          name: 'screens',
          include: only(screens),
          exclude: [...EXCLUDE, ...OWN_REALM],
          environment: 'jsdom',
          pool: 'vmThreads',
        },
      },
      {
        extends: true,
        test: {
          name: 'screens in their own realm',
          include: only(OWN_REALM.filter((f) => screens.includes(f))),
          exclude: EXCLUDE,
          environment: 'jsdom',
        },
      },
    ],
  },
});
