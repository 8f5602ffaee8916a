// One leg and a whole route. A leg is routed over the routing graph where it has coverage
// and a path, checked against the land mask and the chart's own land, with its shore
// approaches judged from the chart; otherwise over a raster grid classified from the chart.
// Every decision goes into the result's log; nothing here throws to the planner.

import {
  distanceM,
  formatBox,
  km1,
  M_PER_DEG,
  mergeBoxes,
  nm,
  paddedBox,
  isPosition,
  pointSegmentM,
  samplesAlong,
} from './geo';
import { approachThroughWater } from './approach';
import { readChartLand, type ChartLandTest } from './chartLand';
import { edgeKey, graphRoute, loadRoutingGraph as defaultLoadGraph, type GraphLeg, type GraphPath, type RoutingGraph } from './graph';
import { DEFAULT_CELL_M, DEFAULT_HALF_WIDTH_M, DEFAULT_MAX_CELLS } from './grid';
import { straightResult, totals } from './gridRoute';
import { judgeInThread, workerRaster, type RasterRunner } from './rasterRunner';
import { messageOf } from '../../core/base/guards';
import { routeServices, type RouteServices } from './services';
import {
  failureTexts,
  landMaskTest,
  loadWaterModel as defaultLoadWaterModel,
  readDepthTiles,
  readLandMask,
  type LandMask,
  type WaterModel,
} from './waterModel';
import {
  isCanalLane,
  newWaypointId,
  requiredDepthM as requiredDepthOf,
  verdictOfClass,
  worseClass,
  type Box,
  type CellClass,
  type GraphComparison,
  type LatLon,
  type RouteLeg,
  type RoutePlan,
  type RouteResult,
  type RouteSegment,
  type RouteWaypoint,
  type RoutedBy,
} from './vocabulary';

export type RoutingModel = 'auto' | 'graph' | 'raster';

export interface PlanRouteOptions {
  draftM?: number | null;
  keelClearanceM?: number | null;
  routingModel?: RoutingModel;
  allowUnsurveyed?: boolean;
  maxSnapM?: number;
  maxDirectDistanceM?: number;
  marginFraction?: number;
  minMarginM?: number;
  cellM?: number;
  maxCells?: number;
  corridorHalfWidthM?: number;
  maxExpansions?: number;
  simplifyToleranceM?: number;
  compareGraph?: boolean;
  gapJudgeBudgetMs?: number;
  makeId?: () => string;
  services?: Partial<RouteServices>;
  // The loaders answer null where their service is absent and reject where it failed: a
  // failed source makes the leg's coverage incomplete, an absent one does not.
  loadWaterModel?: (box: Box) => Promise<WaterModel>;
  chartLandTest?: (box: Box) => Promise<ChartLandTest | null>;
  loadRoutingGraph?: (box: Box) => Promise<RoutingGraph | null>;
  loadLandMask?: (box: Box) => Promise<LandMask | null>;
  depthTilesAt?: (box: Box) => Promise<{ depthAt(lat: number, lon: number): number | null } | null>;
  rasterRunner?: RasterRunner;
}

export const MAX_DIRECT_DISTANCE_M = 185_200;

function orThrow<T>(failure: string | null, value: T): T {
  if (failure !== null) throw new Error(failure);
  return value;
}

/**
 * A source that failed, as a reason and a null in its place; `failures` collects what the
 * leg could not read, so its coverage is reported incomplete.
 */
async function guarded<T>(load: Promise<T | null>, what: string, failures: string[]): Promise<T | null> {
  try {
    return await load;
  } catch (e) {
    failures.push(`${what}: ${messageOf(e)}`);
    return null;
  }
}

/** Metres of a leg's middle (outside its shore approaches) on land, as the planner refuses by. */
const middleLand = new WeakMap<RouteResult, number>();

export function middleLandM(result: RouteResult): number {
  return middleLand.get(result) ?? 0;
}

interface Leg {
  start: RouteWaypoint;
  goal: RouteWaypoint;
  direct: number;
  required: number | null;
  log: string[];
  o: Required<Pick<PlanRouteOptions, 'maxSnapM' | 'cellM' | 'maxCells' | 'corridorHalfWidthM' | 'maxExpansions' | 'gapJudgeBudgetMs'>> &
    PlanRouteOptions;
  makeId: () => string;
  services: RouteServices;
  loaders: {
    waterModel: (box: Box) => Promise<WaterModel>;
    chartLand: (box: Box) => Promise<ChartLandTest | null>;
    graph: (box: Box) => Promise<RoutingGraph | null>;
    mask: (box: Box) => Promise<LandMask | null>;
    depth: (box: Box) => Promise<{ depthAt(lat: number, lon: number): number | null } | null>;
  };
}

// ---- One leg ---------------------------------------------------------------------------------------

