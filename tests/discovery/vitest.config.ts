import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';
import { TEST_LIMIT_MS } from '../limits';

// Discovery through the real commands: tests/run.d/18-netns-discovery.sh runs these inside
// a private network namespace with 100.64.4.20/24 and then 192.168.4.20/24 on loopback and QB_INVOKE set.
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['tests/discovery/**/*.test.ts'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
    // Port 5353, port 80 of the fixed addresses and the loopback address set are shared
    // by every test in the namespace: one file and one test at a time.
    fileParallelism: false,
    sequence: { concurrent: false },
    // Bounds a loaded machine cannot reach (tests/limits.ts): the suite's time limit is the clock.
    testTimeout: TEST_LIMIT_MS,
    hookTimeout: TEST_LIMIT_MS,
  },
});
