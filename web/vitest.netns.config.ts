import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';
import { TEST_LIMIT_MS } from '../tests/limits';

// Page tests whose code dials addresses beyond 127.0.0.1 (hub discovery sweeps a /24):
// *.netns.test.ts, run only by tests/run.d/35-web-netns.sh inside a private network
// namespace, where nothing they dial can leave the machine.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  oxc: { jsx: { runtime: 'automatic' } },
  test: {
    include: ['web/**/*.netns.test.ts', 'tests/**/*.netns.test.ts'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
    // Every lower floor's needs in their neutral form, before each file.
    setupFiles: ['web/app/testing/neutralNeedsSetup.ts', 'web/app/testing/waitBoundSetup.ts'],
    // Bounds a loaded machine cannot reach (tests/limits.ts): the suite's time limit is the clock.
    testTimeout: TEST_LIMIT_MS,
    hookTimeout: TEST_LIMIT_MS,
  },
});
