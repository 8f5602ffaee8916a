// A shore approach (the stretch between a waypoint at a dock and the routing graph's first
// node) drawn as a straight line can cut across a pier or a breakwall the graph's sources
// never saw. Where the land mask exists, the approach follows the mask's water instead: a
// small fine grid around it, straight stubs from each end into it, A* across it, and the
// cell path pulled tight again.

import { distanceM, GRID_M_PER_DEG, paddedBox, samplesAlong } from './geo';
import { CellHeap } from './gridRoute';
import type { Box, LatLon } from './vocabulary';

export type WaterTest = (lon: number, lat: number) => boolean;

const MIN_CELL_M = 12;
const MAX_CELL_M = 16;
const MAX_SIDE = 900;

interface LocalGrid {
  box: Box;
  cols: number;
  rows: number;
  cellM: number;
  dLon: number;
  dLat: number;
  water: Uint8Array;
}

function localGrid(box: Box, isWater: WaterTest): LocalGrid | null {
  const midLat = (box.minLat + box.maxLat) / 2;
  const widthM = (box.maxLon - box.minLon) * GRID_M_PER_DEG * Math.max(0.05, Math.cos((midLat * Math.PI) / 180));
  const heightM = (box.maxLat - box.minLat) * GRID_M_PER_DEG;
  const cellM = Math.max(MIN_CELL_M, Math.max(widthM, heightM) / MAX_SIDE);
  if (cellM > MAX_CELL_M) return null;
  const cols = Math.min(MAX_SIDE, Math.max(1, Math.ceil(widthM / cellM)));
  const rows = Math.min(MAX_SIDE, Math.max(1, Math.ceil(heightM / cellM)));
  const dLon = (box.maxLon - box.minLon) / cols, dLat = (box.maxLat - box.minLat) / rows;
  const water = new Uint8Array(cols * rows);
  for (let r = 0; r < rows; r++) {
    const lat = box.minLat + (r + 0.5) * dLat;
    for (let c = 0; c < cols; c++) if (isWater(box.minLon + (c + 0.5) * dLon, lat)) water[r * cols + c] = 1;
  }
  return { box, cols, rows, cellM, dLon, dLat, water };
}

const centreOf = (g: LocalGrid, i: number): LatLon => ({
  lat: g.box.minLat + (((i / g.cols) | 0) + 0.5) * g.dLat,
  lon: g.box.minLon + ((i % g.cols) + 0.5) * g.dLon,
});

/** Metres of a straight line over chart land, sampled every 5 m. */
function landLength(a: LatLon, b: LatLon, isLand: WaterTest | null): number {
  if (!isLand) return 0;
  const pts = samplesAlong(a, b, 5);
  const step = distanceM(a, b) / Math.max(1, pts.length - 1);
  let land = 0;
  for (const p of pts) if (isLand(p.lon, p.lat)) land += step;
  return land;
}

/** The water cells an end may join through a stub, within its allowance of chart land. */
function stubCells(g: LocalGrid, end: LatLon, isLand: WaterTest | null, unlimited: boolean): number[] {
  const reach = Math.round(150 / g.cellM);
  const c0 = Math.floor((end.lon - g.box.minLon) / g.dLon), r0 = Math.floor((end.lat - g.box.minLat) / g.dLat);
  const found: { i: number; land: number }[] = [];
  for (let r = r0 - reach; r <= r0 + reach; r++) {
    if (r < 0 || r >= g.rows) continue;
    for (let c = c0 - reach; c <= c0 + reach; c++) {
      if (c < 0 || c >= g.cols) continue;
      const i = r * g.cols + c;
      if (g.water[i]) found.push({ i, land: landLength(end, centreOf(g, i), isLand) });
    }
  }
  if (!found.length) return [];
  if (unlimited) return found.map((f) => f.i);
  const least = Math.min(...found.map((f) => f.land));
  const allowance = Math.max(30, least + 15);
  return found.filter((f) => f.land <= allowance).map((f) => f.i);
}

