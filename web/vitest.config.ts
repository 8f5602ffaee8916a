import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  oxc: { jsx: { runtime: 'automatic' } },
  test: {
    include: ['web/**/*.test.ts', 'web/**/*.test.tsx', 'tests/fakes/**/*.test.ts', 'tools/**/*.test.ts'],
    // *.int.test.ts need the identity emulator; tests/run.d/30-cloud.sh runs them.
    // *.netns.test.ts sweep addresses; tests/run.d/35-web-netns.sh runs them in a namespace.
    // *.native.test.ts(x) drive real native code; tests/run.d/45-native-page.sh runs them.
    exclude: ['**/node_modules/**', '**/*.int.test.ts', '**/*.netns.test.ts', '**/*.native.test.ts', '**/*.native.test.tsx'],
    environment: 'node',
    testTimeout: 20000,
  },
});
