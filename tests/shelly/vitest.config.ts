import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// The Shelly client over real sockets: tests/run.d/46-shelly-netns.sh runs these inside a
// private network namespace with QB_INVOKE set to the built qb-invoke.
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  oxc: { jsx: { runtime: 'automatic' } },
  test: {
    include: ['tests/shelly/**/*.test.ts', 'tests/shelly/**/*.test.tsx'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
    // One receiver on port 3030 and one device on port 80: the files must not overlap.
    fileParallelism: false,
    testTimeout: 20000,
    hookTimeout: 20000,
  },
});
