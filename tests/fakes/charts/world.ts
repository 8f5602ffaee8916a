// A small synthetic lake for the fake chart services, everything routing has to get right in
// one place: a mainland shore to the south, an island, a peninsula, a 10 m sand spit that
// only the land mask knows, an Erie Canal lane either side of −76.32, a wreck, an unsurveyed
// patch with one survey bathymetry tile, and a second piece of water the graph does not
// connect to the first.

import { bathyTileBody, nodeKey, rectangle, type FakeChartWorld, type FakeGraphEdge, type Rings } from './fakeCharts';

export const LAKE = Object.freeze({ minLon: -76.5, maxLon: -76.0, minLat: 43.2, maxLat: 43.5 });
export const SHORE_LAT = 43.25;
export const ISLAND = Object.freeze({ minLon: -76.205, maxLon: -76.195, minLat: 43.28, maxLat: 43.29 });
export const PENINSULA = Object.freeze({ minLon: -76.3, maxLon: -76.29, minLat: SHORE_LAT, maxLat: 43.32 });
/** The spit: 10 m wide, from the shore 2.2 km north, at this longitude. */
export const SPIT_LON = -76.1525;
export const SPIT_TOP_LAT = 43.2675;
export const WRECK = Object.freeze([-76.18, 43.3]);
export const UNSURVEYED = Object.freeze({ minLon: -76.1, maxLon: -76.05, minLat: 43.35, maxLat: 43.4 });
export const CANAL_LAT = 43.45;
/** The second piece of water: graph nodes the rest of the graph never reaches. */
export const POND = Object.freeze({ minLon: -76.05, maxLon: -76.01, minLat: 43.46, maxLat: 43.49 });
export const ZOOM = 11;
export const DEPTH_M = 6;

const STEP = 0.005;

type B = { minLon: number; maxLon: number; minLat: number; maxLat: number };
const rect = (b: B): Rings => rectangle(b.minLon, b.minLat, b.maxLon, b.maxLat);
const inside = (b: B, lon: number, lat: number) => lon >= b.minLon && lon <= b.maxLon && lat >= b.minLat && lat <= b.maxLat;
const round = (v: number) => Math.round(v * 100000) / 100000;

function lengthM(a: number[], b: number[]): number {
  const r = Math.PI / 180;
  const dLat = (b[1] - a[1]) * r, dLon = (b[0] - a[0]) * r;
  const s = Math.sin(dLat / 2) ** 2 + Math.cos(a[1] * r) * Math.cos(b[1] * r) * Math.sin(dLon / 2) ** 2;
  return 2 * 6_371_000 * Math.asin(Math.sqrt(s));
}

function lattice(b: B, skip: (lon: number, lat: number) => boolean): FakeGraphEdge[] {
  const edges: FakeGraphEdge[] = [];
  const cols = Math.round((b.maxLon - b.minLon) / STEP), rows = Math.round((b.maxLat - b.minLat) / STEP);
  const at = (c: number, r: number) => [round(b.minLon + c * STEP), round(b.minLat + r * STEP)];
  for (let r = 0; r <= rows; r++)
    for (let c = 0; c <= cols; c++) {
      const p = at(c, r);
      if (skip(p[0], p[1])) continue;
      for (const q of [at(c + 1, r), at(c, r + 1)]) {
        if (q[0] > b.maxLon + 1e-9 || q[1] > b.maxLat + 1e-9 || skip(q[0], q[1])) continue;
        edges.push({ a: nodeKey(p[0], p[1]), b: nodeKey(q[0], q[1]), m: lengthM(p, q), d: DEPTH_M });
      }
    }
  return edges;
}

