import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));

// The page is served from the shell's embedded table, so every asset lands under a
// flat /assets/ folder with a content hash, and nothing is inlined as a script.
export default defineConfig({
  root,
  base: './',
  publicDir: 'assets/public',
  oxc: { jsx: { runtime: 'automatic' } },
  build: {
    outDir: fileURLToPath(new URL('../build/web-dist', import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: 'es2022',
  },
});
