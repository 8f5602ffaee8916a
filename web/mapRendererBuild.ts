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
//
// The renderer can also draw the map as a globe (the "globe" and "vertical-perspective"
// projections) and over 3D terrain; the page's style asks for neither (no projection, no
// terrain) and the map never sets them, so the build leaves both out (their camera parts,
// drawing and shaders), about 15 kB with brotli.
// The factories that pick a projection's camera math, solver, motions and tile covering answer
// mercator's alone (they are never asked for another), a style asking for another projection is
// drawn in mercator with a warning (as an unknown projection name already is), and a style
// asking for terrain is drawn flat with a warning. The sky and the fog stay: a pitched map
// draws them.
//
// The renderer's debug overlays (tile boundaries, padding, collision boxes), which only a
// developer's switches on the map turn on, and its attribution control and logo, which the map
// turns off or never asks for, are left out too: asked for, they warn and draw nothing.
//
// The renderer reads its own package.json for its version alone; the build gives it that
// field instead of the whole file (scripts, dependencies and all).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { transformWithOxc, type Plugin } from 'vite';

const SOURCE = fileURLToPath(new URL('../node_modules/maplibre-gl/src/', import.meta.url));
/** How web/navigation/map names the worker's file: the published worker's URL. */
const WORKER_URL_SPECIFIER = 'maplibre-gl/dist/maplibre-gl-worker.mjs?url';
const WORKER_URL_ID = '\0qb-map-worker-url';
const STYLESHEET = fileURLToPath(new URL('../node_modules/maplibre-gl/dist/maplibre-gl.css', import.meta.url));
const MLT_TILE = path.join(SOURCE, 'source/vector_tile_mlt.ts');
const PACKAGE_JSON = fileURLToPath(new URL('../node_modules/maplibre-gl/package.json', import.meta.url));
const MLT_LEFT_OUT = `export class MLTVectorTile {
  constructor() {
    throw new Error('This map reads vector tiles in the Mapbox Vector Tile encoding only; the source asks for MapLibre Tiles ("mlt")');
  }
}
`;

const MERCATOR_ONLY = 'This map draws the mercator projection only';
const NO_TERRAIN = 'This map draws no 3D terrain';
const NO_DEBUG_OVERLAYS = 'This map draws no debug overlays (tile boundaries, padding, collision boxes)';