export function lakeWorld(): FakeChartWorld {
  const island = rect(ISLAND), peninsula = rect(PENINSULA);
  const mainland = rectangle(LAKE.minLon, LAKE.minLat, LAKE.maxLon, SHORE_LAT);
  const spitHalf = 5 / (111_194 * Math.cos((43.26 * Math.PI) / 180));
  const spit = rectangle(SPIT_LON - spitHalf, SHORE_LAT - 0.001, SPIT_LON + spitHalf, SPIT_TOP_LAT);
  const padded = (b: B, d: number) => ({ minLon: b.minLon - d, maxLon: b.maxLon + d, minLat: b.minLat - d, maxLat: b.maxLat + d });
  const land = (lon: number, lat: number) =>
    lat < SHORE_LAT + 0.004 || inside(padded(ISLAND, 0.002), lon, lat) || inside(padded(PENINSULA, 0.002), lon, lat);

  // The open lake, then the canal to the north and the pond in its own corner.
  const open = lattice({ minLon: -76.45, maxLon: -76.06, minLat: 43.255, maxLat: 43.4 }, land);
  const canal: FakeGraphEdge[] = [];
  for (let lon = -76.45; lon < -76.2 - 1e-9; lon += STEP) {
    const a = [round(lon), CANAL_LAT], b = [round(lon + STEP), CANAL_LAT];
    canal.push({ a: nodeKey(a[0], a[1]), b: nodeKey(b[0], b[1]), m: lengthM(a, b), lane: 'ERIE CANAL' });
  }
  // The canal meets the lake along −76.2.
  for (let lat = 43.4; lat < CANAL_LAT - 1e-9; lat += STEP) {
    const a = [-76.2, round(lat)], b = [-76.2, round(lat + STEP)];
    canal.push({ a: nodeKey(a[0], a[1]), b: nodeKey(b[0], b[1]), m: lengthM(a, b), d: DEPTH_M });
  }
  const pond = lattice(POND, () => false);

  const water = rectangle(LAKE.minLon, SHORE_LAT, LAKE.maxLon, LAKE.maxLat);
  const bathyBox = [UNSURVEYED.minLon, UNSURVEYED.minLat, UNSURVEYED.maxLon, UNSURVEYED.maxLat];
  const bathyKey = tileOf((UNSURVEYED.minLon + UNSURVEYED.maxLon) / 2, (UNSURVEYED.minLat + UNSURVEYED.maxLat) / 2, ZOOM);
  return {
    enc: {
      depthAreas: [{ rings: water, drval1: DEPTH_M, drval2: 10 }],
      landAreas: [mainland, island, peninsula],
      unsurveyed: [rect(UNSURVEYED)],
      coastalLand: [mainland],
      dangers: [{ layerId: 36, objectId: 1, point: [...WRECK], valsou: 1.5, objnam: 'Lake scow' }],
    },
    graph: { regions: [LAKE], zoom: ZOOM, version: 7, edges: [...open, ...canal, ...pond] },
    land: { regions: [LAKE], zoom: ZOOM, version: 2, water: [[...water, island[0], peninsula[0], spit[0]]] },
    depth: { regions: [LAKE], zoom: ZOOM, version: 2, areas: [{ rings: water, d1: DEPTH_M, b: 5 }], lanes: [] },
    bathy: {
      regions: [UNSURVEYED],
      zoom: ZOOM,
      version: 1,
      // 4 × 4 soundings, north row first: 3.2 m down to 0.8 m in the south-east corner.
      tiles: { [bathyKey]: bathyTileBody(bathyBox, 4, 4, [32, 32, 30, 28, 32, 30, 28, 20, 30, 28, 20, 12, 28, 20, 12, 8]) },
    },
    chart: {
      lndare: [mainland, island, peninsula].map((rings) => ({ rings, band: 4 })),
      depare: [{ rings: water, band: 4 }],
    },
  };
}

function tileOf(lon: number, lat: number, z: number): string {
  const x = Math.floor(((lon + 180) / 360) * 2 ** z);
  const r = (lat * Math.PI) / 180;
  const y = Math.floor(((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * 2 ** z);
  return `${z}/${x}/${y}`;
}
