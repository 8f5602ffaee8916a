import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

// The bench page alone, built with the page's worker bundled beside it.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  logLevel: 'warn',
  worker: { format: 'es' },
  build: { emptyOutDir: true, target: 'es2022' },
});
