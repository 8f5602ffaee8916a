// The routing graph: edges between nodes of navigable water, each with its charted depth,
// served as tiles by the API host; and the search over it (usable edges, the connected piece
// of water both waypoints can reach, A*).

import { haversineM, nm, samplesAlong } from './geo';
import { CellHeap } from './gridRoute';
import type { RouteServices } from './services';
import { loadTileService, type TileServiceMeta } from './tileService';
import { canalFor, isCanalLane, type Box, type LatLon } from './vocabulary';

export interface GraphEdge {
  a: string;
  b: string;
  m: number;
  d: number | null;
  survey: boolean;
  lane?: string;
}

export interface RoutingGraph {
  meta: TileServiceMeta | null;
  edges: GraphEdge[];
  complete: boolean;
  failures: string[];
  log: string[];
}

export function decodeNode(key: string): LatLon {
  const [x, y] = key.split(',').map(Number);
  return { lon: x / 100000, lat: y / 100000 };
}

export function encodeNode(lon: number, lat: number): string {
  return `${Math.round(lon * 100000)},${Math.round(lat * 100000)}`;
}

export function edgeKey(a: string, b: string): string {
  return a < b ? `${a}|${b}` : `${b}|${a}`;
}

function readEdge(v: unknown): GraphEdge | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  if (typeof o.a !== 'string' || typeof o.b !== 'string' || typeof o.m !== 'number' || !Number.isFinite(o.m)) return null;
  const edge: GraphEdge = {
    a: o.a,
    b: o.b,
    m: o.m,
    d: typeof o.d === 'number' && Number.isFinite(o.d) ? o.d : null,
    survey: o.s === 1,
  };
  if (typeof o.lane === 'string' && o.lane) edge.lane = o.lane;
  return edge;
}

/** The graph's edges over a box, or null when the graph has no coverage there. */
export async function loadRoutingGraph(box: Box, services: RouteServices): Promise<RoutingGraph | null> {
  const load = await loadTileService(services, 'graph', box);
  if (load.status !== 'loaded') return null;
  const seen = new Set<string>();
  const edges: GraphEdge[] = [];
  for (const t of load.tiles) {
    const list = t.body && typeof t.body === 'object' ? (t.body as Record<string, unknown>).edges : null;
    for (const raw of Array.isArray(list) ? list : []) {
      const e = readEdge(raw);
      if (!e) continue;
      const k = edgeKey(e.a, e.b);
      if (seen.has(k)) continue;
      seen.add(k);
      edges.push(e);
    }
  }
  const failures = load.failures.map((f) => `graph tile ${f.key.z}/${f.key.x}/${f.key.y}: ${f.message}`);
  const log = [`routing graph: ${load.tiles.length + load.failures.length} tile(s), ${edges.length} edge(s) over ${load.regions.length} region(s)`];
  if (failures.length)
    log.push(
      `INCOMPLETE: ${failures.length} graph tile(s) went unfetched. Water missing from this graph is UNKNOWN, not absent — it must not be routed around as though it were land.`,
    );
  return { meta: load.meta, edges, complete: failures.length === 0, failures, log };
}

// ---- Search ----------------------------------------------------------------------------------------

export interface GraphRouteOptions {
  requiredDepthM: number | null;
  allowUnsurveyed?: boolean;
  unsurveyedCost?: number;
  surveyCost?: number;
  maxSnapM?: number;
  maxExpansions?: number;
  excluded?: ReadonlySet<string>;
  /** Per end: whether a point is open water (for snapping through open water only). */
  openWater?: { start?: (lon: number, lat: number) => boolean; goal?: (lon: number, lat: number) => boolean };
  log?: string[];
}

export interface GraphLeg {
  from: LatLon;
  to: LatLon;
  distanceM: number;
  chartedDepthM: number | null;
  survey: boolean;
  lane?: string;
  edge: GraphEdge;
}

