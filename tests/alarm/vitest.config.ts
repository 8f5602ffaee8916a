import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// The alarm engine against the real web-hook receiver: tests/run.d/45-alarm-receiver.sh
// runs these with QB_INVOKE set to the built qb-invoke.
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  oxc: { jsx: { runtime: 'automatic' } },
  test: {
    include: ['tests/alarm/**/*.test.ts', 'tests/alarm/**/*.test.tsx'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
    testTimeout: 20000,
    hookTimeout: 20000,
  },
});
