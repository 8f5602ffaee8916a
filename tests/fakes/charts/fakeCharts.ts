// A small working stand-in for the chart services the route engine reads, on a loopback
// port: NOAA ENC Direct's layer queries on a harbour and a coastal map server (POST form,
// an envelope, ArcGIS JSON answers with `exceededTransferLimit` above a record cap, `{error}`
// answers), and the product's tiles on the API host (routing graph, land mask, depth, survey
// bathymetry as JSON; the vector chart of zoom 14 as MVT, 404 or 204 where it holds nothing).
// It serves whatever synthetic world it is given, records what it received and can be told
// to fail in the ways the real services fail.

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { Socket } from 'node:net';

import { readBody } from '../readBody';
import {
  chartMetaOf,
  emptyGlyphRange,
  solidPng,
  SPRITE_INDEX,
  streetStyle,
  surveyMetaOf,
  vectorTile,
  type FakeMapWorld,
} from './mapTiles';
import { MVT_EXTENT, writeMvt, type MvtPolygon } from './mvt';

export type Rings = number[][][];

export interface FakeBox {
  minLon: number;
  maxLon: number;
  minLat: number;
  maxLat: number;
}

export interface FakeDanger {
  layerId: number;
  objectId: number;
  /** [lon, lat] for the point layers. */
  point?: number[];
  rings?: Rings;
  paths?: number[][][];
  valsou?: number | null;
  objnam?: string;
  watlev?: number | null;
  expsou?: number | null;
  /** CATOBS or CATWRK, by layer. */
  category?: number | null;
}

/** A zone of confidence (layer 223): CATZOC 1..6 and the survey's end date. */
export interface FakeZone {
  rings: Rings;
  catzoc: number;
  surend?: string | null;
}

export interface FakeEncWorld {
  depthAreas: { rings: Rings; drval1: number | null; drval2?: number | null }[];
  landAreas: Rings[];
  unsurveyed: Rings[];
  coastalLand: Rings[];
  dangers: FakeDanger[];
  zones?: FakeZone[];
}

export interface FakeTileSet {
  regions: FakeBox[];
  zoom: number;
  version?: number;
}

export interface FakeGraphEdge {
  a: string;
  b: string;
  m: number;
  d?: number | null;
  s?: number;
  lane?: string;
}

export interface FakeChartWorld {
  enc: FakeEncWorld;
  graph?: FakeTileSet & { edges: FakeGraphEdge[] };
  land?: FakeTileSet & { water: Rings[] };
  depth?: FakeTileSet & {
    areas: { rings: Rings; d1: number | null; b?: number }[];
    lanes: { id: string; pts: number[][]; b?: number; nam?: string }[];
  };
  /** Tile bodies by "z/x/y". */
  bathy?: FakeTileSet & { tiles: Record<string, unknown>; attribution?: string };
  chart?: { lndare: { rings: Rings; band?: number }[]; depare: { rings: Rings; band?: number }[] };
  /** What a map draws: the vector chart at every zoom, survey shading, the street style. */
  map?: FakeMapWorld;
}

export interface ChartFault {
  /** Matched against the request path (a prefix, or a regular expression). */
  path: string | RegExp;
  times?: number;
  status?: number;
  json?: unknown;
  text?: string;
  delayMs?: number;
  /** Close the connection without an answer. */
  drop?: boolean;
}

export interface RecordedChartRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  /** The form fields of a POST. */
  form: Record<string, string>;
  status: number;
}

export interface FakeChartsOptions {
  host?: string;
  port?: number;
  world: FakeChartWorld;
  /** ENC Direct answers at most this many records, flagged as truncated; null for no cap. */
  encRecordCap?: number | null;
  /** What a chart tile holding nothing answers: 404 or 204. */
  emptyChartStatus?: 404 | 204;
}

export interface FakeCharts {
  url: string;
  port: number;
  world: FakeChartWorld;
  requests: RecordedChartRequest[];
  faults: ChartFault[];
  encRecordCap: number | null;
  fail(fault: ChartFault): void;
  close(): Promise<void>;
}

export const ENC_HARBOUR_PATH = '/arcgis/rest/services/encdirect/enc_harbour/MapServer';
export const ENC_COASTAL_PATH = '/arcgis/rest/services/encdirect/enc_coastal/MapServer';

