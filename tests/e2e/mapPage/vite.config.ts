import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

// The map test page, built like the application page (flat hashed assets, nothing inlined).
// tests/run.d/50-browser.sh builds it with QB_WEB_OUT and the map's VITE_QB_* settings
// pointing at the fake chart services.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  publicDir: false,
  oxc: { jsx: { runtime: 'automatic' } },
  build: {
    outDir: process.env.QB_WEB_OUT || fileURLToPath(new URL('../../../build/map-page', import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: 'es2022',
  },
});