export interface GraphPath {
  legs: GraphLeg[];
  nodes: string[];
  distanceM: number;
  surveyDistanceM: number;
  canalDistanceM: number;
  unchartedDistanceM: number;
  shallowestChartedDepthM: number | null;
  lanes: string[];
  /** The canal sections the path runs in (the table's labels, in the order met). */
  canalSections: string[];
  expansions: number;
  startGapM: number;
  goalGapM: number;
  complete: boolean;
}

/** Whether this boat may use an edge: canals by their published depth, the rest by the chart. */
export function edgeUsable(e: GraphEdge, requiredDepthM: number, allowUnsurveyed: boolean): boolean {
  if (e.lane && isCanalLane(e.lane)) {
    const canal = canalFor(e.lane, decodeNode(e.a).lon)!;
    return canal.depthM > requiredDepthM;
  }
  if (e.d === null) return allowUnsurveyed;
  return e.d > requiredDepthM;
}

/**
 * What an edge costs to the search: its length, × 1.2 without a depth, × 1.5 from survey
 * data. A canal edge without a depth is usable by the operator's figure but costs like any
 * other water without a charted depth.
 */
export function edgeCost(e: GraphEdge, unsurveyedCost = 1.2, surveyCost = 1.5): number {
  if (e.d === null) return e.m * unsurveyedCost;
  if (e.survey) return e.m * surveyCost;
  return e.m;
}

