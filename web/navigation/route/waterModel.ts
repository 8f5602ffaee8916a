// The water model of one box: NOAA ENC Direct's depth, land and unsurveyed areas and its
// charted dangers, with the product's land-mask, depth and survey-bathymetry tiles. Every
// query that did not complete is recorded, so the model can say it is incomplete and
// nothing built from it is called clear.

import { boxIntersection, readRings, ringsBox, tileBox, tileName, type Rings } from './geo';
import { messageOf } from '../../core/base/guards';
import { fetchText, type RouteServices } from './services';
import { indexRings, ringsContainIndexed } from './polygonIndex';
import { loadTileService, type TileServiceLoad } from './tileService';
import type { Box } from './vocabulary';

// ---- Shapes ------------------------------------------------------------------------------

export interface DepthArea {
  rings: Rings;
  /** Shoal depth in metres, or null. */
  drval1: number | null;
  band: number;
}

export interface Hazard {
  layerId: number;
  objectClass: string;
  geometryKind: 'point' | 'area' | 'line';
  objectId: number | null;
  /** [lon, lat]; empty when the geometry was unusable. */
  vertices: number[][];
  /** Rings or paths, for tracing the edges of areas and lines. */
  parts: number[][][];
  valsouM: number | null;
  objnam: string | null;
}

export interface LandMask {
  regions: Box[];
  water: Rings[];
}

export interface ChannelLane {
  id: string;
  band: number;
  name: string;
  points: number[][];
}

export interface BathyTile {
  bbox: [number, number, number, number];
  w: number;
  h: number;
  nodata: number;
  /** Decimetres, rows from the north. */
  d: Int16Array;
}

export interface SurveyBathymetry {
  attribution: string;
  notForNavigation: string;
  tiles: BathyTile[];
}

export type FailureKind = 'budget' | 'request' | 'truncated';

export interface ModelFailure {
  layer: string;
  service: string;
  kind: FailureKind;
  box: Box | null;
  error: string;
}

export interface WaterModel {
  bbox: Box;
  depthAreas: DepthArea[];
  landAreas: Rings[];
  unsurveyedAreas: Rings[];
  hazards: Hazard[];
  landMask: LandMask | null;
  lanes: ChannelLane[];
  bathymetry: SurveyBathymetry | null;
  complete: boolean;
  failures: ModelFailure[];
  requests: number;
  log: string[];
}

// ---- ENC Direct layers ----------------------------------------------------------------------

export type EncService = 'harbour' | 'coastal';

export interface EncLayer {
  id: number;
  name: string;
  service: EncService;
  outFields: string;
  kind: 'depth' | 'land' | 'unsurveyed' | 'danger';
  objectClass?: string;
  geometryKind?: 'point' | 'area' | 'line';
}

export const ENC_AREA_LAYERS: readonly EncLayer[] = Object.freeze([
  { id: 227, name: 'Harbor.Depth_Area', service: 'harbour', outFields: 'DRVAL1,DRVAL2', kind: 'depth' },
  { id: 233, name: 'Harbor.Land_Area', service: 'harbour', outFields: 'OBJECTID', kind: 'land' },
  { id: 230, name: 'Harbor.Unsurveyed_Area', service: 'harbour', outFields: 'OBJECTID', kind: 'unsurveyed' },
  { id: 171, name: 'Coastal.Land_Area', service: 'coastal', outFields: 'OBJECTID', kind: 'land' },
]);

const dangerFields = (category?: string) =>
  ['OBJECTID', 'VALSOU', ...(category ? [category] : []), 'EXPSOU', 'WATLEV', 'QUASOU', 'OBJNAM', 'SORDAT', 'DSNM'].join(',');