export async function planRoute(start: RouteWaypoint, goal: RouteWaypoint, options: PlanRouteOptions = {}): Promise<RouteResult> {
  const log: string[] = [];
  try {
    return await planLeg(start, goal, options, log);
  } catch (e) {
    log.push(`the route could not be worked out (${messageOf(e)}); this is the straight line, and nothing along it has been examined`);
    return straightResult(start, goal, 'not-built', { log });
  }
}

async function planLeg(start: RouteWaypoint, goal: RouteWaypoint, options: PlanRouteOptions, log: string[]): Promise<RouteResult> {
  const required = requiredDepthOf(options.draftM, options.keelClearanceM);
  if (!isPosition(start) || !isPosition(goal)) {
    log.push('one or both waypoints are not a usable position; no water model was built');
    return straightResult(start, goal, 'not-built', { log, requiredDepthM: required });
  }
  const direct = distanceM(start, goal);
  const limit = options.maxDirectDistanceM ?? MAX_DIRECT_DISTANCE_M;
  if (direct > limit) {
    log.push(
      `CAPPED: the direct distance is ${km1(direct)} km, past the ${Math.round(limit / 100) / 10} km auto-routing limit. No chart was fetched and no path was computed — this is the straight line, and nothing along it has been examined.`,
    );
    return straightResult(start, goal, 'not-built', { log, requiredDepthM: required });
  }
  const services = routeServices(options.services);
  const leg: Leg = {
    start,
    goal,
    direct,
    required,
    log,
    o: {
      ...options,
      maxSnapM: options.maxSnapM ?? 5000,
      cellM: options.cellM ?? DEFAULT_CELL_M,
      maxCells: options.maxCells ?? DEFAULT_MAX_CELLS,
      corridorHalfWidthM: options.corridorHalfWidthM ?? DEFAULT_HALF_WIDTH_M,
      maxExpansions: options.maxExpansions ?? 2_000_000,
      gapJudgeBudgetMs: options.gapJudgeBudgetMs ?? 12_000,
    },
    makeId: options.makeId ?? (() => newWaypointId()),
    services,
    loaders: {
      waterModel: options.loadWaterModel ?? ((b) => defaultLoadWaterModel(b, services)),
      chartLand: options.chartLandTest ?? ((b) => readChartLand(b, services).then((r) => orThrow(r.failure, r.test))),
      graph: options.loadRoutingGraph ?? ((b) => defaultLoadGraph(b, services)),
      mask: options.loadLandMask ?? ((b) => readLandMask(b, services).then((r) => orThrow(r.failure, r.mask))),
      depth: options.depthTilesAt ?? ((b) => readDepthTiles(b, services).then((r) => orThrow(r.failure, r.reader))),
    },
  };
  const margin = Math.max(options.minMarginM ?? 500, (options.marginFraction ?? 0.25) * direct);
  const box = paddedBox([start, goal], margin);
  log.push(`box: ${formatBox(box)} (${km1(margin)} km margin around a ${km1(direct)} km leg)`);

  const model = options.routingModel ?? 'auto';
  let graphUsed = false;
  if (model !== 'raster') {
    try {
      const viaGraph = await graphLeg(leg, box, margin);
      if (viaGraph) return viaGraph;
    } catch (e) {
      log.push(`the routing graph could not be read (${messageOf(e)}); routing from the chart instead`);
    }
    graphUsed = true;
  }

  const result = await rasterLeg(leg, box);
  if (options.compareGraph && !graphUsed) result.graphComparison = await compareWithGraph(leg, box);
  return result;
}

// ---- Raster ------------------------------------------------------------------------------------------

let sharedRunner: RasterRunner | null = null;

/** The page's runner: one worker, made on the first raster plan. */
function pageRaster(): RasterRunner {
  return (sharedRunner ??= workerRaster());
}

const raster = (leg: Leg): RasterRunner => leg.o.rasterRunner ?? pageRaster();

async function rasterLeg(leg: Leg, box: Box): Promise<RouteResult> {
  const { log, o } = leg;
  const model = await leg.loaders.waterModel(box);
  log.push(...model.log);
  const runner = o.rasterRunner ?? pageRaster();
  const { result, grid, middleLandM: land } = await runner(
    model,
    { bbox: box, cellM: o.cellM, maxCells: o.maxCells, requiredDepthM: leg.required, corridorHalfWidthM: o.corridorHalfWidthM },
    leg.start,
    leg.goal,
    {
      allowUnsurveyed: o.allowUnsurveyed,
      maxExpansions: o.maxExpansions,
      maxSnapM: o.maxSnapM,
      simplifyToleranceM: o.simplifyToleranceM,
      directDistanceM: leg.direct,
      failures: failureTexts(model),
      fineCellM: DEFAULT_CELL_M,
    },
  );
  log.push(...grid.log, ...result.log);
  // Routed points get their ids here, so a worker's answer is named like this thread's.
  const named = result.waypoints.map((w, i) => (i === 0 ? leg.start : i === result.waypoints.length - 1 ? leg.goal : { ...w, id: leg.makeId() }));
  const byPoint = new Map(result.waypoints.map((w, i) => [w, named[i]]));
  const segments = result.segments.map((s) => ({ ...s, from: byPoint.get(s.from) ?? s.from, to: byPoint.get(s.to) ?? s.to }));
  const out: RouteResult = { ...result, waypoints: named, segments, log, requiredDepthM: leg.required, bbox: box };
  middleLand.set(out, land);
  return out;
}

