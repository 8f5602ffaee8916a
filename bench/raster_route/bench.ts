// The page's raster router on classified grids of 1,000 × 1,000 cells (the product's cell cap)
// and 2,000 × 2,000 (a planner asking four times that) against a plain C++ A* reading the
// same grid, with the same endpoints, in the same run.
//
//   npx tsx bench/raster_route/bench.ts BASELINE_BINARY [PAIRS]
//
// The grid is classified from a synthetic water model (islands, shallows, unsurveyed patches,
// survey bathymetry over some of them) with a fixed seed. Each pair times gridRoute here and
// the baseline's A* in its own process (the baseline times its search alone, not its file
// read); the ratio of the medians is the result. Goals: gridRoute at most 3 × the baseline's
// time, and the search's path cost within 0.1 % of the baseline's at both sizes (the tie-break
// term towards the straight line may only order ties). classifyGrid's time is printed too.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { GRID_M_PER_DEG } from '../../web/navigation/route/geo';
import { classifyGrid } from '../../web/navigation/route/grid';
import { gridRoute, searchGrid } from '../../web/navigation/route/gridRoute';
import type { WaterModel } from '../../web/navigation/route/waterModel';
import { CELL, classCosts } from '../../web/navigation/route/vocabulary';

const baseline = process.argv[2];
const pairs = Number(process.argv[3] ?? 7);
if (!baseline) {
  console.error('usage: bench.ts BASELINE_BINARY [PAIRS]');
  process.exit(2);
}

