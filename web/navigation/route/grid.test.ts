import { describe, expect, it } from 'vitest';

import { rectangle } from '../../../tests/fakes/charts';
import { classifyGrid, cellAt, gridSize, standoffCells } from './grid';
import { CellHeap, gridRoute, searchGrid } from './gridRoute';
import type { WaterModel } from './waterModel';
import { CELL, CELL_CLASSES, classCosts, type Box } from './vocabulary';

function model(bbox: Box, over: Partial<WaterModel> = {}): WaterModel {
  return {
    bbox,
    depthAreas: [{ rings: rectangle(bbox.minLon - 1, bbox.minLat - 1, bbox.maxLon + 1, bbox.maxLat + 1), drval1: 5, band: 5 }],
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
    ...over,
  };
}

const BOX: Box = { minLon: -76.22, maxLon: -76.18, minLat: 43.29, maxLat: 43.31 };
const classAt = (g: ReturnType<typeof classifyGrid>, lat: number, lon: number) => CELL_CLASSES[g.classes[cellAt(g, lat, lon)!]];

describe('classifyGrid', () => {
  it.each([
    { halfWidth: 100, cell: 60, want: 1 },
    { halfWidth: 50, cell: 60, want: 0 },
    { halfWidth: 300, cell: 60, want: 4 },
    { halfWidth: 10, cell: 60, want: 0 },
  ])('a $halfWidth m half width at $cell m cells spreads $want cell(s)', ({ halfWidth, cell, want }) =>
    expect(standoffCells(halfWidth, cell)).toBe(want));

  it('coarsens a 100 km box below the cell cap and says so', () => {
    const lat = 43;
    const dLat = 100_000 / ((Math.PI * 6_371_000) / 180);
    const dLon = dLat / Math.cos((lat * Math.PI) / 180);
    const bbox = { minLon: -76, maxLon: -76 + dLon, minLat: lat - dLat / 2, maxLat: lat + dLat / 2 };
    const size = gridSize(bbox, 60, 1_000_000);
    expect(size.cols * size.rows).toBeLessThanOrEqual(1_000_000);
    expect(size.cols * size.rows).toBeGreaterThan(900_000);
    const g = classifyGrid(model(bbox, { depthAreas: [] }), { bbox });
    expect(g.log[0]).toMatch(/^grid: \d+ × \d+ = \d+ cell\(s\) at 10\d m — COARSENED from the requested 60 m to stay under the cell cap; any channel narrower than 10\d m cannot be represented at this size$/);
  });

  it('classifies land, dangers, unsurveyed, deep and shallow water', () => {
    const m = model(BOX, {
      landAreas: [rectangle(-76.202, 43.298, -76.198, 43.302)],
      unsurveyedAreas: [rectangle(-76.19, 43.305, -76.185, 43.308)],
      hazards: [{ layerId: 36, objectClass: 'WRECKS', geometryKind: 'point', objectId: 1, vertices: [[-76.21, 43.295]], parts: [[[-76.21, 43.295]]], valsouM: 1, objnam: null }],
    });
    m.depthAreas.push({ rings: rectangle(-76.22, 43.29, -76.215, 43.292), drval1: 2, band: 6 });
    const g = classifyGrid(m, { bbox: BOX, requiredDepthM: 2 });
    expect(classAt(g, 43.3, -76.2)).toBe('land');
    expect(classAt(g, 43.295, -76.21)).toBe('hazard');
    expect(classAt(g, 43.3065, -76.1875)).toBe('unknown');
    expect(classAt(g, 43.305, -76.215)).toBe('passable');
    expect(classAt(g, 43.2905, -76.2185)).toBe('shallow'); // 2.0 m is not deeper than 2.0 m
    expect(g.depths[cellAt(g, 43.305, -76.215)!]).toBe(5);
    const unknownEverywhere = classifyGrid(m, { bbox: BOX, requiredDepthM: null });
    expect(classAt(unknownEverywhere, 43.305, -76.215)).toBe('unknown');
    expect(unknownEverywhere.log).toContain(
      'no usable draft, so no depth comparison was possible: every water cell is UNKNOWN and no cell is charted deeper than the boat needs',
    );
  });

  it('spreads restrictive cells by the standoff, the more severe winning', () => {
    const m = model(BOX, { landAreas: [rectangle(-76.2005, 43.2995, -76.1995, 43.3005)] });
    const wide = classifyGrid(m, { bbox: BOX, requiredDepthM: 2, corridorHalfWidthM: 150 });
    expect(wide.log).toContain('standoff applied around restrictive cells: ' + Math.round(2 * wide.cellM + wide.cellM / 2) + ' m (2 cell(s) of spread plus half a cell of edge marking; requested 150 m)');
    const c = cellAt(wide, 43.3, -76.2)!;
    expect(CELL_CLASSES[wide.classes[c + 2]]).toBe('land');
    expect(CELL_CLASSES[wide.classes[c + 4]]).toBe('passable');
  });

  it('opens a deep channel lane through cells the standoff closed, as caution near a danger', () => {
    const m = model(BOX, {
      landAreas: [rectangle(-76.2, 43.2995, -76.19, 43.301)],
      lanes: [{ id: 'L', band: 5, name: 'cut', points: [[-76.21, 43.3], [-76.19, 43.3], [-76.18, 43.3]] }],
      hazards: [{ layerId: 33, objectClass: 'OBSTRN', geometryKind: 'point', objectId: 1, vertices: [[-76.185, 43.3003]], parts: [[[-76.185, 43.3003]]], valsouM: null, objnam: null }],
    });
    const g = classifyGrid(m, { bbox: BOX, requiredDepthM: 2 });
    expect(classAt(g, 43.3, -76.195)).toBe('passable');
    expect(classAt(g, 43.3, -76.1852)).toBe('caution');
    expect(g.log).toContain('channel centerlines: 1 of 1 lane(s) charted deep enough for this boat; ' + g.log.find((l) => l.startsWith('channel'))!.split('; ')[1].split(' ')[0] + ' cell(s) opened along them; 1 segment(s) pass within 50 m of a charted danger and are opened only as MARKED caution water');
  });
});

