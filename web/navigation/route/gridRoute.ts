// The raster router: A* over a classified grid (8 neighbours, a binary heap over flat typed
// arrays), snapping a waypoint that sits on something impassable to the nearest connected
// water, and turning the cell path into a few waypoints without ever simplifying across a
// change of class or into a worse one.

import { distanceM, km1 } from './geo';
import { traceLine, toGrid, type Grid } from './grid';
import {
  CELL,
  CELL_CLASSES,
  classCosts,
  emptyByCellClass,
  emptyByVerdict,
  newWaypointId,
  SEVERITY_BY_INDEX,
  verdictOfClass,
  type CellClass,
  type LatLon,
  type RouteResult,
  type RouteSegment,
  type RouteWaypoint,
} from './vocabulary';

export interface GridRouteOptions {
  allowUnsurveyed?: boolean;
  maxExpansions?: number;
  maxSnapM?: number;
  simplifyToleranceM?: number;
  makeId?: () => string;
  /** A 60 m grid around a point, for judging a snap gap more finely than a coarse grid can. */
  fineGridAt?: (lat: number, lon: number) => Grid | null;
  directDistanceM?: number;
  log?: string[];
  failures?: string[];
}

// ---- Binary heap -----------------------------------------------------------------------------

/** A min-heap of cell indices by a float key, with room that grows as needed. */
export class CellHeap {
  private keys: Float64Array;
  private items: Int32Array;
  size = 0;
  constructor(capacity = 1024) {
    this.keys = new Float64Array(capacity);
    this.items = new Int32Array(capacity);
  }
  push(item: number, key: number): void {
    if (this.size === this.keys.length) {
      const k = new Float64Array(this.size * 2);
      k.set(this.keys);
      this.keys = k;
      const it = new Int32Array(this.size * 2);
      it.set(this.items);
      this.items = it;
    }
    let i = this.size++;
    const keys = this.keys, items = this.items;
    while (i > 0) {
      const p = (i - 1) >> 1;
      if (keys[p] <= key) break;
      keys[i] = keys[p];
      items[i] = items[p];
      i = p;
    }
    keys[i] = key;
    items[i] = item;
  }
  /** Removes and answers the item of the smallest key. */
  pop(): number {
    const keys = this.keys, items = this.items;
    const top = items[0];
    const n = --this.size;
    if (n > 0) {
      const key = keys[n], item = items[n];
      let i = 0;
      for (;;) {
        let c = 2 * i + 1;
        if (c >= n) break;
        if (c + 1 < n && keys[c + 1] < keys[c]) c++;
        if (keys[c] >= key) break;
        keys[i] = keys[c];
        items[i] = items[c];
        i = c;
      }
      keys[i] = key;
      items[i] = item;
    }
    return top;
  }
}

// ---- Search ------------------------------------------------------------------------------------

export interface GridSearch {
  path: number[] | null;
  expansions: number;
  capped: boolean;
  cost: number;
}

const SQRT2 = Math.SQRT2;
/** The largest tie-break term, as a share of the cheapest step. */
const TIE_BREAK_SHARE = 0.1;

/**
 * A* from one cell to another. A step costs the cell size (× √2 diagonally) times the class
 * cost of the cell stepped into; a diagonal costs at least the cheaper of its two side
 * cells, so no path squeezes between two blocked cells.
 */
