import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  oxc: { jsx: { runtime: 'automatic' } },
  test: {
    include: ['web/**/*.test.ts', 'web/**/*.test.tsx', 'tests/fakes/**/*.test.ts'],
    environment: 'node',
    testTimeout: 20000,
  },
});