async function compareWithGraph(leg: Leg, box: Box): Promise<GraphComparison | null> {
  try {
    const graph = await leg.loaders.graph(box);
    if (!graph) throw new Error('no routing graph covers this box');
    const cmpLog: string[] = [];
    const path = graphRoute(graph, leg.start, leg.goal, {
      requiredDepthM: leg.required,
      allowUnsurveyed: leg.o.allowUnsurveyed,
      maxSnapM: leg.o.maxSnapM,
      log: cmpLog,
    });
    leg.log.push(...cmpLog.map((l) => `graph comparison: ${l}`));
    return {
      outcome: path ? 'routed' : 'no-path',
      distanceM: path?.distanceM ?? null,
      shallowestChartedDepthM: path?.shallowestChartedDepthM ?? null,
      unchartedDistanceM: path?.unchartedDistanceM ?? null,
      edgeCount: path?.legs.length ?? 0,
      lanes: path?.lanes ?? [],
      complete: graph.complete,
    };
  } catch (e) {
    leg.log.push(`graph comparison unavailable (${messageOf(e)}); the route above is unaffected`);
    return null;
  }
}

// ---- Graph ----------------------------------------------------------------------------------------------

type LandAt = (lon: number, lat: number) => boolean | null;

interface GraphContext {
  graph: RoutingGraph;
  mask: LandMask | null;
  landAt: LandAt | null;
  openWater: (lon: number, lat: number) => boolean;
  chartLand: ChartLandTest | null;
  /** The chart land tests `chartLand` joins, each with the tiles a worker can rebuild it from. */
  chartLandParts: ChartLandTest[];
  /** The land mask and chart land tests that failed: the path could not be checked against them. */
  failures: string[];
}

const around = (p: LatLon, m: number) => paddedBox([p], m / 2);

async function graphContext(leg: Leg, box: Box): Promise<GraphContext | null> {
  const failures: string[] = [];
  const [graph, mask] = await Promise.all([leg.loaders.graph(box), guarded(leg.loaders.mask(box), 'land mask', failures)]);
  if (!graph) return null;
  leg.log.push(...graph.log);
  const [startLand, goalLand] = await Promise.all([
    guarded(leg.loaders.chartLand(around(leg.start, 2000)), 'chart land at the start', failures),
    guarded(leg.loaders.chartLand(around(leg.goal, 2000)), 'chart land at the goal', failures),
  ]);
  for (const f of failures)
    leg.log.push(
      `INCOMPLETE: ${f}. The graph path cannot be checked against what did not load, so no stretch of it is reported as charted deeper than the boat needs.`,
    );
  const chartLand: ChartLandTest | null =
    startLand || goalLand ? (lon, lat) => (startLand?.(lon, lat) ?? false) || (goalLand?.(lon, lat) ?? false) : null;
  const maskTest = mask ? landMaskTest(mask) : null;
  const landAt: LandAt | null =
    maskTest || chartLand
      ? (lon, lat) => {
          if (chartLand?.(lon, lat)) return true;
          if (!maskTest) return null;
          const water = maskTest(lon, lat);
          return water === null ? null : !water;
        }
      : null;
  const chartLandParts = [startLand, goalLand].filter((t): t is ChartLandTest => !!t);
  return { graph, mask, landAt, chartLand, chartLandParts, failures, openWater: (lon, lat) => landAt?.(lon, lat) !== true };
}

/** The longest run of land samples along a leg (m), and whether any sample was land. */
function landRun(leg: GraphLeg, landAt: LandAt, stepM: number): { any: boolean; longestM: number; hits: LatLon[] } {
  const pts = samplesAlong(leg.from, leg.to, stepM);
  const step = distanceM(leg.from, leg.to) / Math.max(1, pts.length - 1);
  let run = 0, longest = 0;
  const hits: LatLon[] = [];
  for (const p of pts) {
    if (landAt(p.lon, p.lat) === true) {
      run++;
      hits.push(p);
      longest = Math.max(longest, run * step);
    } else run = 0;
  }
  return { any: hits.length > 0, longestM: longest, hits };
}

