import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

import { pageWorkersAsEntries } from '../../web/pageWorkerBuild';

// The bench page alone, with the page's worker built as the page builds it.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  logLevel: 'warn',
  plugins: [pageWorkersAsEntries(fileURLToPath(new URL('../../web/', import.meta.url)))],
  build: { emptyOutDir: true, target: 'es2022' },
});
