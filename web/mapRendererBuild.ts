// The map renderer as the page ships it. maplibre-gl publishes two closed bundles, the
// renderer and its worker, each with its own copy of what both run (the style language, the
// tile, glyph and geometry types, the messages between them): a third of the worker's weight
// shipped twice. The build compiles both from the package's own sources instead, the worker as
// a module entry of the page's own build, so what they share lands once, in chunks the map and
// its worker both import (the worker is started as a module worker from the page's origin).
// The sources are compiled as the package compiles them: a field declared without a value
// is a type only (an ES2022 class field would set it to undefined after the base class's
// constructor filled it: every struct array of the renderer would lose its views). Only the
// page's build does this; type checks and unit tests keep the published bundle.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { transformWithOxc, type Plugin } from 'vite';

const SOURCE = fileURLToPath(new URL('../node_modules/maplibre-gl/src/', import.meta.url));
/** How web/navigation/map names the worker's file: the published worker's URL. */
const WORKER_URL_SPECIFIER = 'maplibre-gl/dist/maplibre-gl-worker.mjs?url';
const WORKER_URL_ID = '\0qb-map-worker-url';

export function mapRendererFromSource(): Plugin {
  let worker = '';
  return {
    name: 'qb-map-renderer-from-source',
    apply: 'build',
    enforce: 'pre',
    buildStart() {
      worker = this.emitFile({ type: 'chunk', id: path.join(SOURCE, 'source/worker.ts'), name: 'maplibre-gl-worker' });
    },
    resolveId(id) {
      if (id === 'maplibre-gl') return path.join(SOURCE, 'index.ts');
      if (id === WORKER_URL_SPECIFIER) return WORKER_URL_ID;
      return null;
    },
    load(id) {
      return id === WORKER_URL_ID ? `export default import.meta.ROLLUP_FILE_URL_${worker};` : null;
    },
    async transform(code, id) {
      if (!id.startsWith(SOURCE) || !id.endsWith('.ts')) return null;
      const out = await transformWithOxc(code, id, { lang: 'ts', typescript: { removeClassFieldsWithoutInitializer: true } });
      return { code: out.code, map: out.map };
    },
  };
}