async function searchGraph(leg: Leg, ctx: GraphContext): Promise<GraphPath | null> {
  const excluded = new Set<string>();
  for (let round = 0; ; round++) {
    const path = graphRoute(ctx.graph, leg.start, leg.goal, {
      requiredDepthM: leg.required,
      allowUnsurveyed: leg.o.allowUnsurveyed,
      maxSnapM: leg.o.maxSnapM,
      maxExpansions: leg.o.maxExpansions,
      excluded,
      openWater: { start: ctx.openWater, goal: ctx.openWater },
      log: leg.log,
    });
    if (!path || !ctx.landAt) return path;
    const landAt = ctx.landAt;
    const offending: GraphLeg[] = [];
    const hitPoints: LatLon[] = [];
    for (const l of path.legs) {
      const r = landRun(l, landAt, 8);
      const canal = !!l.lane && isCanalLane(l.lane);
      if (canal ? r.longestM > 250 : r.any) {
        offending.push(l);
        hitPoints.push(...r.hits);
      }
    }
    if (!offending.length) return path;
    if (round >= 4) {
      leg.log.push('the graph path still crosses the land mask after four exclusion rounds; treating as no path');
      return null;
    }
    for (const l of offending) excluded.add(edgeKey(l.edge.a, l.edge.b));
    let neighbours = 0, budget = 200_000;
    const pad = 0.02;
    for (const e of ctx.graph.edges) {
      const k = edgeKey(e.a, e.b);
      if (excluded.has(k) || budget <= 0) continue;
      const a = decode(e.a), b = decode(e.b);
      const minLon = Math.min(a.lon, b.lon) - pad, maxLon = Math.max(a.lon, b.lon) + pad;
      const minLat = Math.min(a.lat, b.lat) - pad, maxLat = Math.max(a.lat, b.lat) + pad;
      if (!hitPoints.some((p) => p.lon >= minLon && p.lon <= maxLon && p.lat >= minLat && p.lat <= maxLat)) continue;
      const pts = samplesAlong(a, b, 15);
      budget -= pts.length;
      if (pts.some((p) => landAt(p.lon, p.lat) === true)) {
        excluded.add(k);
        neighbours++;
      }
    }
    leg.log.push(
      `${offending.length} edge(s) of the graph path cross the land mask (a sand spit or breakwall below the build sources’ resolution); excluded along with ${neighbours} neighbouring edge(s) that cross it too, searching again`,
    );
  }
}

function decode(key: string): LatLon {
  const [x, y] = key.split(',').map(Number);
  return { lon: x / 100000, lat: y / 100000 };
}

async function graphLeg(leg: Leg, box: Box, margin: number): Promise<RouteResult | null> {
  const { log } = leg;
  let ctx = await graphContext(leg, box);
  if (!ctx) {
    log.push('the routing graph has no coverage here; routing from the chart instead');
    return null;
  }
  let usedBox = box;
  let path = await searchGraph(leg, ctx);
  if (!path) {
    const wider = Math.max(2 * margin, 0.6 * leg.direct);
    log.push(
      `no path in the first box; widening the corridor to a ${km1(wider)} km margin and asking the graph again — a detour around a peninsula can leave a box drawn around the straight line`,
    );
    usedBox = paddedBox([leg.start, leg.goal], wider);
    const widerCtx = await graphContext(leg, usedBox);
    if (widerCtx) {
      ctx = widerCtx;
      path = await searchGraph(leg, ctx);
    }
  }
  if (!path) {
    log.push('the routing graph found no path this boat can use; routing from the chart instead, which searches water the graph does not represent');
    return null;
  }
  return assembleGraphResult(leg, ctx, path, usedBox);
}

// ---- Shore approaches -----------------------------------------------------------------------------------

interface Approach {
  from: LatLon;
  to: LatLon;
  lengthM: number;
  cls: CellClass | null;
  examined: boolean;
  failures: string[];
}

async function judgeApproach(leg: Leg, from: LatLon, to: LatLon, deadline: Promise<'timeout'>): Promise<Approach> {
  const lengthM = distanceM(from, to);
  const out: Approach = { from, to, lengthM, cls: null, examined: false, failures: [] };
  if (lengthM <= 0) return out;
  const box = paddedBox([from, to], 500);
  const judged = (async () => {
    const model = await leg.loaders.waterModel(box);
    // The classification runs off the page thread where the runner can take it.
    const job = { model, classify: { bbox: box, cellM: DEFAULT_CELL_M, requiredDepthM: leg.required, corridorHalfWidthM: leg.o.corridorHalfWidthM }, from, to };
    const runner = raster(leg);
    const cls = runner.judge ? await runner.judge(job) : judgeInThread(job);
    return { complete: model.complete, failures: failureTexts(model), cls };
  })();
  const answer = await Promise.race([judged, deadline]).catch((e: unknown) => ({ error: messageOf(e) }));
  if (answer === 'timeout') {
    leg.log.push('the shore approach was not examined in time (the chart service is slow); it is reported as not known');
    out.cls = 'unknown';
    out.failures = [`shore approach: not examined within ${Math.round(leg.o.gapJudgeBudgetMs / 1000)} s`];
  } else if ('error' in answer || !answer.complete) {
    leg.log.push('the shore approach could not be fully examined; it is reported as not known');
    out.cls = 'unknown';
    out.failures = 'error' in answer ? [`shore approach: ${answer.error}`] : answer.failures;
  } else {
    out.cls = answer.cls;
    out.examined = true;
  }
  return out;
}