export function searchGrid(
  classes: Uint8Array,
  cols: number,
  rows: number,
  cellM: number,
  costs: Float64Array,
  start: number,
  goal: number,
  maxExpansions: number,
): GridSearch {
  const n = cols * rows;
  const cellCost = new Float64Array(n);
  for (let i = 0; i < n; i++) cellCost[i] = costs[classes[i]];
  let minCost = Infinity;
  for (const c of costs) if (c < minCost) minCost = c;
  const g = new Float64Array(n).fill(Infinity);
  const parent = new Int32Array(n).fill(-1);
  const closed = new Uint8Array(n);
  const heap = new CellHeap(4096);
  const sx = start % cols, sy = (start / cols) | 0;
  const gx = goal % cols, gy = (goal / cols) | 0;
  const lx = gx - sx, ly = gy - sy;
  // The tie-break towards the straight line: the cell's distance from that line as a share
  // of the grid's diagonal, so it stays under a tenth of the cheapest step however large the
  // grid. A term that grew with the grid would outweigh real path costs and bend the search
  // off the shortest path.
  const reach = Math.hypot(lx, ly) * Math.hypot(cols, rows) || 1;
  const tie = (TIE_BREAK_SHARE * cellM * minCost) / reach;
  const h = (x: number, y: number) => {
    const dx = Math.abs(x - gx), dy = Math.abs(y - gy);
    const octile = dx > dy ? dx + (SQRT2 - 1) * dy : dy + (SQRT2 - 1) * dx;
    return octile * cellM * minCost + Math.abs(lx * (y - sy) - ly * (x - sx)) * tie;
  };
  g[start] = 0;
  heap.push(start, h(sx, sy));
  let expansions = 0;
  const straight = cellM, diagonal = cellM * SQRT2;
  while (heap.size > 0) {
    const cur = heap.pop();
    if (closed[cur]) continue;
    if (cur === goal) return { path: walkBack(parent, goal), expansions, capped: false, cost: g[goal] };
    if (expansions >= maxExpansions) return { path: null, expansions, capped: true, cost: Infinity };
    closed[cur] = 1;
    expansions++;
    const cx = cur % cols, cy = (cur / cols) | 0;
    const base = g[cur];
    for (let oy = -1; oy <= 1; oy++) {
      const ny = cy + oy;
      if (ny < 0 || ny >= rows) continue;
      for (let ox = -1; ox <= 1; ox++) {
        if (ox === 0 && oy === 0) continue;
        const nx = cx + ox;
        if (nx < 0 || nx >= cols) continue;
        const ni = ny * cols + nx;
        if (closed[ni]) continue;
        let c = cellCost[ni];
        if (c === Infinity) continue;
        let step: number;
        if (ox !== 0 && oy !== 0) {
          const side = Math.min(cellCost[cy * cols + nx], cellCost[ny * cols + cx]);
          if (side === Infinity) continue;
          if (side > c) c = side;
          step = diagonal * c;
        } else step = straight * c;
        const tentative = base + step;
        if (tentative < g[ni]) {
          g[ni] = tentative;
          parent[ni] = cur;
          heap.push(ni, tentative + h(nx, ny));
        }
      }
    }
  }
  return { path: null, expansions, capped: false, cost: Infinity };
}

function walkBack(parent: Int32Array, goal: number): number[] {
  const path: number[] = [];
  for (let c = goal; c !== -1; c = parent[c]) path.push(c);
  return path.reverse();
}

// ---- Snapping ------------------------------------------------------------------------------------

/** Connected pieces of passable cells (a diagonal counts when one of its side cells is passable). */
export function labelPieces(passable: Uint8Array, cols: number, rows: number): Int32Array {
  const n = cols * rows;
  const label = new Int32Array(n).fill(-1);
  const stack = new Int32Array(n);
  let next = 0;
  for (let s = 0; s < n; s++) {
    if (!passable[s] || label[s] >= 0) continue;
    let top = 0;
    stack[top++] = s;
    label[s] = next;
    while (top > 0) {
      const cur = stack[--top];
      const cx = cur % cols, cy = (cur / cols) | 0;
      for (let oy = -1; oy <= 1; oy++) {
        const ny = cy + oy;
        if (ny < 0 || ny >= rows) continue;
        for (let ox = -1; ox <= 1; ox++) {
          const nx = cx + ox;
          if ((ox === 0 && oy === 0) || nx < 0 || nx >= cols) continue;
          const ni = ny * cols + nx;
          if (!passable[ni] || label[ni] >= 0) continue;
          if (ox !== 0 && oy !== 0 && !passable[cy * cols + nx] && !passable[ny * cols + cx]) continue;
          label[ni] = next;
          stack[top++] = ni;
        }
      }
    }
    next++;
  }
  return label;
}

