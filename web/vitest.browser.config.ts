import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// The built page in a real browser (*.browser.test.ts under tests/): needs the page built
// against the fakes, the identity emulator and Chromium; tests/run.d/50-browser.sh runs it.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  test: {
    include: ['tests/**/*.browser.test.ts'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
    testTimeout: 60000,
    hookTimeout: 60000,
    // A page on a busy machine may take seconds to show what a poll waits for.
    expect: { poll: { timeout: 15000 } },
    // One file at a time in one namespace: the fake cloud and the emulator listen on fixed
    // ports. tests/run.d/50-browser.sh runs files side by side, each lane in its own namespace.
    fileParallelism: false,
  },
});
