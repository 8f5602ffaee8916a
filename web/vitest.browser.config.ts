import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';
import { TEST_LIMIT_MS, WAIT_LIMIT_MS } from '../tests/limits';

// The built page in a real browser (*.browser.test.ts under tests/): needs the page built
// against the fakes, the identity emulator and Chromium; tests/run.d/50-browser.sh runs it.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  test: {
    include: ['tests/**/*.browser.test.ts'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
    // Bounds a loaded machine cannot reach (tests/limits.ts): the suite's time limit is the clock.
    testTimeout: TEST_LIMIT_MS,
    hookTimeout: TEST_LIMIT_MS,
    // A page on a busy machine may take seconds to show what a poll waits for.
    expect: { poll: { timeout: WAIT_LIMIT_MS } },
    // One file at a time in one namespace: the fake cloud and the emulator listen on fixed
    // ports. tests/run.d/50-browser.sh runs files side by side, each lane in its own namespace.
    fileParallelism: false,
  },
});