export function cellCentre(grid: Grid, i: number): LatLon {
  const c = i % grid.cols, r = (i / grid.cols) | 0;
  return { lat: grid.bbox.minLat + (r + 0.5) * grid.dLat, lon: grid.bbox.minLon + (c + 0.5) * grid.dLon };
}

function pointCell(grid: Grid, p: LatLon): number | null {
  const [x, y] = toGrid(grid, p.lon, p.lat);
  const c = Math.min(grid.cols - 1, Math.floor(x)), r = Math.min(grid.rows - 1, Math.floor(y));
  if (!(x >= 0 && y >= 0 && x <= grid.cols && y <= grid.rows)) return null;
  return r * grid.cols + c;
}

/** The most severe class a straight line crosses, by the cells of `grid`. */
function worstAlong(grid: Grid, a: LatLon, b: LatLon): number {
  const [x0, y0] = toGrid(grid, a.lon, a.lat);
  const [x1, y1] = toGrid(grid, b.lon, b.lat);
  let worst = -1, worstCls = CELL.passable as number;
  traceLine(grid, x0, y0, x1, y1, (i) => {
    const s = SEVERITY_BY_INDEX[grid.classes[i]];
    if (s > worst) {
      worst = s;
      worstCls = grid.classes[i];
    }
  });
  return worstCls;
}

interface SnapCandidate {
  cell: number;
  gapM: number;
  worst: number;
}

function snapCandidates(
  grid: Grid,
  p: LatLon,
  passable: Uint8Array,
  pieces: Int32Array,
  maxSnapM: number,
  fine: Grid | null,
): Map<number, SnapCandidate> {
  const out = new Map<number, SnapCandidate>();
  const [x, y] = toGrid(grid, p.lon, p.lat);
  const pc = Math.floor(x), pr = Math.floor(y);
  const reach = Math.ceil(maxSnapM / grid.cellM) + 1;
  for (let ring = 1; ring <= reach; ring++) {
    for (let r = pr - ring; r <= pr + ring; r++) {
      if (r < 0 || r >= grid.rows) continue;
      const edge = r === pr - ring || r === pr + ring;
      for (let c = pc - ring; c <= pc + ring; c += edge ? 1 : 2 * ring) {
        if (c < 0 || c >= grid.cols) continue;
        const i = r * grid.cols + c;
        if (!passable[i]) continue;
        const centre = cellCentre(grid, i);
        const gap = distanceM(p, centre);
        if (gap > maxSnapM) continue;
        const judge = fine && fine.cols > 0 ? fine : grid;
        const worstCls = worstAlong(judge, p, centre);
        const worst = SEVERITY_BY_INDEX[worstCls];
        const piece = pieces[i];
        const held = out.get(piece);
        if (!held || worst < held.worst || (worst === held.worst && gap < held.gapM)) out.set(piece, { cell: i, gapM: gap, worst });
      }
    }
  }
  return out;
}

// ---- Simplifying ---------------------------------------------------------------------------------

function chordOk(grid: Grid, a: number, b: number, limit: number, costs: Float64Array): boolean {
  const ax = (a % grid.cols) + 0.5, ay = ((a / grid.cols) | 0) + 0.5;
  const bx = (b % grid.cols) + 0.5, by = ((b / grid.cols) | 0) + 0.5;
  let ok = true;
  traceLine(grid, ax, ay, bx, by, (i) => {
    const cls = grid.classes[i];
    if (SEVERITY_BY_INDEX[cls] > limit || costs[cls] === Infinity) ok = false;
  });
  return ok;
}

function perpendicularCells(grid: Grid, p: number, a: number, b: number): number {
  const px = p % grid.cols, py = (p / grid.cols) | 0;
  const ax = a % grid.cols, ay = (a / grid.cols) | 0;
  const bx = b % grid.cols, by = (b / grid.cols) | 0;
  const dx = bx - ax, dy = by - ay;
  const len = Math.hypot(dx, dy);
  if (len === 0) return Math.hypot(px - ax, py - ay);
  return Math.abs(dx * (ay - py) - dy * (ax - px)) / len;
}

