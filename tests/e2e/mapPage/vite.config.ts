import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

import { mapRendererFromSource } from '../../../web/mapRendererBuild';

// The map test page, built like the application page (flat hashed assets, nothing inlined,
// the map renderer and its worker compiled from source as the page ships them).
// tests/run.d/50-browser.sh builds it with QB_WEB_OUT and the map's VITE_QB_* settings
// pointing at the fake chart services.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  publicDir: false,
  plugins: [mapRendererFromSource()],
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
