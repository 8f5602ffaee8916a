import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';
import { TEST_LIMIT_MS } from './limits';

// The routers end to end (*.routers.test.tsx under tests/): the page's router code against a
// fake router on a vessel-network address, through the real native LAN commands of a
// serving qb-invoke. tests/run.d/46-netns-routers.sh runs these inside a private network
// namespace with 192.168.8.23/24 on loopback.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  oxc: { jsx: { runtime: 'automatic' } },
  test: {
    include: ['tests/**/*.routers.test.tsx'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
    // Every lower floor's needs in their neutral form, before each file.
    setupFiles: ['web/app/testing/neutralNeedsSetup.ts'],
    fileParallelism: false,
    // Bounds a loaded machine cannot reach (tests/limits.ts): the suite's time limit is the clock.
    testTimeout: TEST_LIMIT_MS,
    hookTimeout: TEST_LIMIT_MS,
  },
});
