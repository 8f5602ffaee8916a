import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';
import { TEST_LIMIT_MS } from './limits';

// Page code against real native code (*.native.test.ts and .tsx under tests/): the built
// qb-invoke (QB_INVOKE) runs native commands and serves the web-hook receiver, beside the
// peers' fakes on loopback. tests/run.d/45-native-page.sh runs these inside a private
// network namespace.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  oxc: { jsx: { runtime: 'automatic' } },
  test: {
    include: ['tests/**/*.native.test.ts', 'tests/**/*.native.test.tsx'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
    // Every lower floor's needs in their neutral form, before each file.
    setupFiles: ['web/app/testing/neutralNeedsSetup.ts'],
    // Fixed addresses (the receiver on port 3030, devices on port 80 of 127.0.0.2): the
    // files must not overlap.
    fileParallelism: false,
    // Bounds a loaded machine cannot reach (tests/limits.ts): the suite's time limit is the clock.
    testTimeout: TEST_LIMIT_MS,
    hookTimeout: TEST_LIMIT_MS,
  },
});