export const ENC_DANGER_LAYERS: readonly EncLayer[] = Object.freeze([
  { id: 34, name: 'Harbor.Underwater_Awash_Rock_point', service: 'harbour', outFields: dangerFields(), kind: 'danger', objectClass: 'UWTROC', geometryKind: 'point' },
  { id: 33, name: 'Harbor.Obstruction_point', service: 'harbour', outFields: dangerFields('CATOBS'), kind: 'danger', objectClass: 'OBSTRN', geometryKind: 'point' },
  { id: 36, name: 'Harbor.Wreck_point', service: 'harbour', outFields: dangerFields('CATWRK'), kind: 'danger', objectClass: 'WRECKS', geometryKind: 'point' },
  { id: 156, name: 'Harbor.Obstruction_area', service: 'harbour', outFields: dangerFields('CATOBS'), kind: 'danger', objectClass: 'OBSTRN', geometryKind: 'area' },
  { id: 158, name: 'Harbor.Wreck_area', service: 'harbour', outFields: dangerFields('CATWRK'), kind: 'danger', objectClass: 'WRECKS', geometryKind: 'area' },
  { id: 99, name: 'Harbor.Obstruction_line', service: 'harbour', outFields: dangerFields('CATOBS'), kind: 'danger', objectClass: 'OBSTRN', geometryKind: 'line' },
] satisfies EncLayer[]);

export const ENC_LAYER_BUDGET = 48;
export const ENC_SPLIT_DEPTH = 3;
export const ENC_SPACING_MS = 120;

export interface EncFeature {
  attributes: Record<string, unknown>;
  geometry: Record<string, unknown> | null;
}

/** The form of one envelope query. */
export function envelopeQueryForm(layer: EncLayer, box: Box): string {
  const f5 = (n: number) => n.toFixed(5);
  const geometry = `{"xmin":${f5(box.minLon)},"ymin":${f5(box.minLat)},"xmax":${f5(box.maxLon)},"ymax":${f5(box.maxLat)},"spatialReference":{"wkid":4326}}`;
  return new URLSearchParams({
    geometry,
    geometryType: 'esriGeometryEnvelope',
    inSR: '4326',
    outSR: '4326',
    spatialRel: 'esriSpatialRelIntersects',
    outFields: layer.outFields,
    returnGeometry: 'true',
    geometryPrecision: '5',
    f: 'json',
  }).toString();
}

export function quarters(b: Box): Box[] {
  const midLon = (b.minLon + b.maxLon) / 2, midLat = (b.minLat + b.maxLat) / 2;
  return [
    { minLon: b.minLon, maxLon: midLon, minLat: b.minLat, maxLat: midLat },
    { minLon: midLon, maxLon: b.maxLon, minLat: b.minLat, maxLat: midLat },
    { minLon: b.minLon, maxLon: midLon, minLat: midLat, maxLat: b.maxLat },
    { minLon: midLon, maxLon: b.maxLon, minLat: midLat, maxLat: b.maxLat },
  ];
}

class Pacer {
  private last = -Infinity;
  constructor(private readonly services: RouteServices) {}
  async wait(): Promise<void> {
    const gap = this.last + ENC_SPACING_MS - this.services.now();
    if (gap > 0) await this.services.sleep(gap);
    this.last = this.services.now();
  }
}

type QueryAnswer =
  | { ok: true; features: EncFeature[]; truncated: boolean }
  | { ok: false; kind: 'failed' | 'unusable'; message: string };

async function queryLayer(services: RouteServices, pacer: Pacer, layer: EncLayer, box: Box): Promise<QueryAnswer> {
  await pacer.wait();
  const base = layer.service === 'harbour' ? services.encHarbourUrl : services.encCoastalUrl;
  let text: string;
  try {
    text = await fetchText(services, `${base}/${layer.id}/query`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: envelopeQueryForm(layer, box),
    });
  } catch (e) {
    return { ok: false, kind: 'failed', message: messageOf(e) };
  }
  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch (e) {
    return { ok: false, kind: 'unusable', message: `unparseable JSON (${messageOf(e)})` };
  }
  if (!body || typeof body !== 'object' || Array.isArray(body)) return { ok: false, kind: 'unusable', message: 'not an object' };
  const o = body as Record<string, unknown>;
  if (o.error && typeof o.error === 'object') {
    const err = o.error as Record<string, unknown>;
    return { ok: false, kind: 'failed', message: typeof err.message === 'string' && err.message ? err.message : 'unspecified' };
  }
  if (!Array.isArray(o.features)) return { ok: false, kind: 'unusable', message: 'no features array' };
  const features: EncFeature[] = [];
  for (const f of o.features) {
    if (!f || typeof f !== 'object') continue;
    const r = f as Record<string, unknown>;
    features.push({
      attributes: r.attributes && typeof r.attributes === 'object' ? (r.attributes as Record<string, unknown>) : {},
      geometry: r.geometry && typeof r.geometry === 'object' ? (r.geometry as Record<string, unknown>) : null,
    });
  }
  return { ok: true, features, truncated: o.exceededTransferLimit === true };
}

