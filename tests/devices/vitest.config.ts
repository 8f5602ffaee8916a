import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';
import { TEST_LIMIT_MS } from '../limits';

// Settings → Devices through the real commands: tests/run.d/44-netns-devices.sh runs these
// inside a private network namespace with 192.168.4.20/24 on loopback and QB_INVOKE set.
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  oxc: { jsx: { runtime: 'automatic' } },
  test: {
    include: ['tests/devices/**/*.netns.test.tsx'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
    // Port 80 of the fixed addresses is shared by every test in the namespace: one at a time.
    fileParallelism: false,
    sequence: { concurrent: false },
    // Bounds a loaded machine cannot reach (tests/limits.ts): the suite's time limit is the clock.
    testTimeout: TEST_LIMIT_MS,
    hookTimeout: TEST_LIMIT_MS,
  },
});