function mulberry32(seed: number) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function runAt(side: number): boolean {
  const LAT = 43;
  const SIDE_M = side * 60 - 1;
  const dLat = SIDE_M / GRID_M_PER_DEG;
  const dLon = SIDE_M / (GRID_M_PER_DEG * Math.cos((LAT * Math.PI) / 180));
  const bbox = { minLon: -76, maxLon: -76 + dLon, minLat: LAT - dLat / 2, maxLat: LAT + dLat / 2 };
  const rnd = mulberry32(20261216 + side);
  // The same density of islands, shallows and patches at either size.
  const per = (n: number) => Math.round((n * side * side) / 1_000_000);

  function blob(rMin: number, rMax: number): number[][][] {
    const cx = bbox.minLon + dLon * (0.08 + 0.84 * rnd()), cy = bbox.minLat + dLat * (0.08 + 0.84 * rnd());
    const r = rMin + (rMax - rMin) * rnd();
    const ring: number[][] = [];
    for (let k = 0; k < 24; k++) {
      const a = (k / 24) * 2 * Math.PI, wobble = 0.7 + 0.6 * rnd();
      ring.push([cx + (Math.cos(a) * r * wobble) / (GRID_M_PER_DEG * Math.cos((LAT * Math.PI) / 180)), cy + (Math.sin(a) * r * wobble) / GRID_M_PER_DEG]);
    }
    ring.push(ring[0]);
    return [ring];
  }

  const unsurveyed = Array.from({ length: per(25) }, () => blob(800, 3000));
  const model: WaterModel = {
    bbox,
    depthAreas: [
      { rings: [[[bbox.minLon, bbox.minLat], [bbox.maxLon, bbox.minLat], [bbox.maxLon, bbox.maxLat], [bbox.minLon, bbox.maxLat], [bbox.minLon, bbox.minLat]]], drval1: 8, band: 5 },
      ...Array.from({ length: per(50) }, () => ({ rings: blob(500, 2500), drval1: 1.2, band: 6 })),
    ],
    landAreas: Array.from({ length: per(70) }, () => blob(300, 2200)),
    unsurveyedAreas: unsurveyed,
    hazards: [],
    landMask: null,
    lanes: [],
    // Survey soundings over the west half: some unsurveyed patches there become survey water.
    bathymetry: {
      attribution: '',
      notForNavigation: '',
      tiles: [{ bbox: [bbox.minLon, bbox.minLat, bbox.minLon + dLon / 2, bbox.maxLat], w: 1, h: 1, nodata: -32768, d: Int16Array.from([60]) }],
    },
    complete: true,
    failures: [],
    requests: 0,
    log: [],
  };

  const t0 = performance.now();
  const grid = classifyGrid(model, { bbox, requiredDepthM: 2, corridorHalfWidthM: 50, maxCells: side * side });
  const classifyMs = performance.now() - t0;
  if (grid.cols !== side || grid.rows !== side) throw new Error(`grid is ${grid.cols} × ${grid.rows}, not ${side} × ${side}`);
  const costs = classCosts(true);

  function openCellNear(c: number, r: number): number {
    for (let ring = 0; ring < 200; ring++)
      for (let dy = -ring; dy <= ring; dy++)
        for (let dx = -ring; dx <= ring; dx++) {
          const i = (r + dy) * grid.cols + (c + dx);
          if (grid.classes[i] === CELL.passable) return i;
        }
    throw new Error('no open water near the corner');
  }
  const startCell = openCellNear(20, 20), goalCell = openCellNear(side - 21, side - 21);
  const centre = (i: number) => ({ lat: bbox.minLat + (((i / grid.cols) | 0) + 0.5) * grid.dLat, lon: bbox.minLon + ((i % grid.cols) + 0.5) * grid.dLon });
  const start = centre(startCell), goal = centre(goalCell);

  let met = false;
  const dir = mkdtempSync(join(tmpdir(), 'qb-raster-bench-'));
  try {
    const file = join(dir, 'grid.bin');
    const header = `${grid.cols} ${grid.rows} ${grid.cellM} ${startCell % grid.cols} ${(startCell / grid.cols) | 0} ${goalCell % grid.cols} ${(goalCell / grid.cols) | 0}\n`;
    const costLine = Array.from(costs, (c) => (c === Infinity ? 'inf' : String(c))).join(' ') + '\n';
    writeFileSync(file, Buffer.concat([Buffer.from(header + costLine), Buffer.from(grid.classes)]));

    const counts = new Array(7).fill(0);
    for (const c of grid.classes) counts[c]++;
    const ours: number[] = [], theirs: number[] = [];
    let routed = null as ReturnType<typeof gridRoute> | null;
    // Warm-up, so the first pair does not pay for compiling.
    gridRoute(start, goal, grid, { allowUnsurveyed: true, maxExpansions: 4 * side * side, log: [] });
    for (let p = 0; p < pairs; p++) {
      const a = performance.now();
      routed = gridRoute(start, goal, grid, { allowUnsurveyed: true, maxExpansions: 4 * side * side, log: [] });
      ours.push(performance.now() - a);
      const out = JSON.parse(execFileSync(baseline, [file, '1'], { encoding: 'utf8' })) as { ms: number[]; cost: number; expansions: number };
      theirs.push(out.ms[0]);
      if (p === pairs - 1) {
        const search = searchGrid(grid.classes, grid.cols, grid.rows, grid.cellM, costs, startCell, goalCell, 4 * side * side);
        const median = (v: number[]) => [...v].sort((x, y) => x - y)[v.length >> 1];
        const ratio = median(ours) / median(theirs);
        const costDiff = Math.abs(search.cost - out.cost) / out.cost;
        console.log(`grid: ${grid.cols} × ${grid.rows} at ${grid.cellM.toFixed(1)} m; passable ${counts[0]}, unknown ${counts[1]}, shallow ${counts[2]}, land ${counts[4]}, survey ${counts[6]}`);
        console.log(`classifyGrid: ${classifyMs.toFixed(0)} ms (no goal)`);
        console.log(`gridRoute: median ${median(ours).toFixed(1)} ms (${ours.map((x) => x.toFixed(0)).join(', ')}), ${search.expansions} expansions, ${routed!.segments.length} segments, outcome ${routed!.outcome}`);
        console.log(`C++ A* -O2: median ${median(theirs).toFixed(1)} ms (${theirs.map((x) => x.toFixed(0)).join(', ')}), ${out.expansions} expansions`);
        console.log(`time ratio ours/C++: ${ratio.toFixed(2)} (goal at most 3)`);
        console.log(`path cost: ours ${search.cost.toFixed(1)} m, C++ ${out.cost.toFixed(1)} m, difference ${(costDiff * 100).toFixed(4)} % (goal at most 0.1 %)`);
        const ok = ratio <= 3 && costDiff <= 0.001 && routed!.outcome === 'routed';
        console.log(ok ? 'goals met' : 'GOAL MISSED');
        met = ok;
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  return met;
}

let allMet = true;
for (const side of [1000, 2000]) if (!runAt(side)) allMet = false;
process.exitCode = allMet ? 0 : 1;
