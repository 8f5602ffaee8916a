// The words both routers speak: the depth a boat needs, the classes a stretch of water can
// fall in with their severity and search cost, the verdicts the planner shows, the shapes of
// a routed leg and of a whole plan, and the New York canal table. Pure: no clock, fetch or
// storage, so a worker can hold it too.

// ---- Required depth -----------------------------------------------------------------------

/**
 * The depth a boat needs: its draft plus its keel clearance. A clearance that is missing,
 * not a number or negative counts as 0; without a draft above 0 there is no required depth.
 */
export function requiredDepthM(draftM: unknown, keelClearanceM?: unknown): number | null {
  const draft = typeof draftM === 'number' ? draftM : Number.NaN;
  if (!Number.isFinite(draft) || draft <= 0) return null;
  const clearance = typeof keelClearanceM === 'number' && Number.isFinite(keelClearanceM) && keelClearanceM > 0
    ? keelClearanceM
    : 0;
  return draft + clearance;
}

/** Deep enough means strictly deeper than needed: 2.0 m of water does not float a 2.0 m need. */
export function deepEnough(depthM: number | null | undefined, required: number | null | undefined): boolean {
  return typeof depthM === 'number' && Number.isFinite(depthM) && typeof required === 'number' && depthM > required;
}

// ---- Cell classes -------------------------------------------------------------------------

export type CellClass = 'passable' | 'unknown' | 'shallow' | 'hazard' | 'land' | 'caution' | 'survey';

/** In index order: a grid stores the index, one byte per cell. */
export const CELL_CLASSES: readonly CellClass[] = Object.freeze([
  'passable',
  'unknown',
  'shallow',
  'hazard',
  'land',
  'caution',
  'survey',
]);

export const CELL = Object.freeze({
  passable: 0,
  unknown: 1,
  shallow: 2,
  hazard: 3,
  land: 4,
  caution: 5,
  survey: 6,
} as const);

export const CELL_SEVERITY: Readonly<Record<CellClass, number>> = Object.freeze({
  passable: 0,
  survey: 0.5,
  unknown: 1,
  shallow: 2,
  hazard: 3,
  caution: 3,
  land: 4,
});

/** Severity by class index, for the grid's inner loops. */
export const SEVERITY_BY_INDEX: Float64Array = Float64Array.from(CELL_CLASSES, (c) => CELL_SEVERITY[c]);

/** Search cost per metre of each class, by class index; Infinity is not passable. */
export function classCosts(allowUnsurveyed: boolean): Float64Array {
  const costs = new Float64Array(CELL_CLASSES.length).fill(Infinity);
  costs[CELL.passable] = 1;
  costs[CELL.caution] = 4;
  costs[CELL.survey] = 1.5;
  costs[CELL.unknown] = allowUnsurveyed ? 1.2 : Infinity;
  return costs;
}

/** The more severe of two classes (the first on a tie). */
export function worseClass(a: CellClass, b: CellClass): CellClass {
  return CELL_SEVERITY[b] > CELL_SEVERITY[a] ? b : a;
}

// ---- Verdicts -------------------------------------------------------------------------------

export type RouteVerdict = 'clear' | 'shallow' | 'hazard' | 'unknown';

export const ROUTE_VERDICTS: readonly RouteVerdict[] = Object.freeze(['clear', 'shallow', 'hazard', 'unknown']);

/** The verdict of a stretch of one class; a stretch of an incomplete model is never clear. */
export function verdictOfClass(cls: CellClass, complete = true): RouteVerdict {
  switch (cls) {
    case 'passable':
      return complete ? 'clear' : 'unknown';
    case 'shallow':
      return 'shallow';
    case 'hazard':
    case 'land':
    case 'caution':
      return 'hazard';
    default:
      return 'unknown';
  }
}

export const ROUTE_VERDICT_TEXT = Object.freeze({
  clear: 'charted deep enough',
  shallow: 'shallower than you need',
  hazard: 'across a charted obstruction or land',
  unknown: 'with no chart data available to this app',
  incomplete: 'not known — part of the chart behind this path went unread',
} as const);

export const ROUTE_VERDICT_WARNINGS = Object.freeze({
  hazard: 'Part of this path runs across a charted obstruction or land. Check it before using it.',
  shallow: 'Part of this path is not charted deep enough for your boat. Check it before using it.',
  unknown:
    'Part of this path crosses water this app has no chart data for. It may be well charted elsewhere — nothing is known about the depth HERE, and that is not the same as it being deep enough.',
} as const);

// ---- Canals ----------------------------------------------------------------------------------

export const FEET_TO_M = 0.3048;

export interface CanalEntry {
  /** The lane name graph edges carry. */
  lane: string;
  label: string;
  depthFt: number;
  depthM: number;
  clearanceFt: number;
  /** Whether the clearance is the operator's stated minimum. */
  clearanceIsMinimum: boolean;
}

function canal(lane: string, label: string, depthFt: number, clearanceFt: number, clearanceIsMinimum: boolean): CanalEntry {
  return Object.freeze({ lane, label, depthFt, depthM: depthFt * FEET_TO_M, clearanceFt, clearanceIsMinimum });
}

/** The Erie Canal changes its published figures at Three Rivers. */
export const ERIE_SPLIT_LON = -76.32;