describe('grid search', () => {
  it('never steps diagonally between two blocked cells', () => {
    // . #
    // # .
    const classes = Uint8Array.from([CELL.passable, CELL.land, CELL.land, CELL.passable]);
    expect(searchGrid(classes, 2, 2, 60, classCosts(false), 0, 3, 100).path).toBeNull();
    const open = Uint8Array.from([CELL.passable, CELL.caution, CELL.land, CELL.passable]);
    const s = searchGrid(open, 2, 2, 60, classCosts(false), 0, 3, 100);
    // The diagonal would cost at least the caution side cell's 4 per metre, so the path
    // goes round through it instead.
    expect(s.path).toEqual([0, 1, 3]);
    expect(s.cost).toBeCloseTo(60 * 4 + 60);
  });

  // Dijkstra with the same step rule: the cost of the shortest path, to hold A* against.
  function shortest(classes: Uint8Array, cols: number, rows: number, cellM: number, costs: Float64Array, s: number, g: number): number {
    const d = new Float64Array(cols * rows).fill(Infinity), done = new Uint8Array(cols * rows), heap = new CellHeap();
    d[s] = 0;
    heap.push(s, 0);
    while (heap.size) {
      const c = heap.pop();
      if (done[c]) continue;
      if (c === g) return d[g];
      done[c] = 1;
      const cx = c % cols, cy = (c / cols) | 0;
      for (let oy = -1; oy <= 1; oy++)
        for (let ox = -1; ox <= 1; ox++) {
          const nx = cx + ox, ny = cy + oy, ni = ny * cols + nx;
          if ((!ox && !oy) || nx < 0 || ny < 0 || nx >= cols || ny >= rows) continue;
          let k = costs[classes[ni]];
          if (ox && oy) k = Math.max(k, Math.min(costs[classes[cy * cols + nx]], costs[classes[ny * cols + cx]]));
          if (k === Infinity) continue;
          const t = d[c] + (ox && oy ? Math.SQRT2 : 1) * cellM * k;
          if (t < d[ni]) (d[ni] = t), heap.push(ni, t);
        }
    }
    return Infinity;
  }

  it('finds the shortest path on a large grid, its tie-break towards the straight line never outweighing a step', () => {
    // 1,000 × 1,000 cells with seeded blocks of land between two corners: a tie-break that
    // grows with the grid made this path 0.28 % longer than the shortest.
    const side = 1000;
    const classes = new Uint8Array(side * side);
    let seed = 7;
    const rnd = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
    for (let k = 0; k < 40; k++) {
      const cx = (rnd() * side) | 0, cy = (rnd() * side) | 0, r = (2 + (rnd() * side) / 20) | 0;
      for (let y = Math.max(0, cy - r); y < Math.min(side, cy + r); y++)
        for (let x = Math.max(0, cx - r); x < Math.min(side, cx + r); x++) classes[y * side + x] = CELL.land;
    }
    for (let y = 0; y < 12; y++)
      for (let x = 0; x < 12; x++) classes[y * side + x] = classes[(side - 1 - y) * side + side - 1 - x] = CELL.passable;
    const costs = classCosts(true);
    const s = 5 * side + 5, g = (side - 6) * side + side - 6;
    const found = searchGrid(classes, side, side, 60, costs, s, g, 2_000_000);
    expect(found.path).not.toBeNull();
    expect(found.cost).toBeCloseTo(shortest(classes, side, side, 60, costs, s, g), 6);
  });

  it('stops at the expansion cap', () => {
    const classes = new Uint8Array(100 * 100);
    const s = searchGrid(classes, 100, 100, 60, classCosts(false), 0, 9999, 50);
    expect(s).toMatchObject({ path: null, capped: true, expansions: 50 });
  });
});