// ---- Geometry ---------------------------------------------------------------------------------

export function boxOfPoints(points: number[][]): FakeBox {
  let minLon = Infinity, maxLon = -Infinity, minLat = Infinity, maxLat = -Infinity;
  for (const [lon, lat] of points) {
    minLon = Math.min(minLon, lon);
    maxLon = Math.max(maxLon, lon);
    minLat = Math.min(minLat, lat);
    maxLat = Math.max(maxLat, lat);
  }
  return { minLon, maxLon, minLat, maxLat };
}

const overlaps = (a: FakeBox, b: FakeBox) =>
  a.minLon <= b.maxLon && b.minLon <= a.maxLon && a.minLat <= b.maxLat && b.minLat <= a.maxLat;

export function tileBox(z: number, x: number, y: number): FakeBox {
  const lon = (tx: number) => (tx / 2 ** z) * 360 - 180;
  const lat = (ty: number) => (Math.atan(Math.sinh(Math.PI - (2 * Math.PI * ty) / 2 ** z)) * 180) / Math.PI;
  return { minLon: lon(x), maxLon: lon(x + 1), minLat: lat(y + 1), maxLat: lat(y) };
}

export function nodeKey(lon: number, lat: number): string {
  return `${Math.round(lon * 100000)},${Math.round(lat * 100000)}`;
}

function nodeOf(key: string): number[] {
  const [x, y] = key.split(',').map(Number);
  return [x / 100000, y / 100000];
}

export function rectangle(minLon: number, minLat: number, maxLon: number, maxLat: number): Rings {
  return [[[minLon, minLat], [maxLon, minLat], [maxLon, maxLat], [minLon, maxLat], [minLon, minLat]]];
}

/** A survey bathymetry tile body: decimetres, rows from the north, int16 little-endian. */
export function bathyTileBody(bbox: number[], w: number, h: number, depthsDm: number[], nodata = -32768): unknown {
  const buf = Buffer.alloc(depthsDm.length * 2);
  depthsDm.forEach((v, i) => buf.writeInt16LE(v, i * 2));
  return { bbox, w, h, nodata, d: buf.toString('base64') };
}

// ---- ENC Direct ---------------------------------------------------------------------------------

interface EncRecord {
  attributes: Record<string, unknown>;
  geometry: Record<string, unknown>;
  box: FakeBox;
}

function encRecords(world: FakeEncWorld, service: 'harbour' | 'coastal', layer: number): EncRecord[] | null {
  const area = (rings: Rings, attributes: Record<string, unknown>): EncRecord => ({
    attributes,
    geometry: { rings },
    box: boxOfPoints(rings.flat()),
  });
  if (service === 'coastal') return layer === 171 ? world.coastalLand.map((r, i) => area(r, { OBJECTID: i + 1 })) : null;
  switch (layer) {
    case 227:
      return world.depthAreas.map((a, i) => area(a.rings, { OBJECTID: i + 1, DRVAL1: a.drval1, DRVAL2: a.drval2 ?? null }));
    case 233:
      return world.landAreas.map((r, i) => area(r, { OBJECTID: i + 1 }));
    case 230:
      return world.unsurveyed.map((r, i) => area(r, { OBJECTID: i + 1 }));
    case 34:
    case 33:
    case 36:
    case 156:
    case 158:
    case 99:
      return world.dangers
        .filter((d) => d.layerId === layer)
        .map((d) => {
          const category = layer === 33 || layer === 156 || layer === 99 ? { CATOBS: d.category ?? null } : layer === 36 || layer === 158 ? { CATWRK: d.category ?? null } : {};
          const attributes = {
            OBJECTID: d.objectId,
            VALSOU: d.valsou ?? null,
            OBJNAM: d.objnam ?? null,
            WATLEV: d.watlev ?? null,
            EXPSOU: d.expsou ?? null,
            ...category,
          };
          if (d.point) return { attributes, geometry: { x: d.point[0], y: d.point[1] }, box: boxOfPoints([d.point]) };
          if (d.rings) return { attributes, geometry: { rings: d.rings }, box: boxOfPoints(d.rings.flat()) };
          const paths = d.paths ?? [];
          return { attributes, geometry: { paths }, box: boxOfPoints(paths.flat()) };
        });
    case 223:
      return (world.zones ?? []).map((z, i) => area(z.rings, { OBJECTID: i + 1, CATZOC: z.catzoc, SUREND: z.surend ?? null }));
    default:
      return null;
  }
}