export const CANAL_TABLE: readonly CanalEntry[] = Object.freeze([
  canal('ERIE CANAL', 'Erie Canal (Waterford–Oswego)', 11, 21, true),
  canal('ERIE CANAL', 'Erie Canal (west of Three Rivers)', 9, 15.5, false),
  canal('OSWEGO CANAL', 'Oswego Canal', 11, 21, true),
  canal('CHAMPLAIN CANAL', 'Champlain Canal', 9.5, 17, true),
  canal('CAYUGA-SENECA CANAL', 'Cayuga–Seneca Canal', 8, 16, false),
]);

export const CANAL_LOCK = Object.freeze({
  lengthFt: 296,
  widthFt: 44.45,
  recommendedMaxBeamFt: 43.5,
});

export const CANAL_SEASON_TEXT = 'mid-May to mid-October, 8 am – 5 pm daily, with some locks on their own schedule';

/** When the operator's figures above were read. */
export const CANAL_FIGURES_DATE = '2026-09-12';

/** The operator's navigation information page: a build setting. */
export const CANAL_INFO_URL: string = (
  (typeof import.meta.env?.VITE_QB_CANAL_INFO_URL === 'string' && import.meta.env.VITE_QB_CANAL_INFO_URL.trim()) ||
  'https://www.canals.ny.gov/navigation'
);

/** A lane is a canal lane when its name is in the table. */
export function isCanalLane(lane: string | null | undefined): boolean {
  return typeof lane === 'string' && CANAL_TABLE.some((c) => c.lane === lane);
}

/**
 * The canal an edge of `lane` lies on, chosen by the lane name and, on the Erie Canal, by
 * the longitude of the edge's first node (−76.32 and east: the deeper eastern figures).
 */
export function canalFor(lane: string | null | undefined, lonA: number): CanalEntry | null {
  if (typeof lane !== 'string') return null;
  if (lane === 'ERIE CANAL') return lonA >= ERIE_SPLIT_LON ? CANAL_TABLE[0] : CANAL_TABLE[1];
  return CANAL_TABLE.find((c) => c.lane === lane) ?? null;
}

// ---- Waypoint ids --------------------------------------------------------------------------

const ID_ALPHABET = 'abcdefghijklmnopqrstuvwxyz0123456789';

/** Random bytes from the platform's cryptographic source. */
export type RandomBytes = (n: number) => Uint8Array;

const cryptoBytes: RandomBytes = (n) => globalThis.crypto.getRandomValues(new Uint8Array(n));

/** "wp_" and 9 characters from a to z and 0 to 9, drawn without bias. */
export function newWaypointId(random: RandomBytes = cryptoBytes): string {
  // 252 is the largest multiple of 36 below 256: bytes at or above it are drawn again.
  let out = 'wp_';
  while (out.length < 12) {
    for (const b of random(16)) {
      if (b < 252 && out.length < 12) out += ID_ALPHABET[b % 36];
    }
  }
  return out;
}

// ---- Shapes -----------------------------------------------------------------------------------

export interface LatLon {
  lat: number;
  lon: number;
}

/** {minLon, maxLon, minLat, maxLat} in degrees. */
export interface Box {
  minLon: number;
  maxLon: number;
  minLat: number;
  maxLat: number;
}

export interface RouteWaypoint extends LatLon {
  id?: string;
  name?: string;
  /** In a joined route: "placed" for the given waypoints, "routed" for the engine's points. */
  via?: 'placed' | 'routed';
  [key: string]: unknown;
}

export interface RouteSegment {
  from: RouteWaypoint;
  to: RouteWaypoint;
  distanceM: number;
  verdict: RouteVerdict;
  cellClass: CellClass;
  shallowestChartedDepthM: number | null;
  cellCount: number;
  cellsWithNoChartedDepth: number;
}

export type RouteOutcome = 'routed' | 'no-path' | 'not-built';
export type RoutedBy = 'graph' | 'raster';

export interface GraphComparison {
  outcome: 'routed' | 'no-path';
  distanceM: number | null;
  shallowestChartedDepthM: number | null;
  unchartedDistanceM: number | null;
  edgeCount: number;
  lanes: string[];
  complete: boolean;
}

export interface RouteResult {
  waypoints: RouteWaypoint[];
  segments: RouteSegment[];
  distanceM: number;
  directDistanceM: number;
  distanceByVerdict: Record<RouteVerdict, number>;
  distanceByCellClass: Record<CellClass, number>;
  outcome: RouteOutcome;
  chartCoverage: 'complete' | 'incomplete';
  endpointGapM: { start: number; goal: number };
  failures: string[];
  bbox: Box | null;
  /** Null for the graph. */
  cellM: number | null;
  requiredDepthM: number | null;
  graphComparison: GraphComparison | null;
  routedBy: RoutedBy;
  canalDistanceM: number;
  canalLanes: string[];
  /** The labels of the canal table's sections the route runs in. */
  canalSections: string[];
  log: string[];
}

export type LegRefusal = 'no-path' | 'crosses-land';

export interface RouteLeg {
  from: RouteWaypoint;
  to: RouteWaypoint;
  result: RouteResult;
  /** Metres of the leg's middle (outside its shore approaches) that lie on land. */
  midRouteLandM: number;
  refusal: LegRefusal | null;
}

export interface RoutePlan {
  legs: RouteLeg[];
  failedLegs: RouteLeg[];
  routers: RoutedBy[];
  combined: RouteResult | null;
}

export function emptyByVerdict(): Record<RouteVerdict, number> {
  return { clear: 0, shallow: 0, hazard: 0, unknown: 0 };
}

export function emptyByCellClass(): Record<CellClass, number> {
  return { passable: 0, unknown: 0, shallow: 0, hazard: 0, land: 0, caution: 0, survey: 0 };
}