/** Douglas–Peucker at a tolerance in cells, then greedy chords; no chord into a worse class. */
export function simplifyRun(grid: Grid, run: number[], toleranceCells: number, limit: number, costs: Float64Array): number[] {
  if (run.length <= 2) return run.slice();
  const keep = new Uint8Array(run.length);
  keep[0] = keep[run.length - 1] = 1;
  const stack: [number, number][] = [[0, run.length - 1]];
  while (stack.length) {
    const [i, j] = stack.pop()!;
    if (j - i < 2) continue;
    let far = -1, farD = -1;
    for (let k = i + 1; k < j; k++) {
      const d = perpendicularCells(grid, run[k], run[i], run[j]);
      if (d > farD) {
        farD = d;
        far = k;
      }
    }
    if (farD > toleranceCells || !chordOk(grid, run[i], run[j], limit, costs)) {
      keep[far] = 1;
      stack.push([i, far], [far, j]);
    }
  }
  const kept: number[] = [];
  for (let k = 0; k < run.length; k++) if (keep[k]) kept.push(run[k]);
  const out: number[] = [kept[0]];
  let i = 0;
  while (i < kept.length - 1) {
    let j = kept.length - 1;
    while (j > i + 1 && !chordOk(grid, kept[i], kept[j], limit, costs)) j--;
    out.push(kept[j]);
    i = j;
  }
  return out;
}

// ---- Segments -----------------------------------------------------------------------------------

export interface SegmentJudgement {
  cellClass: CellClass;
  shallowest: number | null;
  cellCount: number;
  noDepth: number;
}

/** The cells on a straight line (two samples per cell crossed): the worst class and the depths. */
export function judgeSegment(grid: Grid, a: LatLon, b: LatLon): SegmentJudgement {
  const len = distanceM(a, b);
  const samples = Math.max(2, Math.ceil((2 * len) / grid.cellM) + 1);
  const seen = new Set<number>();
  let worst = -1, cls: number = CELL.unknown, shallowest = Infinity, noDepth = 0;
  for (let s = 0; s < samples; s++) {
    const t = samples === 1 ? 0 : s / (samples - 1);
    const p = { lat: a.lat + (b.lat - a.lat) * t, lon: a.lon + (b.lon - a.lon) * t };
    const i = pointCell(grid, p);
    if (i === null || seen.has(i)) continue;
    seen.add(i);
    const c = grid.classes[i];
    if (SEVERITY_BY_INDEX[c] > worst) {
      worst = SEVERITY_BY_INDEX[c];
      cls = c;
    }
    const d = grid.depths[i];
    if (Number.isNaN(d)) noDepth++;
    else if (d < shallowest) shallowest = d;
  }
  return { cellClass: CELL_CLASSES[cls], shallowest: Number.isFinite(shallowest) ? shallowest : null, cellCount: seen.size, noDepth };
}

// ---- Results --------------------------------------------------------------------------------------

export function straightResult(
  start: RouteWaypoint,
  goal: RouteWaypoint,
  outcome: 'no-path' | 'not-built',
  extra: Partial<RouteResult> = {},
): RouteResult {
  const usable = [start, goal].every((p) => p && Number.isFinite(p.lat) && Number.isFinite(p.lon));
  const d = usable ? distanceM(start, goal) : 0;
  const segments: RouteSegment[] =
    outcome === 'not-built' && usable
      ? [{ from: start, to: goal, distanceM: d, verdict: 'unknown', cellClass: 'unknown', shallowestChartedDepthM: null, cellCount: 0, cellsWithNoChartedDepth: 0 }]
      : [];
  const byVerdict = emptyByVerdict();
  const byClass = emptyByCellClass();
  if (segments.length) {
    byVerdict.unknown = d;
    byClass.unknown = d;
  }
  return {
    waypoints: [start, goal],
    segments,
    distanceM: segments.length ? d : 0,
    directDistanceM: d,
    distanceByVerdict: byVerdict,
    distanceByCellClass: byClass,
    outcome,
    chartCoverage: 'incomplete',
    endpointGapM: { start: 0, goal: 0 },
    failures: [],
    bbox: null,
    cellM: null,
    requiredDepthM: null,
    graphComparison: null,
    routedBy: 'raster',
    canalDistanceM: 0,
    canalLanes: [],
    canalSections: [],
    log: [],
    ...extra,
  };
}