export function graphRoute(graph: RoutingGraph, start: LatLon, goal: LatLon, options: GraphRouteOptions): GraphPath | null {
  const log = options.log ?? [];
  const required = options.requiredDepthM;
  if (required === null || !Number.isFinite(required)) {
    log.push('no usable draft, so no edge can be compared against it; no graph path was computed');
    return null;
  }
  const maxSnapM = options.maxSnapM ?? 5000;
  const maxExpansions = options.maxExpansions ?? 2_000_000;
  const allow = options.allowUnsurveyed === true;
  const uCost = options.unsurveyedCost ?? 1.2, sCost = options.surveyCost ?? 1.5;

  const usable = graph.edges.filter((e) => !options.excluded?.has(edgeKey(e.a, e.b)) && edgeUsable(e, required, allow));
  if (!usable.length) {
    log.push(
      `no edge in this graph is deep enough for this boat (${graph.edges.length} edge(s) considered, needing more than ${required.toFixed(2)} m); no path was computed`,
    );
    return null;
  }

  // Nodes as integers, adjacency as flat lists.
  const ids = new Map<string, number>();
  const keys: string[] = [];
  const id = (k: string) => {
    let i = ids.get(k);
    if (i === undefined) {
      i = keys.length;
      ids.set(k, i);
      keys.push(k);
    }
    return i;
  };
  const ea = new Int32Array(usable.length), eb = new Int32Array(usable.length);
  usable.forEach((e, i) => {
    ea[i] = id(e.a);
    eb[i] = id(e.b);
  });
  const n = keys.length;
  const pos = keys.map(decodeNode);
  const degree = new Int32Array(n + 1);
  for (let i = 0; i < usable.length; i++) {
    degree[ea[i] + 1]++;
    degree[eb[i] + 1]++;
  }
  for (let i = 0; i < n; i++) degree[i + 1] += degree[i];
  const adjNode = new Int32Array(usable.length * 2), adjEdge = new Int32Array(usable.length * 2);
  const fill = degree.slice(0, n);
  for (let i = 0; i < usable.length; i++) {
    adjNode[fill[ea[i]]] = eb[i];
    adjEdge[fill[ea[i]]++] = i;
    adjNode[fill[eb[i]]] = ea[i];
    adjEdge[fill[eb[i]]++] = i;
  }

  // Connected pieces (union-find).
  const parent = Int32Array.from({ length: n }, (_, i) => i);
  const find = (x: number): number => {
    while (parent[x] !== x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  for (let i = 0; i < usable.length; i++) {
    const a = find(ea[i]), b = find(eb[i]);
    if (a !== b) parent[a] = b;
  }
  const nearest = new Map<number, { s: number; sd: number; g: number; gd: number }>();
  let bestStart = Infinity, bestGoal = Infinity;
  for (let i = 0; i < n; i++) {
    const p = find(i);
    const sd = haversineM(start.lat, start.lon, pos[i].lat, pos[i].lon);
    const gd = haversineM(goal.lat, goal.lon, pos[i].lat, pos[i].lon);
    bestStart = Math.min(bestStart, sd);
    bestGoal = Math.min(bestGoal, gd);
    const cur = nearest.get(p);
    if (!cur) nearest.set(p, { s: i, sd, g: i, gd });
    else {
      if (sd < cur.sd) {
        cur.s = i;
        cur.sd = sd;
      }
      if (gd < cur.gd) {
        cur.g = i;
        cur.gd = gd;
      }
    }
  }
  let chosen: { piece: number; s: number; sd: number; g: number; gd: number } | null = null;
  for (const [piece, c] of nearest) {
    if (c.sd > maxSnapM || c.gd > maxSnapM) continue;
    const worse = Math.max(c.sd, c.gd), sum = c.sd + c.gd;
    if (!chosen || worse < Math.max(chosen.sd, chosen.gd) || (worse === Math.max(chosen.sd, chosen.gd) && sum < chosen.sd + chosen.gd))
      chosen = { piece, ...c };
  }
  if (!chosen) {
    log.push(
      `NO-NODE: no single connected piece of water this boat can use comes within ${Math.round(maxSnapM)} m of both waypoints (nearest usable node to the start is ${Math.round(bestStart)} m, to the goal ${Math.round(bestGoal)} m, and they are not the same water). No path was computed.`,
    );
    return null;
  }

  // Snap through open water when the nearest node's straight line crosses land.
  const resnap = (which: 'start' | 'goal', p: LatLon, node: number, gap: number, test?: (lon: number, lat: number) => boolean) => {
    if (!test || lineInWater(p, pos[node], test)) return { node, gap };
    const reach = Math.min(maxSnapM, 4 * gap + 200);
    const candidates: { i: number; d: number }[] = [];
    for (let i = 0; i < n; i++) {
      if (i === node || find(i) !== chosen!.piece) continue;
      const d = haversineM(p.lat, p.lon, pos[i].lat, pos[i].lon);
      if (d <= reach) candidates.push({ i, d });
    }
    candidates.sort((x, y) => x.d - y.d);
    for (const c of candidates.slice(0, 60)) {
      if (!lineInWater(p, pos[c.i], test)) continue;
      log.push(
        `${which} snap moved: the straight line to the nearest usable node (${Math.round(gap)} m) crosses land (a breakwall or spit the chart or the mask records); snapped instead to the nearest node reachable through open water (${Math.round(c.d)} m)`,
      );
      return { node: c.i, gap: c.d };
    }
    return { node, gap };
  };
  const s = resnap('start', start, chosen.s, chosen.sd, options.openWater?.start);
  const g = resnap('goal', goal, chosen.g, chosen.gd, options.openWater?.goal);

  // A*.
  const gScore = new Float64Array(n).fill(Infinity);
  const came = new Int32Array(n).fill(-1);
  const cameEdge = new Int32Array(n).fill(-1);
  const closed = new Uint8Array(n);
  const heap = new CellHeap(1024);
  const goalPos = pos[g.node];
  const h = (i: number) => haversineM(pos[i].lat, pos[i].lon, goalPos.lat, goalPos.lon);
  gScore[s.node] = 0;
  heap.push(s.node, h(s.node));
  let expansions = 0;
  let reached = false;
  while (heap.size > 0) {
    const cur = heap.pop();
    if (closed[cur]) continue;
    if (cur === g.node) {
      reached = true;
      break;
    }
    if (expansions >= maxExpansions) {
      log.push(`CAPPED: the graph search hit its ${maxExpansions}-expansion limit; no path was computed`);
      return null;
    }
    closed[cur] = 1;
    expansions++;
    for (let k = degree[cur]; k < degree[cur + 1]; k++) {
      const nb = adjNode[k];
      if (closed[nb]) continue;
      const e = usable[adjEdge[k]];
      const t = gScore[cur] + edgeCost(e, uCost, sCost);
      if (t < gScore[nb]) {
        gScore[nb] = t;
        came[nb] = cur;
        cameEdge[nb] = adjEdge[k];
        heap.push(nb, t + h(nb));
      }
    }
  }
  if (!reached) {
    log.push(
      `the graph holds no connected path this boat can use between these waypoints (start snapped ${Math.round(s.gap)} m away, goal ${Math.round(g.gap)} m; ${expansions} node(s) explored out of ${n} usable)`,
    );
    return null;
  }

  const nodes: number[] = [];
  const edgesOnPath: number[] = [];
  for (let c = g.node; c !== -1; c = came[c]) {
    nodes.push(c);
    if (cameEdge[c] >= 0) edgesOnPath.push(cameEdge[c]);
  }
  nodes.reverse();
  edgesOnPath.reverse();
  const legs: GraphLeg[] = edgesOnPath.map((ei, i) => {
    const e = usable[ei];
    return {
      from: pos[nodes[i]],
      to: pos[nodes[i + 1]],
      distanceM: e.m,
      chartedDepthM: e.d,
      survey: e.survey,
      ...(e.lane ? { lane: e.lane } : {}),
      edge: e,
    };
  });
  let distance = 0, surveyD = 0, canalD = 0, uncharted = 0, shallowest = Infinity;
  const lanes: string[] = [];
  const canalSections: string[] = [];
  for (const l of legs) {
    distance += l.distanceM;
    const canal = !!l.lane && isCanalLane(l.lane);
    // The Erie Canal's figures change at Three Rivers: each edge names its own section.
    const section = canal ? canalFor(l.lane, decodeNode(l.edge.a).lon) : null;
    if (section && !canalSections.includes(section.label)) canalSections.push(section.label);
    if (l.survey) surveyD += l.distanceM;
    if (canal) canalD += l.distanceM;
    if (l.chartedDepthM === null && !canal) uncharted += l.distanceM;
    if (l.chartedDepthM !== null && !l.survey && !canal && l.chartedDepthM < shallowest) shallowest = l.chartedDepthM;
    if (l.lane && !lanes.includes(l.lane)) lanes.push(l.lane);
  }
  const path: GraphPath = {
    legs,
    nodes: nodes.map((i) => keys[i]),
    distanceM: distance,
    surveyDistanceM: surveyD,
    canalDistanceM: canalD,
    unchartedDistanceM: uncharted,
    shallowestChartedDepthM: Number.isFinite(shallowest) ? shallowest : null,
    lanes,
    canalSections,
    expansions,
    startGapM: s.gap,
    goalGapM: g.gap,
    complete: graph.complete,
  };
  log.push(
    `graph route: ${nm(distance)} nm over ${legs.length} edge(s), ${expansions} expansion(s); shallowest charted depth ${path.shallowestChartedDepthM === null ? 'none' : `${path.shallowestChartedDepthM} m`}, ${nm(uncharted, 2)} nm with no depth at all` +
      (surveyD > 0 ? `, ${nm(surveyD)} nm on survey bathymetry rather than a chart` : ''),
  );
  if (!graph.complete)
    log.push(
      'INCOMPLETE: part of the graph behind this route went unfetched, so this path may be avoiding water that is fine and simply did not load',
    );
  return path;
}

function lineInWater(a: LatLon, b: LatLon, test: (lon: number, lat: number) => boolean): boolean {
  for (const p of samplesAlong(a, b, 5)) if (!test(p.lon, p.lat)) return false;
  return true;
}