/** Modules of the renderer replaced whole, by path under its src/: each exports what the original does. */
export const REPLACED_MODULES: Readonly<Record<string, string>> = {
  'camera/camera_math_factory.ts': `import {MercatorCameraMath} from './mercator_camera_math.ts';
import type {ProjectedCamera} from './projected_camera.ts';
import type {CameraMath} from './camera_math.ts';
const mercatorCameraMath = new MercatorCameraMath();
export function getCameraMath(projectedCamera: ProjectedCamera): CameraMath {
    if (projectedCamera.projection !== 'mercator') throw new Error('${MERCATOR_ONLY}');
    return mercatorCameraMath;
}
`,
  'camera/camera_solver_factory.ts': `import {renderedProjection} from './camera_context.ts';
import {MercatorCameraSolver} from './mercator_camera_solver.ts';
import type {CameraContext} from './camera_context.ts';
import type {CameraSolver} from './camera_solver.ts';
const mercatorCameraSolver = new MercatorCameraSolver();
export function getCameraSolver(context: CameraContext): CameraSolver {
    if (renderedProjection(context) !== 'mercator') throw new Error('${MERCATOR_ONLY}');
    return mercatorCameraSolver;
}
`,
  'camera/camera_motions_factory.ts': `import {usesGlobeControls} from './camera_context.ts';
import {MercatorCameraMotions} from './mercator_camera_motions.ts';
import type {CameraContext} from './camera_context.ts';
import type {CameraMotions} from './camera_motions.ts';
const mercatorCameraMotions = new MercatorCameraMotions();
export function getCameraMotions(context: CameraContext): CameraMotions {
    if (usesGlobeControls(context)) throw new Error('${MERCATOR_ONLY}');
    return mercatorCameraMotions;
}
`,
  'geo/projection/covering_tiles_details_provider_factory.ts': `import {MercatorCoveringTilesDetailsProvider} from './mercator_covering_tiles_details_provider.ts';
import {renderedProjectedCamera} from '../../camera/projected_camera.ts';
import type {CoveringTilesDetailsProvider} from './covering_tiles_details_provider.ts';
import type {ProjectedCamera} from '../../camera/projected_camera.ts';
let mercatorProvider: MercatorCoveringTilesDetailsProvider | null = null;
export function getCoveringTilesDetailsProvider(projectedCamera: ProjectedCamera): CoveringTilesDetailsProvider {
    if (renderedProjectedCamera(projectedCamera).projection !== 'mercator') throw new Error('${MERCATOR_ONLY}');
    mercatorProvider ??= new MercatorCoveringTilesDetailsProvider();
    return mercatorProvider;
}
`,
  'webgl/draw/draw_terrain.ts': `import type {Painter} from '../../render/painter.ts';
import type {Terrain} from '../../render/terrain.ts';
import type {FrameRenderContext} from '../../render/frame_render_context.ts';
import type {Tile} from '../../tile/tile.ts';
function drawDepth(_painter: Painter, _terrain: Terrain, _frameRenderContext: FrameRenderContext): void {
    throw new Error('${NO_TERRAIN}');
}
function drawTerrain(_painter: Painter, _terrain: Terrain, _tiles: Tile[], _frameRenderContext: FrameRenderContext): void {
    throw new Error('${NO_TERRAIN}');
}
function drawTerrainHeightMap(_frameRenderContext: FrameRenderContext, _terrain: Terrain, _target: unknown): void {
    throw new Error('${NO_TERRAIN}');
}
export {
    drawTerrain,
    drawDepth,
    drawTerrainHeightMap
};
`,
  'webgl/draw/draw_debug.ts': `import {warnOnce} from '../../util/util.ts';
import type {FrameRenderContext} from '../../render/frame_render_context.ts';
import type {Style} from '../../style/style.ts';
import type {Painter} from '../../render/painter.ts';
import type {TileManager} from '../../tile/tile_manager.ts';
import type {OverscaledTileID} from '../../tile/tile_id.ts';
export function drawDebugPadding(_frameRenderContext: FrameRenderContext): void {
    warnOnce('${NO_DEBUG_OVERLAYS}');
}
export function drawDebug(_painter: Painter, _tileManager: TileManager, _coords: OverscaledTileID[], _frameRenderContext: FrameRenderContext): void {
    warnOnce('${NO_DEBUG_OVERLAYS}');
}
export function selectDebugSource(_style: Style, _zoom: number): TileManager | null {
    warnOnce('${NO_DEBUG_OVERLAYS}');
    return null;
}
`,
  'webgl/draw/draw_collision_debug.ts': `import {warnOnce} from '../../util/util.ts';
import type {FrameRenderContext} from '../../render/frame_render_context.ts';
import type {StyleLayer} from '../../style/style_layer.ts';
import type {TileManager} from '../../tile/tile_manager.ts';
import type {OverscaledTileID} from '../../tile/tile_id.ts';
export function drawCollisionDebug(_tileManager: TileManager, _layer: StyleLayer, _coords: OverscaledTileID[], _isText: boolean, _frameRenderContext: FrameRenderContext): void {
    warnOnce('${NO_DEBUG_OVERLAYS}');
}
`,
  'geo/projection/projection_factory.ts': `import {warnOnce} from '../../util/util.ts';
import {MercatorProjection} from './mercator_projection.ts';
import {CRSWorldCoordinateHelper} from './crs.ts';
import {getRegisteredProjection} from './projection_crud.ts';
import type {ProjectionSpecification} from '@maplibre/maplibre-gl-style-spec';
import type {Projection} from './projection.ts';
import type {CameraProjectionKind} from '../../camera/camera_context.ts';
export function createProjectionFromName(name: ProjectionSpecification['type'], _globalState: Record<string, any>): {
    projection: Projection;
    cameraProjection: CameraProjectionKind;
} {
    const registered = typeof name === 'string' ? getRegisteredProjection(name) : undefined;
    if (registered) return {projection: new MercatorProjection(new CRSWorldCoordinateHelper(registered)), cameraProjection: 'mercator'};
    if (name !== 'mercator') warnOnce(\`${MERCATOR_ONLY}; the style asks for \${JSON.stringify(name)} and is drawn in mercator.\`);
    return {projection: new MercatorProjection(), cameraProjection: 'mercator'};
}
`,
};