export interface LayerLoad {
  features: EncFeature[];
  requests: number;
  failures: ModelFailure[];
}

/**
 * One layer over a box. A truncated answer is asked again as four quarter boxes, down to
 * depth 3 while at least 4 requests remain of the layer's budget; otherwise what arrived is
 * kept and the box is recorded as truncated.
 */
export async function loadEncLayer(services: RouteServices, pacer: Pacer, layer: EncLayer, box: Box): Promise<LayerLoad> {
  const out: LayerLoad = { features: [], requests: 0, failures: [] };
  const queue: { box: Box; depth: number }[] = [{ box, depth: 0 }];
  const record = (kind: FailureKind, b: Box, error: string) =>
    out.failures.push({ layer: `${layer.id} ${layer.name}`, service: layer.service, kind, box: b, error });
  while (queue.length) {
    const item = queue.shift()!;
    if (out.requests >= ENC_LAYER_BUDGET) {
      record('budget', item.box, 'BUDGET EXHAUSTED, one box left unasked');
      continue;
    }
    out.requests++;
    const answer = await queryLayer(services, pacer, layer, item.box);
    if (!answer.ok) {
      record('request', item.box, answer.kind === 'failed' ? `FAILED — ${answer.message}` : `UNUSABLE RESPONSE — ${answer.message}`);
      continue;
    }
    out.features.push(...answer.features);
    if (!answer.truncated) continue;
    const remaining = ENC_LAYER_BUDGET - out.requests - queue.length;
    if (item.depth < ENC_SPLIT_DEPTH && remaining >= 4) {
      for (const q of quarters(item.box)) queue.push({ box: q, depth: item.depth + 1 });
    } else {
      record('truncated', item.box, 'TRUNCATED and unsplittable; what arrived is kept, an unknown number is missing');
    }
  }
  return out;
}

export { Pacer as EncPacer };

// ---- Geometry of ENC features -------------------------------------------------------------------

function num(v: unknown): number | null {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v))) return Number(v);
  return null;
}

function featureRings(f: EncFeature): Rings | null {
  return f.geometry ? readRings(f.geometry.rings) : null;
}

function readPaths(v: unknown): number[][][] {
  if (!Array.isArray(v)) return [];
  const out: number[][][] = [];
  for (const path of v) {
    if (!Array.isArray(path)) continue;
    const pts = path.filter(
      (p): p is number[] => Array.isArray(p) && typeof p[0] === 'number' && typeof p[1] === 'number' && Number.isFinite(p[0]) && Number.isFinite(p[1]),
    );
    if (pts.length) out.push(pts.map((p) => [p[0], p[1]]));
  }
  return out;
}

export function hazardOf(layer: EncLayer, f: EncFeature): Hazard {
  const g = f.geometry;
  let parts: number[][][] = [];
  if (g) {
    if (layer.geometryKind === 'point') {
      const x = num(g.x), y = num(g.y);
      if (x !== null && y !== null) parts = [[[x, y]]];
    } else if (layer.geometryKind === 'area') parts = featureRings(f) ?? [];
    else parts = readPaths(g.paths);
  }
  const str = (v: unknown) => (typeof v === 'string' && v ? v : null);
  return {
    layerId: layer.id,
    objectClass: layer.objectClass ?? '',
    geometryKind: layer.geometryKind ?? 'point',
    objectId: num(f.attributes.OBJECTID),
    vertices: parts.flat(),
    parts,
    valsouM: num(f.attributes.VALSOU),
    objnam: str(f.attributes.OBJNAM),
  };
}

function hazardKey(h: Hazard): string {
  if (h.objectId !== null) return `${h.layerId}#${h.objectId}`;
  const p = h.vertices[0];
  return p ? `${h.layerId}@${p[0].toFixed(6)},${p[1].toFixed(6)}` : `${h.layerId}?`;
}