// ---- Graph result ---------------------------------------------------------------------------------------

type EdgeKind = 'passable' | 'survey' | 'unknown';

/**
 * Charted and complete → clear; survey → survey; anything else is not known. A canal edge
 * without a depth is usable by its operator's published figure, but no chart says so.
 */
function kindOf(l: GraphLeg, complete: boolean): EdgeKind {
  if (l.survey) return 'survey';
  if (complete && l.chartedDepthM !== null) return 'passable';
  return 'unknown';
}

/** Douglas–Peucker over points, at a tolerance in metres. */
function douglasPeucker(points: LatLon[], tolM: number): number[] {
  if (points.length <= 2) return points.map((_, i) => i);
  const keep = new Uint8Array(points.length);
  keep[0] = keep[points.length - 1] = 1;
  const stack: [number, number][] = [[0, points.length - 1]];
  while (stack.length) {
    const [i, j] = stack.pop()!;
    let far = -1, farD = -1;
    for (let k = i + 1; k < j; k++) {
      const d = pointSegmentM(points[k], points[i], points[j]);
      if (d > farD) {
        farD = d;
        far = k;
      }
    }
    if (far >= 0 && farD > tolM) {
      keep[far] = 1;
      stack.push([i, far], [far, j]);
    }
  }
  const out: number[] = [];
  keep.forEach((k, i) => k && out.push(i));
  return out;
}