// The polyline queries (a route with a buffer `distance` in metres) are judged on a local
// plane: a record answers when its geometry lies within the distance of the line, an area
// also when the line runs inside it.
type XY = [number, number];

function readPolyline(text: string | undefined): number[][] | null {
  if (!text) return null;
  try {
    const g = JSON.parse(text) as { paths?: unknown };
    const path = Array.isArray(g.paths) ? g.paths[0] : null;
    if (!Array.isArray(path) || !path.every((p) => Array.isArray(p) && typeof p[0] === 'number' && typeof p[1] === 'number')) return null;
    return path as number[][];
  } catch {
    return null;
  }
}

function segDistance(p: XY, a: XY, b: XY): number {
  const dx = b[0] - a[0], dy = b[1] - a[1];
  const l = dx * dx + dy * dy;
  const t = l === 0 ? 0 : Math.max(0, Math.min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / l));
  return Math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy);
}

function crosses(a: XY, b: XY, c: XY, d: XY): boolean {
  const side = (p: XY, q: XY, r: XY) => (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
  return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
}

function insideRings(rings: Rings, x: number, y: number): boolean {
  let inside = false;
  for (const ring of rings)
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
      const [xi, yi] = ring[i], [xj, yj] = ring[j];
      if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
    }
  return inside;
}

function nearPolyline(record: EncRecord, line: number[][], distanceM: number): boolean {
  const lat0 = line[0][1];
  const kx = 111_320 * Math.cos((lat0 * Math.PI) / 180), ky = 110_574;
  const xy = (p: number[]): XY => [p[0] * kx, p[1] * ky];
  const route = line.map(xy);
  const segs: [XY, XY][] = route.length === 1 ? [[route[0], route[0]]] : route.slice(1).map((p, i) => [route[i], p]);
  const g = record.geometry;
  const toLine = (p: XY) => Math.min(...segs.map(([a, b]) => segDistance(p, a, b)));
  if (typeof g.x === 'number' && typeof g.y === 'number') return toLine(xy([g.x, g.y])) <= distanceM;
  const rings = g.rings as Rings | undefined;
  if (rings && line.some((p) => insideRings(rings, p[0], p[1]))) return true;
  const parts = (rings ?? (g.paths as number[][][] | undefined) ?? []).map((part) => part.map(xy));
  for (const part of parts)
    for (let i = 0; i < part.length; i++) {
      if (toLine(part[i]) <= distanceM) return true;
      if (i > 0 && segs.some(([a, b]) => crosses(part[i - 1], part[i], a, b))) return true;
      if (i > 0 && route.some((p) => segDistance(p, part[i - 1], part[i]) <= distanceM)) return true;
    }
  return false;
}

function readEnvelope(text: string | undefined): FakeBox | null {
  if (!text) return null;
  try {
    const g = JSON.parse(text) as Record<string, unknown>;
    const { xmin, ymin, xmax, ymax } = g;
    if (![xmin, ymin, xmax, ymax].every((n) => typeof n === 'number')) return null;
    return { minLon: xmin as number, minLat: ymin as number, maxLon: xmax as number, maxLat: ymax as number };
  } catch {
    return null;
  }
}

// ---- Product tiles --------------------------------------------------------------------------------

function tileSetMeta(set: FakeTileSet, extra: Record<string, unknown> = {}) {
  return { regions: set.regions, zoom: set.zoom, version: set.version ?? 1, ...extra };
}