// ---- Product tiles -------------------------------------------------------------------------------

/** One depth tile: its charted depth areas and its channel lanes. */
export function parseDepthTile(body: unknown): { areas: DepthArea[]; lanes: ChannelLane[] } {
  const o = body && typeof body === 'object' ? (body as Record<string, unknown>) : {};
  const areas: DepthArea[] = [];
  for (const a of Array.isArray(o.areas) ? o.areas : []) {
    if (!a || typeof a !== 'object') continue;
    const r = a as Record<string, unknown>;
    // An area whose first ring is not a polygon is skipped whole.
    if (!Array.isArray(r.rings) || !Array.isArray(r.rings[0]) || r.rings[0].length < 3) continue;
    const rings = readRings(r.rings);
    if (!rings) continue;
    areas.push({ rings, drval1: num(r.d1), band: num(r.b) ?? 5 });
  }
  const lanes: ChannelLane[] = [];
  for (const l of Array.isArray(o.lanes) ? o.lanes : []) {
    if (!l || typeof l !== 'object') continue;
    const r = l as Record<string, unknown>;
    const pts = readPaths([r.pts])[0] ?? [];
    if (pts.length < 2) continue;
    lanes.push({ id: String(r.id ?? ''), band: num(r.b) ?? 5, name: typeof r.nam === 'string' ? r.nam : '', points: pts });
  }
  return { areas, lanes };
}

/** The shoal depth at a point: the highest-band area containing it (equal bands: the smaller). */
export function depthAmong(areas: readonly DepthArea[], lat: number, lon: number): number | null {
  let best: DepthArea | null = null;
  for (const a of areas) {
    if (a.drval1 === null || !ringsContainIndexed(a.rings, lon, lat)) continue;
    if (!best || a.band > best.band || (a.band === best.band && a.drval1 < (best.drval1 as number))) best = a;
  }
  return best ? best.drval1 : null;
}

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const BASE64_INDEX = (() => {
  const t = new Int16Array(128).fill(-1);
  for (let i = 0; i < 64; i++) t[BASE64.charCodeAt(i)] = i;
  t['-'.charCodeAt(0)] = 62;
  t['_'.charCodeAt(0)] = 63;
  return t;
})();

export function decodeBase64(text: string): Uint8Array {
  const clean = text.replace(/[\s=]/g, '');
  const out = new Uint8Array(Math.floor((clean.length * 3) / 4));
  let bits = 0, acc = 0, n = 0;
  for (let i = 0; i < clean.length; i++) {
    const c = clean.charCodeAt(i);
    const v = c < 128 ? BASE64_INDEX[c] : -1;
    if (v < 0) throw new Error('not base64');
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[n++] = (acc >> bits) & 0xff;
    }
  }
  return out.subarray(0, n);
}

/** A survey bathymetry tile; throws the sentence of a grid of the wrong size. */
export function parseBathyTile(name: string, body: unknown): BathyTile {
  const o = body && typeof body === 'object' ? (body as Record<string, unknown>) : {};
  const bbox = Array.isArray(o.bbox) && o.bbox.length === 4 && o.bbox.every((n) => typeof n === 'number' && Number.isFinite(n))
    ? (o.bbox as [number, number, number, number])
    : null;
  const w = num(o.w), h = num(o.h);
  if (!bbox || w === null || h === null || !Number.isInteger(w) || !Number.isInteger(h) || w < 1 || h < 1 || typeof o.d !== 'string')
    throw new Error(`bathymetry tile ${name}: not a bathymetry grid`);
  const bytes = decodeBase64(o.d);
  const cells = Math.floor(bytes.length / 2);
  if (bytes.length % 2 !== 0 || cells !== w * h)
    throw new Error(`bathymetry tile ${name}: grid is ${cells} cells, expected ${w * h}`);
  const d = new Int16Array(cells);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let i = 0; i < cells; i++) d[i] = view.getInt16(i * 2, true);
  return { bbox, w, h, nodata: num(o.nodata) ?? -32768, d };
}