/** Edits in place, by path under the renderer's src/: each text to find occurs there exactly once. */
export const RENDERER_EDITS: Readonly<Record<string, readonly { find: string; put: string }[]>> = {
  'camera/project_camera.ts': [
    {
      find: "    if (context.projection === 'vertical-perspective') return createVerticalPerspectiveProjectedCamera(metrics);\n",
      put: `    throw new Error('${MERCATOR_ONLY}');\n`,
    },
  ],
  'shaders/shaders.ts': [
    // The globe's and the terrain's shaders: only their projection and their drawing, left out
    // above, ask for them.
    { find: '    projectionGlobe: prepare(projectionGlobeFrag, projectionGlobeVert),\n', put: '    projectionGlobe: undefined,\n' },
    { find: '    terrain: prepare(terrainFrag, terrainVert),\n', put: '    terrain: undefined,\n' },
    { find: '    terrainDepth: prepare(terrainDepthFrag, terrainVertDepth),\n', put: '    terrainDepth: undefined,\n' },
    { find: '    terrainHeight: prepare(terrainHeightFrag, terrainHeightVert),\n', put: '    terrainHeight: undefined,\n' },
  ],
  'ui/map.ts': [
    {
      find: `        if (resolvedOptions.attributionControl)
            this.addControl(new AttributionControl(typeof resolvedOptions.attributionControl === 'boolean' ? undefined : resolvedOptions.attributionControl));

        if (resolvedOptions.maplibreLogo)
            this.addControl(new LogoControl(), resolvedOptions.logoPosition);
`,
      put: `        if (resolvedOptions.attributionControl || resolvedOptions.maplibreLogo)
            warnOnce('This map adds no attribution control or logo');
`,
    },
    {
      find: `            // add terrain
            const tileManager = this.style.tileManagers[options.source];`,
      put: `            warnOnce(\`This map draws no 3D terrain; the style's terrain on source "\${options.source}" is left out.\`);
            return this;
            const tileManager = this.style.tileManagers[options.source];`,
    },
  ],
};

/** A renderer source with its edits made; throws, naming the file, when an edit's text is not there exactly once. */
export function editedRendererSource(file: string, code: string): string {
  let out = code;
  for (const { find, put } of RENDERER_EDITS[file] ?? []) {
    const at = out.indexOf(find);
    if (at < 0 || out.indexOf(find, at + 1) >= 0)
      throw new Error(`maplibre-gl/src/${file} changed: the text the page's build replaces is not there once (${JSON.stringify(find.trim().slice(0, 60))})`);
    out = out.slice(0, at) + put + out.slice(at + find.length);
  }
  return out;
}

/** The renderer's package.json as the build gives it to the renderer: its version alone. */
export function packageVersionOnly(json: string): string {
  const { version } = JSON.parse(json) as { version?: unknown };
  if (typeof version !== 'string') throw new Error('maplibre-gl/package.json names no version');
  return JSON.stringify({ version });
}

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
      if (id === MLT_TILE) return MLT_LEFT_OUT;
      if (id === PACKAGE_JSON) return packageVersionOnly(fs.readFileSync(id, 'utf8'));
      return id.startsWith(SOURCE) ? (REPLACED_MODULES[path.relative(SOURCE, id)] ?? null) : null;
    },
    async transform(code, id) {
      if (id === STYLESHEET) return { code: withoutControlIcons(code), map: null };
      if (!id.startsWith(SOURCE) || !id.endsWith('.ts')) return null;
      const file = path.relative(SOURCE, id);
      const out = await transformWithOxc(REPLACED_MODULES[file] ? code : editedRendererSource(file, code), id, { lang: 'ts', typescript: { removeClassFieldsWithoutInitializer: true } });
      return { code: out.code, map: out.map };
    },
  };
}