describe('gridRoute', () => {
  // West of −76.2 is land, east of it charted water.
  const coast: Box = { minLon: -76.3, maxLon: -76.1, minLat: 43.25, maxLat: 43.35 };
  const coastModel = () => model(coast, { landAreas: [rectangle(-76.4, 43.2, -76.2, 43.4)] });

  it('snaps a waypoint 300 m inland to the nearest water and marks the gap', () => {
    const g = classifyGrid(coastModel(), { bbox: coast, requiredDepthM: 2 });
    const start = { lat: 43.3, lon: -76.2 - 300 / (111_194 * Math.cos((43.3 * Math.PI) / 180)) };
    const ids = ['wp_000000001', 'wp_000000002', 'wp_000000003', 'wp_000000004'];
    const r = gridRoute(start, { lat: 43.31, lon: -76.15 }, g, { log: [], makeId: () => ids.shift() ?? 'wp_zzzzzzzzz' });
    expect(r.outcome).toBe('routed');
    const snapped = r.log.find((l) => l.startsWith('SNAPPED'))!;
    expect(snapped).toMatch(/^SNAPPED: the start waypoint sits on charted land; the path starts (3\d\d) m away in the nearest connected water this boat can use\. The gap is drawn and marked, not routed\.$/);
    expect(r.endpointGapM.start).toBeGreaterThan(300);
    expect(r.endpointGapM.start).toBeLessThan(400);
    expect(r.waypoints[0]).toBe(start);
    expect(r.waypoints[1].id).toBe('wp_000000001');
    expect(r.segments[0].verdict).toBe('hazard');
    expect(r.segments.at(-1)!.verdict).toBe('clear');
  });

  it('refuses a waypoint 6 km inland', () => {
    const g = classifyGrid(coastModel(), { bbox: coast, requiredDepthM: 2 });
    const start = { lat: 43.3, lon: -76.2 - 6000 / (111_194 * Math.cos((43.3 * Math.PI) / 180)) };
    const r = gridRoute(start, { lat: 43.31, lon: -76.15 }, g, { log: [] });
    expect(r.outcome).toBe('no-path');
    expect(r.segments).toEqual([]);
    expect(r.log).toContain('NO-WATER: the start waypoint sits on charted land with no water this boat can use within 5000 m of it. No path was computed.');
  });

  it('routes around an island in few waypoints and reports every stretch clear', () => {
    const m = model(BOX, { landAreas: [rectangle(-76.202, 43.296, -76.198, 43.304)] });
    const g = classifyGrid(m, { bbox: BOX, requiredDepthM: 2 });
    const r = gridRoute({ lat: 43.3, lon: -76.215 }, { lat: 43.3, lon: -76.185 }, g, { log: [] });
    expect(r.outcome).toBe('routed');
    expect(r.routedBy).toBe('raster');
    expect(r.segments.every((s) => s.verdict === 'clear')).toBe(true);
    expect(r.waypoints.length).toBeLessThan(8);
    expect(r.distanceM).toBeGreaterThan(r.directDistanceM);
    expect(r.log.at(-1)).toMatch(/^route: \d+\.\d km over \d+ segment\(s\) against a 2\.4 km straight line — \d+\.\d km charted deeper than the boat needs, 0\.0 km charted shallower, 0\.0 km with a charted danger or land, 0\.0 km with nothing charted$/);
  });

  it('crosses unknown water only when unsurveyed water is allowed', () => {
    const m = model(BOX, { unsurveyedAreas: [rectangle(-76.205, 43.28, -76.195, 43.32)] });
    const g = classifyGrid(m, { bbox: BOX, requiredDepthM: 2 });
    const a = { lat: 43.3, lon: -76.215 }, b = { lat: 43.3, lon: -76.185 };
    const refused = gridRoute(a, b, g, { log: [] });
    expect(refused.outcome).toBe('no-path');
    expect(refused.log.at(-1)).toMatch(/^no route found through charted, deep-enough water inside this area — \d+ cell\(s\) were examined\. Nothing is drawn as a path\.$/);
    const allowed = gridRoute(a, b, g, { log: [], allowUnsurveyed: true });
    expect(allowed.outcome).toBe('routed');
    expect(allowed.segments.some((s) => s.verdict === 'unknown')).toBe(true);
  });
});