function jsonTile(world: FakeChartWorld, name: string, z: number, x: number, y: number): unknown | undefined {
  const box = tileBox(z, x, y);
  switch (name) {
    case 'graph': {
      if (!world.graph || z !== world.graph.zoom) return undefined;
      const edges = world.graph.edges.filter((e) => overlaps(boxOfPoints([nodeOf(e.a), nodeOf(e.b)]), box));
      return { edges };
    }
    case 'land': {
      if (!world.land || z !== world.land.zoom) return undefined;
      return { water: world.land.water.filter((w) => overlaps(boxOfPoints(w.flat()), box)) };
    }
    case 'depth': {
      if (!world.depth || z !== world.depth.zoom) return undefined;
      return {
        areas: world.depth.areas.filter((a) => overlaps(boxOfPoints(a.rings.flat()), box)),
        lanes: world.depth.lanes.filter((l) => overlaps(boxOfPoints(l.pts), box)),
      };
    }
    case 'bathy':
      return world.bathy?.tiles[`${z}/${x}/${y}`];
    default:
      return undefined;
  }
}

function chartTile(world: FakeChartWorld, z: number, x: number, y: number): Uint8Array | null {
  if (!world.chart || z !== 14) return null;
  const box = tileBox(z, x, y);
  const toTile = (rings: Rings) =>
    rings.map((ring) =>
      ring.map(([lon, lat]) => {
        const tx = ((lon + 180) / 360) * 2 ** z;
        const r = (lat * Math.PI) / 180;
        const ty = ((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * 2 ** z;
        return [(tx - x) * MVT_EXTENT, (ty - y) * MVT_EXTENT];
      }),
    );
  const pick = (list: { rings: Rings; band?: number }[]): MvtPolygon[] =>
    list
      .filter((p) => overlaps(boxOfPoints(p.rings.flat()), box))
      .map((p): MvtPolygon => ({ rings: toTile(p.rings), properties: p.band === undefined ? {} : { band: p.band } }));
  const lndare = pick(world.chart.lndare), depare = pick(world.chart.depare);
  if (!lndare.length && !depare.length) return null;
  return writeMvt({ lndare, depare });
}

// ---- Map tiles -----------------------------------------------------------------------------------------

interface MapAnswer {
  status: number;
  body: string | Uint8Array | null;
  type: string;
}

const PNG = 'image/png';
const TILE_PNG = solidPng(256, 256, [120, 170, 200, 255]);
const SHADE_PNG = solidPng(512, 512, [40, 90, 160, 200]);
const SPRITE_PNG = solidPng(2, 2, [0, 0, 0, 255]);

/** The map's public layers and the street style, answered from `world.map`; null when the path is not one of them. */
function mapAnswerFor(world: FakeChartWorld, path: string, hostHeader: string): MapAnswer | null {
  const map = world.map;
  const shade = /^\/tiles\/bathy-shade\/(\d+)\/(\d+)\/(\d+)\.png$/.exec(path);
  if (shade) {
    if (!map?.survey) return { status: 404, body: 'not found', type: 'text/plain' };
    const b = tileBox(Number(shade[1]), Number(shade[2]), Number(shade[3]));
    const [w, s, e, n] = map.survey.bounds;
    return overlaps(b, { minLon: w, minLat: s, maxLon: e, maxLat: n }) ? { status: 200, body: SHADE_PNG, type: PNG } : { status: 404, body: 'not found', type: 'text/plain' };
  }
  const style = /^\/styles\/(positron|dark)$/.exec(path);
  if (style) return { status: 200, body: JSON.stringify(streetStyle(`http://${hostHeader}`, style[1] as 'positron' | 'dark')), type: 'application/json' };
  const omt = /^\/omt\/(\d+)\/(\d+)\/(\d+)\.pbf$/.exec(path);
  if (omt) {
    const body = map?.streetWater ? vectorTile({ water: map.streetWater }, Number(omt[1]), Number(omt[2]), Number(omt[3])) : null;
    return body ? { status: 200, body, type: 'application/x-protobuf' } : { status: 204, body: null, type: '' };
  }
  const glyphs = /^\/fonts\/([^/]+)\/(\d+-\d+)\.pbf$/.exec(path);
  if (glyphs) return { status: 200, body: emptyGlyphRange(decodeURIComponent(glyphs[1]), glyphs[2]), type: 'application/x-protobuf' };
  if (/^\/sprites\/street(@2x)?\.json$/.test(path)) return { status: 200, body: JSON.stringify(SPRITE_INDEX), type: 'application/json' };
  if (/^\/sprites\/street(@2x)?\.png$/.test(path)) return { status: 200, body: SPRITE_PNG, type: PNG };
  // Raster tiles: OpenStreetMap, USGS imagery, seamarks, and every ArcGIS export.
  if (
    /^\/\d+\/\d+\/\d+\.png$/.test(path) ||
    /^\/arcgis\/rest\/services\/USGSImageryOnly\/MapServer\/tile\/\d+\/\d+\/\d+$/.test(path) ||
    /^\/seamark\/\d+\/\d+\/\d+\.png$/.test(path) ||
    /^\/arcgis\/rest\/services\/.+\/(export|exportImage)$/.test(path)
  )
    return { status: 200, body: TILE_PNG, type: PNG };
  return null;
}

// ---- Server ------------------------------------------------------------------------------------------

export async function startFakeCharts(options: FakeChartsOptions): Promise<FakeCharts> {
  const host = options.host ?? '127.0.0.1';
  const requests: RecordedChartRequest[] = [];
  const faults: ChartFault[] = [];
  const sockets = new Set<Socket>();

  const send = (res: ServerResponse, status: number, body: string | Uint8Array | null, type: string) => {
    res.statusCode = status;
    // A page on another loopback origin reads the tiles and documents as the real services allow.
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (body !== null) {
      res.setHeader('Content-Type', type);
      res.end(body);
    } else res.end();
  };

  const handle = async (req: IncomingMessage, res: ServerResponse) => {
    const url = new URL(req.url ?? '/', 'http://fake');
    const path = url.pathname;
    const raw = req.method === 'POST' ? await readBody(req, 1 << 20, () => new Error('too large')) : '';
    const form = Object.fromEntries(new URLSearchParams(raw));
    const record: RecordedChartRequest = { method: req.method ?? 'GET', path, query: Object.fromEntries(url.searchParams), form, status: 0 };
    requests.push(record);
    const reply = (status: number, body: string | Uint8Array | null, type = 'application/json') => {
      record.status = status;
      send(res, status, body, type);
    };

    const fault = faults.find((f) => (typeof f.path === 'string' ? path.startsWith(f.path) : f.path.test(path)) && (f.times ?? 1) > 0);
    if (fault) {
      fault.times = (fault.times ?? 1) - 1;
      if (fault.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
      if (fault.drop) {
        req.socket.destroy();
        return;
      }
      if (fault.json !== undefined || fault.text !== undefined || fault.status !== undefined) {
        reply(fault.status ?? 200, fault.text ?? JSON.stringify(fault.json ?? {}));
        return;
      }
    }

    const enc = /^(.*)\/(\d+)\/query$/.exec(path);
    if (enc && (enc[1] === ENC_HARBOUR_PATH || enc[1] === ENC_COASTAL_PATH)) {
      const fields = req.method === 'POST' ? form : record.query;
      const records = encRecords(options.world.enc, enc[1] === ENC_HARBOUR_PATH ? 'harbour' : 'coastal', Number(enc[2]));
      if (!records) return reply(200, JSON.stringify({ error: { code: 400, message: 'Invalid or missing input parameters.' } }));
      if (fields.f !== 'json') return reply(200, JSON.stringify({ error: { code: 400, message: 'Unable to complete operation.' } }));
      let hits: EncRecord[];
      if (req.method === 'GET' && fields.geometryType === 'esriGeometryPoint') {
        // The point query: "lon,lat"; areas containing it.
        const [lon, lat] = (fields.geometry ?? '').split(',').map(Number);
        if (!Number.isFinite(lon) || !Number.isFinite(lat)) return reply(200, JSON.stringify({ error: { code: 400, message: 'Invalid geometry.' } }));
        hits = records.filter((r) => Array.isArray(r.geometry.rings) && insideRings(r.geometry.rings as Rings, lon, lat));
      } else if (req.method === 'POST' && fields.geometryType === 'esriGeometryPolyline') {
        const line = readPolyline(fields.geometry);
        if (!line || !line.length) return reply(200, JSON.stringify({ error: { code: 400, message: 'Invalid geometry.' } }));
        const distance = Number(fields.distance ?? '0');
        if (fields.distance !== undefined && fields.units !== 'esriSRUnit_Meter')
          return reply(200, JSON.stringify({ error: { code: 400, message: 'Unsupported units.' } }));
        hits = records.filter((r) => nearPolyline(r, line, Number.isFinite(distance) ? distance : 0));
      } else if (req.method === 'POST' && fields.geometryType === 'esriGeometryEnvelope') {
        const envelope = readEnvelope(fields.geometry);
        if (!envelope) return reply(200, JSON.stringify({ error: { code: 400, message: 'Unable to complete operation.' } }));
        hits = records.filter((r) => overlaps(r.box, envelope));
      } else return reply(200, JSON.stringify({ error: { code: 400, message: 'Unable to complete operation.' } }));
      const cap = fakes.encRecordCap;
      const truncated = cap !== null && hits.length > cap;
      const withGeometry = fields.returnGeometry !== 'false';
      const features = (truncated ? hits.slice(0, cap) : hits).map((r) => (withGeometry ? { attributes: r.attributes, geometry: r.geometry } : { attributes: r.attributes }));
      return reply(200, JSON.stringify({ features, ...(truncated ? { exceededTransferLimit: true } : {}) }));
    }

    const mapWorld = options.world.map;
    if (path === '/tiles/chart/meta.json' && mapWorld?.mapChart) return reply(200, JSON.stringify(chartMetaOf(mapWorld.mapChart)));
    if (path === '/tiles/bathy-shade/meta.json')
      return mapWorld?.survey ? reply(200, JSON.stringify(surveyMetaOf(mapWorld.survey))) : reply(404, JSON.stringify({ error: 'not found' }));
    const mapAnswer = mapAnswerFor(options.world, path, req.headers.host ?? `${host}:${port}`);
    if (mapAnswer) return reply(mapAnswer.status, mapAnswer.body, mapAnswer.type);

    const meta = /^\/tiles\/(graph|land|depth|bathy|chart)\/meta\.json$/.exec(path);
    if (meta) {
      const w = options.world;
      const set = meta[1] === 'graph' ? w.graph : meta[1] === 'land' ? w.land : meta[1] === 'depth' ? w.depth : meta[1] === 'bathy' ? w.bathy : undefined;
      if (meta[1] === 'chart') return w.chart ? reply(200, JSON.stringify({ maxZoom: 14 })) : reply(404, '{}');
      if (!set) return reply(404, JSON.stringify({ error: 'not found' }));
      const extra = meta[1] === 'bathy' && w.bathy?.attribution ? { attribution: w.bathy.attribution } : {};
      return reply(200, JSON.stringify(tileSetMeta(set, extra)));
    }

    const tile = /^\/tiles\/(graph|land|depth|bathy)\/(\d+)\/(\d+)\/(\d+)\.json$/.exec(path);
    if (tile) {
      const body = jsonTile(options.world, tile[1], Number(tile[2]), Number(tile[3]), Number(tile[4]));
      return body === undefined ? reply(404, JSON.stringify({ error: 'no such tile' })) : reply(200, JSON.stringify(body));
    }

    const mvt = /^\/tiles\/chart\/(\d+)\/(\d+)\/(\d+)\.mvt$/.exec(path);
    if (mvt) {
      const [z, x, y] = [Number(mvt[1]), Number(mvt[2]), Number(mvt[3])];
      const body = mapWorld?.mapChart ? vectorTile(mapWorld.mapChart.layers, z, x, y) : chartTile(options.world, z, x, y);
      if (body) return reply(200, body, 'application/vnd.mapbox-vector-tile');
      return options.emptyChartStatus === 204 ? reply(204, null) : reply(404, 'not found', 'text/plain');
    }

    reply(404, JSON.stringify({ error: 'not found' }));
  };

  const server: Server = createServer((req, res) => {
    handle(req, res).catch((e: unknown) => {
      if (!res.headersSent) send(res, 500, JSON.stringify({ error: String(e) }), 'application/json');
    });
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, host, () => resolve());
  });
  const port = (server.address() as { port: number }).port;

  const fakes: FakeCharts = {
    url: `http://${host}:${port}`,
    port,
    world: options.world,
    requests,
    faults,
    encRecordCap: options.encRecordCap ?? null,
    fail: (f) => faults.push(f),
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
  return fakes;
}
