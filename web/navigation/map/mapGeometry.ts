// The map's arithmetic, apart from the renderer: ring polygons, zoom limits, the fit
// padding, the chart state from sampled hits, the survey flag from zoom-9 tile keys, the
// hatch pattern's pixels and track thinning.

import type { Box, LatLon } from '../route/vocabulary';

export type { Box, LatLon };

export interface Sides {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

const EARTH_RADIUS_M = 6_378_137;

/** A circle of `radiusM` metres round a point, as 73 [lon, lat] pairs (the first repeated). */
export function ringPolygon(lat: number, lon: number, radiusM: number): number[][] {
  const d = ((radiusM / EARTH_RADIUS_M) * 180) / Math.PI;
  const cosLat = Math.cos((lat * Math.PI) / 180);
  const out: number[][] = [];
  for (let k = 0; k <= 72; k++) {
    const a = (k / 72) * 2 * Math.PI;
    out.push([lon + (d / cosLat) * Math.cos(a), lat + d * Math.sin(a)]);
  }
  return out;
}

// ---- Zoom ---------------------------------------------------------------------------------------

export const MIN_ZOOM = 4;
export const DEFAULT_MAX_ZOOM = 17;

/** The zoom range of a map whose highest zoom is `maxZoom` (never below the lowest). */
export function zoomRange(maxZoom: number = DEFAULT_MAX_ZOOM): { min: number; max: number } {
  return { min: MIN_ZOOM, max: Math.max(MIN_ZOOM, Number.isFinite(maxZoom) ? maxZoom : DEFAULT_MAX_ZOOM) };
}

export function clampZoom(zoom: number, maxZoom?: number): number {
  const { min, max } = zoomRange(maxZoom);
  return Math.min(max, Math.max(min, zoom));
}

/** The renderer counts zoom in 512-pixel tiles: one level below ours. */
export const toRendererZoom = (zoom: number) => zoom - 1;
export const fromRendererZoom = (zoom: number) => zoom + 1;

// ---- Fit padding ----------------------------------------------------------------------------------

/** Room kept clear for the controls round the map's edge. */
export const CONTROL_ROOM: Readonly<Sides> = Object.freeze({ top: 10, right: 64, bottom: 44, left: 8 });
export const DEFAULT_FIT_PADDING = 28;

/**
 * The padding of a fit: the given padding plus the controls' room, each pair of opposite
 * sides scaled down to at most 60 % of the canvas across them.
 */
export function fitPadding(padding: number | Partial<Sides> | undefined, widthPx: number, heightPx: number): Sides {
  const given = padding ?? DEFAULT_FIT_PADDING;
  const p: Sides =
    typeof given === 'number'
      ? { top: given, right: given, bottom: given, left: given }
      : { top: 0, right: 0, bottom: 0, left: 0, ...given };
  let top = p.top + CONTROL_ROOM.top, bottom = p.bottom + CONTROL_ROOM.bottom;
  let left = p.left + CONTROL_ROOM.left, right = p.right + CONTROL_ROOM.right;
  const fit = (a: number, b: number, across: number): [number, number] => {
    const limit = 0.6 * Math.max(0, across);
    if (a + b <= limit) return [a, b];
    const k = a + b > 0 ? limit / (a + b) : 0;
    return [Math.floor(a * k), Math.floor(b * k)];
  };
  [left, right] = fit(left, right, widthPx);
  [top, bottom] = fit(top, bottom, heightPx);
  return { top, right, bottom, left };
}

// ---- Chart state ----------------------------------------------------------------------------------

export type ChartState = 'pending' | 'zoomed-out' | 'raster' | 'charted' | 'partial' | 'none' | 'failed';

export const SAMPLE_COLUMNS = 8;
export const SAMPLE_ROWS = 6;

/** The centres of the 8 × 6 grid the chart is sampled at, in canvas pixels. */
export function sampleGrid(widthPx: number, heightPx: number): { x: number; y: number }[] {
  const out: { x: number; y: number }[] = [];
  for (let r = 0; r < SAMPLE_ROWS; r++)
    for (let c = 0; c < SAMPLE_COLUMNS; c++)
      out.push({ x: ((c + 0.5) * widthPx) / SAMPLE_COLUMNS, y: ((r + 0.5) * heightPx) / SAMPLE_ROWS });
  return out;
}

export interface ChartSample {
  zoom: number;
  chartUsable: boolean;
  /** How many grid points lie on a chart polygon, of how many. */
  hits: number;
  points: number;
  /** Chart-tile errors since the last idle pass. */
  tileErrors: number;
  /** The chart layers the grid is sampled on are in the renderer's style. */
  layersReady: boolean;
}

export function chartStateOf(s: ChartSample): ChartState {
  if (s.zoom < 5) return 'zoomed-out';
  if (!s.chartUsable) return 'raster';
  // The renderer can fall idle after the chart's metadata arrived but before its layers
  // are in the style: sampling then finds nothing, which is not "no chart here".
  if (!s.layersReady) return 'pending';
  if (s.points > 0 && s.hits >= s.points) return 'charted';
  if (s.hits > 0) return 'partial';
  return s.tileErrors > 0 ? 'failed' : 'none';
}

// ---- Survey coverage --------------------------------------------------------------------------------

export const SURVEY_KEY_ZOOM = 9;
export const SURVEY_TILE_SCAN_LIMIT = 4096;

export function tileX(lon: number, z: number): number {
  const n = 2 ** z;
  return Math.min(n - 1, Math.max(0, Math.floor(((lon + 180) / 360) * n)));
}

export function tileY(lat: number, z: number): number {
  const n = 2 ** z;
  const r = (Math.max(-85.0511, Math.min(85.0511, lat)) * Math.PI) / 180;
  const y = ((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * n;
  return Math.min(n - 1, Math.max(0, Math.floor(y)));
}

export interface SurveyCoverage {
  minZoom: number;
  /** Tile keys of zoom 9, "9/x/y". */
  covered: ReadonlySet<string>;
}

/**
 * Whether the survey data covers the view: at or above its lowest zoom, any zoom-9 tile
 * between the view's corners is covered; a range of more than 4,096 tiles is not scanned
 * and counts as covered whenever any tile is.
 */
export function surveyCoversView(survey: SurveyCoverage | null, view: Box, zoom: number): boolean {
  if (!survey || Math.round(zoom) < survey.minZoom) return false;
  const x0 = tileX(view.minLon, SURVEY_KEY_ZOOM), x1 = tileX(view.maxLon, SURVEY_KEY_ZOOM);
  const y0 = tileY(view.maxLat, SURVEY_KEY_ZOOM), y1 = tileY(view.minLat, SURVEY_KEY_ZOOM);
  const span = (Math.abs(x1 - x0) + 1) * (Math.abs(y1 - y0) + 1);
  if (span > SURVEY_TILE_SCAN_LIMIT) return survey.covered.size > 0;
  for (let x = Math.min(x0, x1); x <= Math.max(x0, x1); x++)
    for (let y = Math.min(y0, y1); y <= Math.max(y0, y1); y++)
      if (survey.covered.has(`${SURVEY_KEY_ZOOM}/${x}/${y}`)) return true;
  return false;
}

// ---- Hatch pattern ----------------------------------------------------------------------------------

export const HATCH_IMAGE_ID = 'qb-chart-hatch';
export const HATCH_SIZE = 24;
export const HATCH_PIXEL_RATIO = 2;

/** The hatch pattern's RGBA pixels: diagonal stripes of #bcc7ce on #dfe6ea, fully opaque. */
export function hatchPixels(): Uint8Array {
  const out = new Uint8Array(HATCH_SIZE * HATCH_SIZE * 4);
  for (let y = 0; y < HATCH_SIZE; y++)
    for (let x = 0; x < HATCH_SIZE; x++) {
      const stripe = (x + y) % 24 < 6;
      const i = (y * HATCH_SIZE + x) * 4;
      out.set(stripe ? [0xbc, 0xc7, 0xce, 255] : [0xdf, 0xe6, 0xea, 255], i);
    }
  return out;
}

// ---- Tracks -----------------------------------------------------------------------------------------

export const TRACK_POINT_LIMIT = 400;

/** At most `limit` points, evenly picked, keeping the first and the last. */
export function thinPoints<T>(points: readonly T[], limit: number = TRACK_POINT_LIMIT): T[] {
  if (points.length <= limit) return [...points];
  if (limit < 2) return points.slice(-1);
  const out: T[] = [];
  const step = (points.length - 1) / (limit - 1);
  for (let i = 0; i < limit; i++) out.push(points[Math.round(i * step)]);
  return out;
}