/** The survey depth in metres at a point, or null. */
export function surveyDepthAt(bathy: SurveyBathymetry | null, lat: number, lon: number): number | null {
  if (!bathy) return null;
  for (const t of bathy.tiles) {
    const [minLon, minLat, maxLon, maxLat] = t.bbox;
    if (lon < minLon || lon > maxLon || lat < minLat || lat > maxLat) continue;
    const col = Math.min(t.w - 1, Math.floor(((lon - minLon) / (maxLon - minLon)) * t.w));
    const row = Math.min(t.h - 1, Math.floor(((maxLat - lat) / (maxLat - minLat)) * t.h));
    const v = t.d[row * t.w + col];
    if (v !== t.nodata) return v / 10;
  }
  return null;
}

export function landMaskTest(mask: LandMask): (lon: number, lat: number) => boolean | null {
  const boxes = mask.water.map(ringsBox);
  // Shorelines run to thousands of vertices: each polygon's edges are indexed by band once.
  const inside = mask.water.map(indexRings);
  return (lon, lat) => {
    if (!mask.regions.some((r) => lon >= r.minLon && lon <= r.maxLon && lat >= r.minLat && lat <= r.maxLat)) return null;
    for (let i = 0; i < mask.water.length; i++) {
      const b = boxes[i];
      if (b && lon >= b.minLon && lon <= b.maxLon && lat >= b.minLat && lat <= b.maxLat && inside[i](lon, lat)) return true;
    }
    return false;
  };
}

function notAvailableLine(name: string, load: TileServiceLoad, plural: boolean): string | null {
  const them = plural ? 'them' : 'it';
  switch (load.status) {
    case 'missing':
      return `${name}: not available (HTTP ${load.httpStatus}) — running without ${them}, as before ${them === 'it' ? 'it' : 'they'} existed`;
    case 'unreachable':
      return `${name}: meta unreachable (${load.message}) — running without ${them}`;
    case 'unusable':
      return `${name}: meta unreachable (unusable metadata) — running without ${them}`;
    case 'outside':
      return `${name}: this box is outside every declared coverage region`;
    default:
      return null;
  }
}

export interface TileLayerLoad<T> {
  value: T | null;
  tileCount: number;
  failures: ModelFailure[];
  line: string;
}

function tileFailures(prefix: string, service: string, load: TileServiceLoad): ModelFailure[] {
  // A service that answered neither its metadata nor "there is none" may hold anything here.
  if (load.status === 'unreachable' || load.status === 'unusable') {
    const name = `${service === 'land' ? 'land mask' : service === 'depth' ? 'depth tiles' : 'survey bathymetry'} meta`;
    const message = load.status === 'unreachable' ? load.message : 'unusable metadata';
    return [{ layer: name, service, kind: 'request', box: null, error: `${name}: FAILED — ${message}` }];
  }
  if (load.status !== 'loaded') return [];
  return load.failures.map((f) => ({
    layer: `${prefix} ${tileName(f.key)}`,
    service,
    kind: 'request' as const,
    box: null,
    error: `${prefix} ${tileName(f.key)}: FAILED — ${f.message}`,
  }));
}

async function landMaskLayer(services: RouteServices, box: Box): Promise<TileLayerLoad<LandMask>> {
  const load = await loadTileService(services, 'land', box);
  const missing = notAvailableLine('land mask', load, false);
  if (load.status !== 'loaded') return { value: null, tileCount: 0, failures: tileFailures('land mask tile', 'land', load), line: missing! };
  const water: Rings[] = [];
  for (const t of load.tiles) {
    const o = t.body && typeof t.body === 'object' ? (t.body as Record<string, unknown>) : {};
    for (const p of Array.isArray(o.water) ? o.water : []) {
      const rings = readRings(p);
      if (rings) water.push(rings);
    }
  }
  // The mask speaks only where its tiles arrived: a tile that failed must not turn its water
  // into land, so the covered regions shrink to the tiles that were read.
  const regions: Box[] = [];
  for (const t of load.tiles) {
    const tb = tileBox(t.key);
    for (const r of load.regions) {
      const overlap = boxIntersection(r, tb);
      if (overlap) regions.push(overlap);
    }
  }
  return {
    value: { regions, water },
    tileCount: load.tiles.length,
    failures: tileFailures('land mask tile', 'land', load),
    line: `land mask: ${load.tiles.length} tile(s), ${water.length} water polygon(s) over ${load.regions.length} region(s)`,
  };
}