function search(g: LocalGrid, from: LatLon, sources: number[], targets: Set<number>, goal: LatLon): number[] | null {
  const n = g.cols * g.rows;
  const best = new Float64Array(n).fill(Infinity);
  const parent = new Int32Array(n).fill(-1);
  const closed = new Uint8Array(n);
  const heap = new CellHeap(1024);
  const gc = Math.floor((goal.lon - g.box.minLon) / g.dLon), gr = Math.floor((goal.lat - g.box.minLat) / g.dLat);
  const h = (i: number) => {
    const dx = Math.abs((i % g.cols) - gc), dy = Math.abs(((i / g.cols) | 0) - gr);
    return (dx > dy ? dx + 0.414 * dy : dy + 0.414 * dx) * g.cellM;
  };
  for (const s of sources) {
    best[s] = distanceM(from, centreOf(g, s));
    heap.push(s, best[s] + h(s));
  }
  const limit = Math.min(2_000_000, 3 * n);
  let expansions = 0;
  while (heap.size > 0) {
    const cur = heap.pop();
    if (closed[cur]) continue;
    if (targets.has(cur)) {
      const path: number[] = [];
      for (let c = cur; c !== -1; c = parent[c]) path.push(c);
      return path.reverse();
    }
    if (++expansions > limit) return null;
    closed[cur] = 1;
    const cx = cur % g.cols, cy = (cur / g.cols) | 0;
    for (let oy = -1; oy <= 1; oy++)
      for (let ox = -1; ox <= 1; ox++) {
        if (!ox && !oy) continue;
        const nx = cx + ox, ny = cy + oy;
        if (nx < 0 || ny < 0 || nx >= g.cols || ny >= g.rows) continue;
        const ni = ny * g.cols + nx;
        if (!g.water[ni] || closed[ni]) continue;
        // No corner cutting: a diagonal needs both side cells to be water.
        if (ox && oy && (!g.water[cy * g.cols + nx] || !g.water[ny * g.cols + cx])) continue;
        const t = best[cur] + (ox && oy ? 1.414 : 1) * g.cellM;
        if (t < best[ni]) {
          best[ni] = t;
          parent[ni] = cur;
          heap.push(ni, t + h(ni));
        }
      }
  }
  return null;
}

/**
 * The inner points of a water path from one end of an approach to the other, or null when
 * no such path was found (the approach then stays a straight line). An empty list means the
 * straight line is already water all the way.
 */
export function approachThroughWater(from: LatLon, to: LatLon, isWater: WaterTest, isChartLand: WaterTest | null): LatLon[] | null {
  const length = distanceM(from, to);
  if (length < 36) return null;
  const tries: { margin: number; unlimited: boolean }[] = [
    { margin: Math.max(150, 0.6 * length), unlimited: false },
    { margin: Math.max(1200, 1.5 * length), unlimited: false },
    { margin: Math.max(150, 0.6 * length), unlimited: true },
  ];
  const water: WaterTest = (lon, lat) => isWater(lon, lat) && !(isChartLand?.(lon, lat) ?? false);
  for (const t of tries) {
    const g = localGrid(paddedBox([from, to], t.margin), water);
    if (!g) continue;
    const sources = stubCells(g, from, isChartLand, t.unlimited);
    const targets = new Set(stubCells(g, to, isChartLand, t.unlimited));
    if (!sources.length || !targets.size) continue;
    const cells = search(g, from, sources, targets, to);
    if (!cells) continue;
    const pts = [from, ...cells.map((c) => centreOf(g, c)), to];
    const clear = (a: LatLon, b: LatLon) => samplesAlong(a, b, 5).every((p) => water(p.lon, p.lat));
    const kept: LatLon[] = [];
    let i = 0;
    while (i < pts.length - 1) {
      let j = pts.length - 1;
      while (j > i + 1 && !clear(pts[i], pts[j])) j--;
      if (j < pts.length - 1) kept.push(pts[j]);
      i = j;
    }
    return kept;
  }
  return null;
}
