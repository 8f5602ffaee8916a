import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';
import { TEST_LIMIT_MS } from '../tests/limits';

// Integration tests that need outside peers started by their suite script (the identity
// emulator, fakes): *.int.test.ts anywhere under web/ and tests/.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  oxc: { jsx: { runtime: 'automatic' } },
  test: {
    include: ['web/**/*.int.test.ts', 'tests/**/*.int.test.ts'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
    // Every lower floor's needs in their neutral form, before each file.
    setupFiles: ['web/app/testing/neutralNeedsSetup.ts', 'web/app/testing/waitBoundSetup.ts'],
    // The files share one identity emulator, and two of them start by deleting every account
    // in it: run side by side, that wipe removed the accounts another file had just made.
    fileParallelism: false,
    // Bounds a loaded machine cannot reach (tests/limits.ts): the suite's time limit is the clock.
    testTimeout: TEST_LIMIT_MS,
    hookTimeout: TEST_LIMIT_MS,
  },
});