function median(values: number[]): number {
  if (!values.length) return 0;
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

/** Nodes of usable water, bucketed so "is this point within reach of one" is cheap. */
function nodeIndex(nodes: LatLon[], reachM: number) {
  const cellDeg = reachM / M_PER_DEG;
  const buckets = new Map<string, LatLon[]>();
  const key = (lon: number, lat: number) => `${Math.floor(lon / cellDeg)},${Math.floor(lat / cellDeg)}`;
  for (const p of nodes) {
    const k = key(p.lon, p.lat);
    let b = buckets.get(k);
    if (!b) buckets.set(k, (b = []));
    b.push(p);
  }
  return (p: LatLon) => {
    const cx = Math.floor(p.lon / cellDeg), cy = Math.floor(p.lat / cellDeg);
    // Longitude degrees are shorter than latitude degrees, so look a little wider across.
    const spanX = Math.ceil(1 / Math.max(0.05, Math.cos((p.lat * Math.PI) / 180)));
    for (let dx = -spanX; dx <= spanX; dx++)
      for (let dy = -1; dy <= 1; dy++)
        for (const q of buckets.get(`${cx + dx},${cy + dy}`) ?? []) if (distanceM(p, q) <= reachM) return true;
    return false;
  };
}

async function assembleGraphResult(leg: Leg, ctx: GraphContext, path: GraphPath, box: Box): Promise<RouteResult> {
  const { log, start, goal } = leg;
  const first = path.legs[0]?.from ?? decode(path.nodes[0]);
  const last = path.legs.at(-1)?.to ?? decode(path.nodes.at(-1)!);

  // Approach judgements (12 s in all) alongside the depth-tile reader for the path.
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<'timeout'>((resolve) => {
    timer = setTimeout(() => resolve('timeout'), leg.o.gapJudgeBudgetMs);
  });
  const pathBox = paddedBox([start, goal, ...path.nodes.map(decode)], 500);
  const unread: string[] = [];
  const approachLand = (a: LatLon, b: LatLon, which: string) =>
    distanceM(a, b) > 0 ? guarded(leg.loaders.chartLand(paddedBox([a, b], 500)), `chart land along the ${which} shore approach`, unread) : Promise.resolve(null);
  const [startApproach, goalApproach, depth, startApproachLand, goalApproachLand] = await Promise.all([
    judgeApproach(leg, start, first, deadline),
    judgeApproach(leg, last, goal, deadline),
    guarded(leg.loaders.depth(pathBox), 'depth tiles', unread),
    approachLand(start, first, 'start'),
    approachLand(last, goal, 'goal'),
  ]);
  clearTimeout(timer);
  for (const f of unread)
    log.push(`INCOMPLETE: ${f}. The path cannot be checked against what did not load, so no stretch of it is reported as charted deeper than the boat needs.`);

  // Whatever did not load makes the whole leg incomplete: a stretch the graph calls deep
  // enough but that was never checked against the mask, the chart or the approaches' model
  // is not known to be clear.
  const approaches = [startApproach, goalApproach].filter((a) => a.lengthM > 0);
  const failures = [...ctx.graph.failures, ...ctx.failures, ...unread, ...approaches.flatMap((a) => a.failures)];
  const complete = ctx.graph.complete && ctx.failures.length === 0 && unread.length === 0 && approaches.every((a) => a.examined);
  const maskTest = ctx.mask ? landMaskTest(ctx.mask) : null;
  const chartLand = ctx.chartLand;
  const required = leg.required;

  // Runs of one lane and one kind.
  type Run = { lane: string | null; kind: EdgeKind; legs: GraphLeg[] };
  const runs: Run[] = [];
  for (const l of path.legs) {
    const lane = l.lane ?? null, kind = kindOf(l, complete);
    const cur = runs.at(-1);
    if (cur && cur.lane === lane && cur.kind === kind) cur.legs.push(l);
    else runs.push({ lane, kind, legs: [l] });
  }
  const medianEdge = median(path.legs.map((l) => l.distanceM));
  const tol = Math.min(600, Math.max(15, medianEdge * 0.5));
  const reach = Math.min(1200, Math.max(200, 1.5 * tol));
  const nearNode = nodeIndex(path.nodes.map(decode), reach);
  const chordOk = (pts: LatLon[], i: number, j: number) => {
    for (let k = i + 1; k < j; k++) if (pointSegmentM(pts[k], pts[i], pts[j]) > 1.2 * tol) return false;
    for (const s of samplesAlong(pts[i], pts[j], 8)) {
      if (maskTest && maskTest(s.lon, s.lat) !== true) return false;
      if (chartLand?.(s.lon, s.lat)) return false;
      if (depth && required !== null) {
        const d = depth.depthAt(s.lat, s.lon);
        if (d === null || !(d > required)) return false;
      } else if (!nearNode(s)) return false;
    }
    return true;
  };

  interface Piece {
    from: LatLon;
    to: LatLon;
    legs: GraphLeg[];
  }
  const pieces: Piece[] = [];
  for (const run of runs) {
    const pts = [run.legs[0].from, ...run.legs.map((l) => l.to)];
    let kept: number[];
    if (run.lane || !maskTest) kept = douglasPeucker(pts, 15);
    else {
      kept = [0];
      let i = 0;
      while (i < pts.length - 1) {
        let j = pts.length - 1;
        while (j > i + 1 && !chordOk(pts, i, j)) j--;
        kept.push(j);
        i = j;
      }
    }
    for (let k = 1; k < kept.length; k++) pieces.push({ from: pts[kept[k - 1]], to: pts[kept[k]], legs: run.legs.slice(kept[k - 1], kept[k]) });
  }

  const point = (p: LatLon): RouteWaypoint => ({ id: leg.makeId(), name: '', lat: p.lat, lon: p.lon });
  const waypoints: RouteWaypoint[] = [start];
  const segments: RouteSegment[] = [];
  const push = (to: RouteWaypoint, seg: Omit<RouteSegment, 'from' | 'to' | 'distanceM'>) => {
    const from = waypoints[waypoints.length - 1];
    waypoints.push(to);
    segments.push({ from, to, distanceM: distanceM(from, to), ...seg });
  };
  const approachSegment = (a: Approach) => {
    const cls = a.cls ?? 'unknown';
    return { verdict: verdictOfClass(cls, complete), cellClass: cls, shallowestChartedDepthM: null, cellCount: 0, cellsWithNoChartedDepth: 0 };
  };
  // With a mask, an approach follows its water round piers and breakwalls. Its grid runs off
  // the page thread when every land test it needs can be handed over as data.
  const bends = async (a: Approach, which: 'start' | 'goal'): Promise<LatLon[]> => {
    if (!ctx.mask || !maskTest || a.lengthM < 36) return [];
    const own = which === 'start' ? startApproachLand : goalApproachLand;
    const tests = [...(own ? [own] : []), ...ctx.chartLandParts];
    const runner = raster(leg);
    let inner: LatLon[] | null;
    if (runner.approach && tests.every((t) => t.tiles)) inner = await runner.approach({ from: a.from, to: a.to, mask: ctx.mask, land: tests.map((t) => t.tiles!) });
    else {
      const land: ChartLandTest | null = own || chartLand ? (lon, lat) => (own?.(lon, lat) ?? false) || (chartLand?.(lon, lat) ?? false) : null;
      inner = approachThroughWater(a.from, a.to, (lon, lat) => maskTest(lon, lat) === true, land);
    }
    return inner ?? [];
  };
  const [startBends, goalBends] = await Promise.all([
    startApproach.lengthM > 0 ? bends(startApproach, 'start') : [],
    goalApproach.lengthM > 0 ? bends(goalApproach, 'goal') : [],
  ]);
  if (startBends.length) log.push('the start shore approach follows the mask’s water around charted structures');
  if (goalBends.length) log.push('the goal shore approach follows the mask’s water around charted structures');
  if (startApproach.lengthM > 0) {
    for (const p of startBends) push(point(p), approachSegment(startApproach));
    push(point(first), approachSegment(startApproach));
  }
  const firstMiddle = segments.length;
  for (const p of pieces) {
    let cls: CellClass = 'passable';
    let shallow = Infinity, noDepth = 0;
    for (const l of p.legs) {
      cls = worseClass(cls, kindOf(l, complete));
      const canal = !!l.lane && isCanalLane(l.lane);
      if (l.chartedDepthM === null) noDepth++;
      if (l.chartedDepthM !== null && !l.survey && !canal && l.chartedDepthM < shallow) shallow = l.chartedDepthM;
    }
    push(point(p.to), {
      verdict: verdictOfClass(cls, complete),
      cellClass: cls,
      shallowestChartedDepthM: Number.isFinite(shallow) ? shallow : null,
      cellCount: p.legs.length,
      cellsWithNoChartedDepth: noDepth,
    });
  }
  const lastMiddle = segments.length;
  if (goalApproach.lengthM > 0) {
    for (const p of goalBends) push(point(p), approachSegment(goalApproach));
    push(goal, approachSegment(goalApproach));
  }
  else {
    // The path ends on the goal's own node: the last routed point is the goal.
    const end = segments.at(-1);
    if (end) {
      end.to = goal;
      waypoints[waypoints.length - 1] = goal;
    } else push(goal, approachSegment(goalApproach));
  }

  const t = totals(segments);
  const sailed = segments.slice(firstMiddle, lastMiddle).reduce((s, x) => s + x.distanceM, 0);
  log.push(
    `path simplified: ${path.legs.length} graph edge(s) → ${segments.length} segment(s), ${nm(sailed)} nm sailed against ${nm(path.distanceM)} nm walked by the search` +
      (!maskTest
        ? ' (the land mask was unavailable, so no chords were pulled — the mesh’s own vertices stand)'
        : depth && required !== null
          ? ' (channels keep the chart’s own vertices; every open-water chord was proven against the land mask AND the charted depth, 8 m sampling)'
          : ' (channels keep the chart’s own vertices; every open-water chord was proven against the land mask, 8 m sampling)'),
  );
  const middle = segments.slice(firstMiddle, lastMiddle);
  const charted = middle.filter((s) => s.verdict === 'clear').reduce((a, s) => a + s.distanceM, 0);
  const surveyed = middle.filter((s) => s.cellClass === 'survey').reduce((a, s) => a + s.distanceM, 0);
  log.push(
    `ROUTED BY THE GRAPH: ${nm(path.distanceM)} nm over ${path.legs.length} edge(s), ${nm(charted)} nm charted deeper than the boat needs, ${nm(sailed - charted)} nm not charted or not examined` +
      (surveyed > 0 ? ` (of which ${nm(surveyed)} nm on survey bathymetry, not a chart)` : '') +
      (path.lanes.length ? `; channels: ${path.lanes.slice(0, 4).join(', ')}` : ''),
  );
  if (!ctx.graph.complete)
    log.push(
      'part of the routing graph behind this route went unread, so no stretch of it is reported as charted deeper than the boat needs, whatever the edges that did arrive say',
    );
  const ends: string[] = [];
  for (const [name, a] of [['first', startApproach], ['last', goalApproach]] as const) {
    if (a.lengthM <= 0) continue;
    ends.push(
      `${name} stretch ` +
        (!a.examined || a.cls === null ? 'could NOT be examined' : `crosses ${a.cls === 'land' ? 'charted land' : `${a.cls} water`}`),
    );
  }
  if (ends.length) log.push(`shore approaches: ${ends.join('; ')}`);

  // Land in the middle, for the planner's refusal: what the mask or the chart calls land.
  let land = 0;
  if (ctx.landAt) {
    for (const s of middle) {
      const pts = samplesAlong(s.from, s.to, 5);
      const step = s.distanceM / Math.max(1, pts.length - 1);
      for (const p of pts) if (ctx.landAt(p.lon, p.lat) === true) land += step;
    }
  }

  const result: RouteResult = {
    waypoints,
    segments,
    distanceM: t.total,
    directDistanceM: leg.direct,
    distanceByVerdict: t.byVerdict,
    distanceByCellClass: t.byClass,
    outcome: 'routed',
    chartCoverage: complete ? 'complete' : 'incomplete',
    endpointGapM: { start: startApproach.lengthM, goal: goalApproach.lengthM },
    failures,
    bbox: box,
    cellM: null,
    requiredDepthM: required,
    graphComparison: null,
    routedBy: 'graph',
    canalDistanceM: path.canalDistanceM,
    canalLanes: path.lanes.filter(isCanalLane),
    canalSections: path.canalSections,
    log,
  };
  middleLand.set(result, land);
  return result;
}

// ---- Several waypoints ---------------------------------------------------------------------------------

function label(w: RouteWaypoint): string {
  return typeof w.name === 'string' && w.name.trim() ? w.name : `${w.lat.toFixed(4)}, ${w.lon.toFixed(4)}`;
}

export async function planRouteLegs(waypoints: readonly RouteWaypoint[], options: PlanRouteOptions = {}): Promise<RoutePlan | null> {
  if (!Array.isArray(waypoints) || waypoints.length < 2) return null;
  const legs: RouteLeg[] = [];
  for (let i = 1; i < waypoints.length; i++) {
    const from = waypoints[i - 1], to = waypoints[i];
    const result = await planRoute(from, to, options);
    const land = middleLandM(result);
    const refusal = result.outcome !== 'routed' ? 'no-path' : land > 10 ? 'crosses-land' : null;
    legs.push({ from, to, result, midRouteLandM: land, refusal });
  }
  const failedLegs = legs.filter((l) => l.refusal !== null);
  const routers = [...new Set(legs.map((l) => l.result.routedBy))] as RoutedBy[];
  return { legs, failedLegs, routers, combined: failedLegs.length ? null : joinLegs(legs) };
}

function joinLegs(legs: RouteLeg[]): RouteResult {
  const placed = new Set(legs.flatMap((l) => [l.from, l.to]));
  const mark = (w: RouteWaypoint): RouteWaypoint => ({ ...w, via: placed.has(w) ? 'placed' : 'routed' });
  const marked = new Map<RouteWaypoint, RouteWaypoint>();
  const as = (w: RouteWaypoint) => {
    let m = marked.get(w);
    if (!m) marked.set(w, (m = mark(w)));
    return m;
  };
  const waypoints: RouteWaypoint[] = [];
  const segments: RouteSegment[] = [];
  const log: string[] = [];
  let bbox: Box | null = null;
  let cellM: number | null = 0;
  let graphUsed = false;
  const byRouter: Record<RoutedBy, number> = { graph: 0, raster: 0 };
  const failures: string[] = [];
  const canalLanes: string[] = [];
  const canalSections: string[] = [];
  let canal = 0, direct = 0, incomplete = false, gapStart = 0, gapGoal = 0;
  legs.forEach((l, i) => {
    const r = l.result;
    for (const w of r.waypoints) {
      // The seam: a leg starts where the one before it ended.
      const prev = waypoints.at(-1);
      if (prev && (marked.get(w) === prev || (typeof w.id === 'string' && w.id !== '' && prev.id === w.id))) continue;
      waypoints.push(as(w));
    }
    for (const s of r.segments) segments.push({ ...s, from: as(s.from), to: as(s.to) });
    direct += r.directDistanceM;
    if (r.chartCoverage === 'incomplete') incomplete = true;
    failures.push(...r.failures);
    bbox = mergeBoxes(bbox, r.bbox);
    if (r.routedBy === 'graph' || r.cellM === null) graphUsed = true;
    else cellM = Math.max(cellM ?? 0, r.cellM);
    byRouter[r.routedBy] += r.distanceM;
    canal += r.canalDistanceM;
    for (const c of r.canalLanes) if (!canalLanes.includes(c)) canalLanes.push(c);
    for (const c of r.canalSections) if (!canalSections.includes(c)) canalSections.push(c);
    if (i === 0) gapStart = r.endpointGapM.start;
    if (i === legs.length - 1) gapGoal = r.endpointGapM.goal;
    const first = r.waypoints[0], last = r.waypoints.at(-1)!;
    log.push(`── leg ${i + 1} of ${legs.length}: ${label(first)} → ${label(last)} (${r.routedBy})`, ...r.log);
  });
  // One incomplete leg makes the route incomplete, and no stretch of an incomplete route is
  // called clear: its other legs' clear stretches become not known.
  if (incomplete) for (const s of segments) if (s.verdict === 'clear') s.verdict = 'unknown';
  const t = totals(segments);
  const requiredDepths = legs.map((l) => l.result.requiredDepthM);
  return {
    waypoints,
    segments,
    distanceM: t.total,
    directDistanceM: direct,
    distanceByVerdict: t.byVerdict,
    distanceByCellClass: t.byClass,
    outcome: 'routed',
    chartCoverage: incomplete ? 'incomplete' : 'complete',
    endpointGapM: { start: gapStart, goal: gapGoal },
    failures,
    bbox,
    cellM: graphUsed ? null : cellM,
    requiredDepthM: requiredDepths[0] ?? null,
    graphComparison: null,
    routedBy: byRouter.graph >= byRouter.raster ? 'graph' : 'raster',
    canalDistanceM: canal,
    canalLanes,
    canalSections,
    log,
  };
}