export function totals(segments: readonly RouteSegment[]) {
  const byVerdict = emptyByVerdict();
  const byClass = emptyByCellClass();
  let total = 0;
  for (const s of segments) {
    total += s.distanceM;
    byVerdict[s.verdict] += s.distanceM;
    byClass[s.cellClass] += s.distanceM;
  }
  return { total, byVerdict, byClass };
}

/** Route one leg over a classified grid. */
export function gridRoute(start: RouteWaypoint, goal: RouteWaypoint, grid: Grid, options: GridRouteOptions = {}): RouteResult {
  const log = options.log ?? [];
  const makeId = options.makeId ?? (() => newWaypointId());
  const maxSnapM = options.maxSnapM ?? 5000;
  const maxExpansions = options.maxExpansions ?? 2_000_000;
  const costs = classCosts(options.allowUnsurveyed === true);
  const direct = options.directDistanceM ?? distanceM(start, goal);
  const base: Partial<RouteResult> = {
    bbox: grid.bbox,
    cellM: grid.cellM,
    requiredDepthM: grid.requiredDepthM,
    chartCoverage: grid.complete ? 'complete' : 'incomplete',
    failures: options.failures ?? [],
    log,
    directDistanceM: direct,
  };
  const noPath = () => straightResult(start, goal, 'no-path', base);

  const sCell = pointCell(grid, start), gCell = pointCell(grid, goal);
  if (sCell === null || gCell === null) {
    log.push('a waypoint could not be placed on the grid; no path was computed');
    return noPath();
  }
  const n = grid.cols * grid.rows;
  const passable = new Uint8Array(n);
  for (let i = 0; i < n; i++) passable[i] = costs[grid.classes[i]] < Infinity ? 1 : 0;

  let startCell = sCell, goalCell = gCell, startGap = 0, goalGap = 0;
  const sBlocked = !passable[sCell], gBlocked = !passable[gCell];
  if (sBlocked || gBlocked) {
    const pieces = labelPieces(passable, grid.cols, grid.rows);
    const ends: { which: 'start' | 'goal'; p: RouteWaypoint; cell: number; blocked: boolean }[] = [
      { which: 'start', p: start, cell: sCell, blocked: sBlocked },
      { which: 'goal', p: goal, cell: gCell, blocked: gBlocked },
    ];
    const found: Map<number, SnapCandidate>[] = [];
    for (const e of ends) {
      if (!e.blocked) {
        found.push(new Map([[pieces[e.cell], { cell: e.cell, gapM: 0, worst: 0 }]]));
        continue;
      }
      const fine = options.fineGridAt ? options.fineGridAt(e.p.lat, e.p.lon) : null;
      const cands = snapCandidates(grid, e.p, passable, pieces, maxSnapM, fine);
      if (!cands.size) {
        log.push(
          `NO-WATER: the ${e.which} waypoint sits on ${describeClass(grid.classes[e.cell])} with no water this boat can use within ${Math.round(maxSnapM)} m of it. No path was computed.`,
        );
        return noPath();
      }
      found.push(cands);
    }
    let best: { s: SnapCandidate; g: SnapCandidate } | null = null;
    for (const [piece, s] of found[0]) {
      const g = found[1].get(piece);
      if (g && (!best || s.gapM + g.gapM < best.s.gapM + best.g.gapM)) best = { s, g };
    }
    if (!best) {
      log.push('the water nearest the start and the water nearest the destination are not connected by water this boat can use; no path was computed');
      return noPath();
    }
    startCell = best.s.cell;
    goalCell = best.g.cell;
    startGap = best.s.gapM;
    goalGap = best.g.gapM;
    for (const e of ends) {
      if (!e.blocked) continue;
      const gap = e.which === 'start' ? startGap : goalGap;
      log.push(
        `SNAPPED: the ${e.which} waypoint sits on ${describeClass(grid.classes[e.cell])}; the path ${e.which === 'start' ? 'starts' : 'ends'} ${Math.round(gap)} m away in the nearest connected water this boat can use. The gap is drawn and marked, not routed.`,
      );
    }
  }

  const search = searchGrid(grid.classes, grid.cols, grid.rows, grid.cellM, costs, startCell, goalCell, maxExpansions);
  log.push(`search: ${search.expansions} cell(s) expanded, ${search.path ? search.path.length : 0} cell(s) on the path`);
  if (!search.path) {
    log.push(
      search.capped
        ? `CAPPED: the search hit its ${maxExpansions}-expansion limit before reaching the destination, so it stopped looking. No path was computed and nothing is drawn as one — this is not a finding that no route exists.`
        : `no route found through charted, deep-enough water inside this area — ${search.expansions} cell(s) were examined. Nothing is drawn as a path.`,
    );
    return { ...noPath(), endpointGapM: { start: startGap, goal: goalGap } };
  }

  // Runs of one class, each simplified on its own.
  const path = search.path;
  const tolM = options.simplifyToleranceM ?? grid.cellM;
  const runs: number[][] = [];
  for (const cell of path) {
    const last = runs[runs.length - 1];
    if (last && grid.classes[last[last.length - 1]] === grid.classes[cell]) last.push(cell);
    else runs.push([cell]);
  }
  const points: number[] = [];
  for (const run of runs) {
    const limit = SEVERITY_BY_INDEX[grid.classes[run[0]]];
    for (const c of simplifyRun(grid, run, tolM / grid.cellM, limit, costs)) if (points[points.length - 1] !== c) points.push(c);
  }
  log.push(
    `path: ${path.length} cell(s) → ${runs.length} run(s) of one class → ${points.length} waypoint(s), simplified at a ${Math.round(tolM)} m tolerance (one cell), never across a change of class and never into a worse one`,
  );

  const routed = (c: number): RouteWaypoint => ({ id: makeId(), name: '', ...cellCentre(grid, c) });
  const inner = points.slice(startGap > 0 ? 0 : 1, goalGap > 0 ? points.length : points.length - 1);
  const waypoints: RouteWaypoint[] = [start, ...inner.map(routed), goal];
  const segments: RouteSegment[] = [];
  for (let i = 1; i < waypoints.length; i++) {
    const a = waypoints[i - 1], b = waypoints[i];
    const j = judgeSegment(grid, a, b);
    segments.push({
      from: a,
      to: b,
      distanceM: distanceM(a, b),
      verdict: verdictOfClass(j.cellClass, grid.complete),
      cellClass: j.cellClass,
      shallowestChartedDepthM: j.shallowest,
      cellCount: j.cellCount,
      cellsWithNoChartedDepth: j.noDepth,
    });
  }
  const t = totals(segments);
  const danger = t.byClass.hazard + t.byClass.caution + t.byClass.land;
  log.push(
    `route: ${km1(t.total)} km over ${segments.length} segment(s) against a ${km1(direct)} km straight line — ` +
      `${km1(t.byClass.passable)} km charted deeper than the boat needs, ${km1(t.byClass.shallow)} km charted shallower, ` +
      `${km1(danger)} km with a charted danger or land, ${km1(t.byClass.unknown + t.byClass.survey)} km with nothing charted`,
  );
  if (!grid.complete)
    log.push(
      'part of the chart behind this route went unread, so no stretch of it is reported as charted deeper than the boat needs, whatever the depth areas that did arrive say',
    );
  return {
    ...straightResult(start, goal, 'no-path', base),
    waypoints,
    segments,
    distanceM: t.total,
    distanceByVerdict: t.byVerdict,
    distanceByCellClass: t.byClass,
    outcome: 'routed',
    endpointGapM: { start: startGap, goal: goalGap },
  };
}

function describeClass(cls: number): string {
  return cls === CELL.land ? 'charted land' : `${CELL_CLASSES[cls]} water`;
}

