import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// A flood stops the valve, end to end: tests/run.d/47-valve-flood.sh runs these inside a
// private network namespace with QB_INVOKE set to the built qb-invoke.
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  oxc: { jsx: { runtime: 'automatic' } },
  test: {
    include: ['tests/valves/**/*.test.ts', 'tests/valves/**/*.test.tsx'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
    // One receiver on port 3030 and one gateway on port 80 of 127.0.0.2.
    fileParallelism: false,
    testTimeout: 30000,
    hookTimeout: 30000,
  },
});
