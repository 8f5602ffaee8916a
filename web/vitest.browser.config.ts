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
    // One browser at a time: the fake cloud and the emulator listen on fixed ports.
    fileParallelism: false,
  },
});
