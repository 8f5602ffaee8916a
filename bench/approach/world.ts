// A lake whose southern shore is one ragged line of 5,000 vertices, drawn the same in the
// land mask and in the vector chart, with the routing graph's nodes starting about 3 km
// off it: a dock on the shore then has a 3 km shore approach, whose grid (550 × 550 cells at
// 12 m on its first try) is tested against the whole detailed outline.

import { nodeKey, rectangle, type FakeChartWorld, type FakeGraphEdge } from '../../tests/fakes/charts';

export const SHORE_LAT = 43.25;
export const VERTICES = 5000;
const WEST = -76.5, EAST = -76.0, NORTH = 43.5;
const STEP = 0.01;

function mulberry32(seed: number) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function lengthM(a: number[], b: number[]): number {
  const r = Math.PI / 180;
  const dLat = (b[1] - a[1]) * r, dLon = (b[0] - a[0]) * r;
  const s = Math.sin(dLat / 2) ** 2 + Math.cos(a[1] * r) * Math.cos(b[1] * r) * Math.sin(dLon / 2) ** 2;
  return 2 * 6_371_000 * Math.asin(Math.sqrt(s));
}

export function shoreWorld(): FakeChartWorld {
  const rnd = mulberry32(5000);
  // The shore from west to east, wobbling up to 60 m either side of its line.
  const shore = Array.from({ length: VERTICES }, (_, k) => [WEST + ((EAST - WEST) * k) / (VERTICES - 1), SHORE_LAT + (rnd() - 0.5) * 0.0011]);
  const water = [[...shore, [EAST, NORTH], [WEST, NORTH], shore[0]]];
  const land = [[...shore, [EAST, SHORE_LAT - 0.05], [WEST, SHORE_LAT - 0.05], shore[0]]];
  const edges: FakeGraphEdge[] = [];
  const round = (v: number) => Math.round(v * 100000) / 100000;
  for (let lat = SHORE_LAT + 0.03; lat <= NORTH - 0.01 + 1e-9; lat += STEP)
    for (let lon = WEST + 0.01; lon <= EAST - 0.01 + 1e-9; lon += STEP) {
      const p = [round(lon), round(lat)];
      for (const q of [[round(lon + STEP), p[1]], [p[0], round(lat + STEP)]]) {
        if (q[0] > EAST - 0.01 + 1e-9 || q[1] > NORTH - 0.01 + 1e-9) continue;
        edges.push({ a: nodeKey(p[0], p[1]), b: nodeKey(q[0], q[1]), m: lengthM(p, q), d: 6 });
      }
    }
  const region = { minLon: WEST, maxLon: EAST, minLat: SHORE_LAT - 0.05, maxLat: NORTH };
  return {
    enc: { depthAreas: [{ rings: water, drval1: 6, drval2: 10 }], landAreas: [land], unsurveyed: [], coastalLand: [], dangers: [] },
    graph: { regions: [region], zoom: 11, version: 1, edges },
    land: { regions: [region], zoom: 11, version: 1, water: [water] },
    depth: { regions: [region], zoom: 11, version: 1, areas: [{ rings: water, d1: 6, b: 5 }], lanes: [] },
    chart: { lndare: [{ rings: land, band: 4 }], depare: [{ rings: rectangle(WEST, SHORE_LAT + 0.002, EAST, NORTH), band: 4 }] },
  };
}