/** The land mask of a box, or null when its service is missing, silent there or a tile failed. */
export async function loadLandMask(box: Box, services: RouteServices): Promise<LandMask | null> {
  return (await readLandMask(box, services)).mask;
}

/**
 * The land mask of a box and, apart, why it could not be read: a missing service or a box
 * outside its coverage is no mask and no failure; a failed tile or metadata read is a
 * failure, so whoever checks a path against the mask knows the check did not happen.
 */
export async function readLandMask(box: Box, services: RouteServices): Promise<{ mask: LandMask | null; failure: string | null }> {
  const l = await landMaskLayer(services, box);
  if (l.failures.length) return { mask: null, failure: l.failures.map((f) => f.error).join('; ') };
  return { mask: l.value, failure: null };
}

async function depthLayer(services: RouteServices, box: Box): Promise<TileLayerLoad<{ areas: DepthArea[]; lanes: ChannelLane[] }>> {
  const load = await loadTileService(services, 'depth', box);
  const missing = notAvailableLine('depth tiles', load, true);
  if (load.status !== 'loaded') return { value: null, tileCount: 0, failures: tileFailures('depth tile', 'depth', load), line: missing! };
  const areas: DepthArea[] = [];
  const lanes: ChannelLane[] = [];
  const laneIds = new Set<string>();
  for (const t of load.tiles) {
    const parsed = parseDepthTile(t.body);
    areas.push(...parsed.areas);
    for (const lane of parsed.lanes) {
      if (laneIds.has(lane.id)) continue;
      laneIds.add(lane.id);
      lanes.push(lane);
    }
  }
  return {
    value: { areas, lanes },
    tileCount: load.tiles.length,
    failures: tileFailures('depth tile', 'depth', load),
    line: `depth tiles: ${load.tiles.length} tile(s), ${areas.length} charted depth area(s), ${lanes.length} channel centerline(s) over ${load.regions.length} region(s)`,
  };
}

async function bathyLayer(services: RouteServices, box: Box): Promise<TileLayerLoad<SurveyBathymetry>> {
  const load = await loadTileService(services, 'bathy', box);
  const missing = notAvailableLine('survey bathymetry', load, false);
  if (load.status !== 'loaded') return { value: null, tileCount: 0, failures: tileFailures('bathymetry tile', 'bathy', load), line: missing! };
  const failures = tileFailures('bathymetry tile', 'bathy', load);
  const tiles: BathyTile[] = [];
  let sounded = 0;
  for (const t of load.tiles) {
    try {
      const tile = parseBathyTile(tileName(t.key), t.body);
      tiles.push(tile);
      for (const v of tile.d) if (v !== tile.nodata) sounded++;
    } catch (e) {
      failures.push({ layer: `bathymetry tile ${tileName(t.key)}`, service: 'bathy', kind: 'request', box: null, error: messageOf(e) });
    }
  }
  const raw = load.meta.raw;
  return {
    value: {
      attribution: typeof raw.attribution === 'string' ? raw.attribution : 'Depth from survey bathymetry',
      notForNavigation:
        typeof raw.notForNavigation === 'string'
          ? raw.notForNavigation
          : 'Not to be used for navigation. This is survey data, not a nautical chart.',
      tiles,
    },
    tileCount: load.tiles.length,
    failures,
    line: `survey bathymetry: ${load.tiles.length} tile(s), ${sounded} sounded cell(s) over ${load.regions.length} region(s)`,
  };
}

/**
 * The depth-tile reader: the depth at a point in the box from the product's depth tiles, or
 * null when the metadata, the coverage or any tile failed (a partial reader would answer
 * "no depth" where a tile simply did not arrive).
 */
export async function depthTilesAt(
  box: Box,
  services: RouteServices,
): Promise<DepthTileReader | null> {
  return (await readDepthTiles(box, services)).reader;
}

export interface DepthTileReader {
  tileCount: number;
  depthAt(lat: number, lon: number): number | null;
}

