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
//
// The renderer also carries a decoder for a second vector-tile encoding (MapLibre Tiles), about
// 15 kB with brotli, used only by a source that declares `encoding: "mlt"`. The page's own
// sources are raster or Mapbox Vector Tiles, and so are the street styles' tile sets, so the
// build leaves the decoder out: a tile in that encoding fails to load with a sentence saying
// why, as a tile the renderer cannot parse does.
//
// The renderer's stylesheet draws the icons of its controls (zoom, compass, locate, full
// screen, globe, terrain, attribution, logo) as inline images, six sevenths of its size. The
// map adds no control and turns the attribution off, so those rules style nothing; the build
// drops every rule that both names only controls and carries an inline image, and keeps the
// rest as it is (the map's frame, canvas, markers, popups, box zoom and control corners).
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { transformWithOxc, type Plugin } from 'vite';

const SOURCE = fileURLToPath(new URL('../node_modules/maplibre-gl/src/', import.meta.url));
/** How web/navigation/map names the worker's file: the published worker's URL. */
const WORKER_URL_SPECIFIER = 'maplibre-gl/dist/maplibre-gl-worker.mjs?url';
const WORKER_URL_ID = '\0qb-map-worker-url';
const STYLESHEET = fileURLToPath(new URL('../node_modules/maplibre-gl/dist/maplibre-gl.css', import.meta.url));
const MLT_TILE = path.join(SOURCE, 'source/vector_tile_mlt.ts');
const MLT_LEFT_OUT = `export class MLTVectorTile {
  constructor() {
    throw new Error('This map reads vector tiles in the Mapbox Vector Tile encoding only; the source asks for MapLibre Tiles ("mlt")');
  }
}
`;

/** The stylesheet without its rules that name only controls and carry an inline image. */
export function withoutControlIcons(css: string): string {
  const drawsAControlIcon = (selectors: string, body: string) =>
    /url\(\s*["']?data:/.test(body) && selectors.split(',').every((s) => s.includes('.maplibregl-ctrl'));
  let out = '';
  let at = 0;
  while (at < css.length) {
    const open = css.indexOf('{', at);
    if (open < 0) {
      out += css.slice(at);
      break;
    }
    let depth = 1;
    let end = open + 1;
    for (; end < css.length && depth > 0; end++) depth += css[end] === '{' ? 1 : css[end] === '}' ? -1 : 0;
    const prelude = css.slice(at, open);
    const body = css.slice(open + 1, end - 1);
    if (prelude.trim().startsWith('@') && body.includes('{')) {
      const inner = withoutControlIcons(body);
      if (inner.trim() !== '') out += `${prelude}{${inner}}`;
    } else if (!drawsAControlIcon(prelude, body)) out += `${prelude}{${body}}`;
    at = end;
  }
  return out;
}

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
      if (id === WORKER_URL_ID) return `export default import.meta.ROLLUP_FILE_URL_${worker};`;
      return id === MLT_TILE ? MLT_LEFT_OUT : null;
    },
    async transform(code, id) {
      if (id === STYLESHEET) return { code: withoutControlIcons(code), map: null };
      if (!id.startsWith(SOURCE) || !id.endsWith('.ts')) return null;
      const out = await transformWithOxc(code, id, { lang: 'ts', typescript: { removeClassFieldsWithoutInitializer: true } });
      return { code: out.code, map: out.map };
    },
  };
}