/** The depth-tile reader and, apart, why it could not be made (null when the service is simply absent here). */
export async function readDepthTiles(box: Box, services: RouteServices): Promise<{ reader: DepthTileReader | null; failure: string | null }> {
  const load = await loadTileService(services, 'depth', box, 20_000);
  const failures = tileFailures('depth tile', 'depth', load);
  if (failures.length) return { reader: null, failure: failures.map((f) => f.error).join('; ') };
  if (load.status !== 'loaded') return { reader: null, failure: null };
  const areas = load.tiles.flatMap((t) => parseDepthTile(t.body).areas);
  return { reader: { tileCount: load.tiles.length, depthAt: (lat, lon) => depthAmong(areas, lat, lon) }, failure: null };
}

// ---- The whole model ------------------------------------------------------------------------------

export async function loadWaterModel(box: Box, services: RouteServices): Promise<WaterModel> {
  const model: WaterModel = {
    bbox: box,
    depthAreas: [],
    landAreas: [],
    unsurveyedAreas: [],
    hazards: [],
    landMask: null,
    lanes: [],
    bathymetry: null,
    complete: true,
    failures: [],
    requests: 0,
    log: [],
  };
  const pacer = new Pacer(services);
  const seenAreas = new Set<string>();
  for (const layer of ENC_AREA_LAYERS) {
    const load = await loadEncLayer(services, pacer, layer, box);
    model.requests += load.requests;
    model.failures.push(...load.failures);
    for (const f of load.features) {
      const id = num(f.attributes.OBJECTID);
      // Quarter boxes answer the same polygon again: keep it once.
      if (id !== null) {
        const key = `${layer.id}#${id}`;
        if (seenAreas.has(key)) continue;
        seenAreas.add(key);
      }
      const rings = featureRings(f);
      if (!rings) continue;
      if (layer.kind === 'depth') model.depthAreas.push({ rings, drval1: num(f.attributes.DRVAL1), band: 5 });
      else if (layer.kind === 'land') model.landAreas.push(rings);
      else model.unsurveyedAreas.push(rings);
    }
  }
  const seenHazards = new Set<string>();
  let withoutGeometry = 0;
  for (const layer of ENC_DANGER_LAYERS) {
    const load = await loadEncLayer(services, pacer, layer, box);
    model.requests += load.requests;
    model.failures.push(...load.failures);
    for (const f of load.features) {
      const h = hazardOf(layer, f);
      const key = hazardKey(h);
      if (seenHazards.has(key)) continue;
      seenHazards.add(key);
      if (!h.vertices.length) withoutGeometry++;
      model.hazards.push(h);
    }
  }
  for (const f of model.failures) model.log.push(`layer ${f.layer}: ${f.error}`);

  const mask = await landMaskLayer(services, box);
  model.landMask = mask.value;
  model.log.push(mask.line);
  const depth = await depthLayer(services, box);
  if (depth.value) {
    model.depthAreas.push(...depth.value.areas);
    model.lanes = depth.value.lanes;
  }
  model.log.push(depth.line);
  const bathy = await bathyLayer(services, box);
  model.bathymetry = bathy.value;
  model.log.push(bathy.line);
  for (const f of [...mask.failures, ...depth.failures, ...bathy.failures]) {
    model.failures.push(f);
    model.log.push(f.error);
  }

  model.complete = model.failures.length === 0;
  model.log.push(
    `water model: ${model.requests} envelope request(s), ${model.depthAreas.length} depth area(s), ${model.landAreas.length} land area(s), ` +
      `${model.unsurveyedAreas.length} unsurveyed area(s), ${model.hazards.length} charted danger(s)` +
      (withoutGeometry ? ` (${withoutGeometry} without usable geometry)` : ''),
  );
  if (!model.complete)
    model.log.push(
      `INCOMPLETE: ${model.failures.length} layer/tile query(ies) went unanswered. Water missing from this model is UNKNOWN, not open — it must not be routed through as though it were clear.`,
    );
  return model;
}

/** A text for each failure, as the route result lists them. */
export function failureTexts(model: Pick<WaterModel, 'failures'>): string[] {
  return model.failures.map((f) => (f.error.startsWith(f.layer) ? f.error : `layer ${f.layer}: ${f.error}`));
}
