// The route depth check: every sample along the route looked up in the charted depth areas,
// judged against the depth the boat needs, then marked by the charted dangers near it. A
// sample is clear only when the chart says deep enough and the danger check covered it.

import { loadTileService } from '../route/tileService';
import { routeServices, type RouteServices } from '../route/services';
import { parseBathyTile, surveyDepthAt, type BathyTile } from '../route/waterModel';
import { requiredDepthM, type LatLon, type RouteVerdict } from '../route/vocabulary';
import { haversineM, paddedBox } from '../route/geo';
import { sampleRoute, type TripRoute } from '../route/tripRoute';
import type { BatchSampler, PointSampler } from './depthSources';
import { dangerDistance, type ChartedDanger, type HazardSource } from './hazards';
import { messageOf } from '../../core/base/guards';

export const CHECK_STEP_M = 100;
/** A depth this close below the need still counts as enough (chart rounding). */
export const DEPTH_TOLERANCE_M = 0.05;
export const HAZARD_MARK_M = 50;

export const VERDICT_SEVERITY: Readonly<Record<RouteVerdict, number>> = Object.freeze({ hazard: 3, shallow: 2, unknown: 1, clear: 0 });

export const worstVerdict = (verdicts: Iterable<RouteVerdict>, none: RouteVerdict = 'unknown'): RouteVerdict => {
  let worst: RouteVerdict | null = null;
  for (const v of verdicts) if (worst === null || VERDICT_SEVERITY[v] > VERDICT_SEVERITY[worst]) worst = v;
  return worst ?? none;
};

export function depthVerdict(depthM: number | null, required: number | null): RouteVerdict {
  if (depthM === null || required === null) return 'unknown';
  return depthM > required - DEPTH_TOLERANCE_M ? 'clear' : 'shallow';
}

export interface CheckSample {
  lat: number;
  lon: number;
  depthM: number | null;
  verdict: RouteVerdict;
  /** The lookup failed (as opposed to the chart having no data there). */
  failed: boolean;
  legIndex: number;
  waypointIndex: number | null;
}

export interface HazardCheck {
  coverage: 'not-checked' | 'complete' | 'incomplete';
  hazards: ChartedDanger[];
  chartedDangerCount: number;
  unknownDepthCount: number;
  shoalerThanAreaCount: number;
  shoalerThanRequiredCount: number;
  droppedHazardCount: number;
  unansweredQueryCount: number;
  corridorM: number;
  degradedSampleCount: number;
  log: string[];
}

export interface CheckLeg {
  legIndex: number;
  from: number;
  to: number;
  samples: CheckSample[];
  verdict: RouteVerdict;
  hazards: ChartedDanger[];
}

export interface RouteCheckResult {
  draftM: number | null;
  keelClearanceM: number | null;
  requiredDepthM: number | null;
  checkedAt: number;
  samples: CheckSample[];
  verdict: RouteVerdict;
  counts: Record<RouteVerdict, number>;
  shallowestChartedM: number | null;
  chartedPointCount: number;
  noDataPointCount: number;
  failedPointCount: number;
  requestedStepM: number;
  sampledStepM: number | null;
  maxSampleGapM: number | null;
  stepDegradationRatio: number | null;
  hazardCheck: HazardCheck;
  legs: CheckLeg[];
}

export interface CheckOptions {
  draftM: number | null;
  keelClearanceM?: number | null;
  stepM?: number;
  sampler?: PointSampler;
  batchSampler?: BatchSampler;
  hazardSource?: HazardSource;
  now?: () => number;
}

export async function checkRouteDepths(route: Pick<TripRoute, 'waypoints'>, options: CheckOptions): Promise<RouteCheckResult> {
  const stepM = options.stepM ?? CHECK_STEP_M;
  const required = requiredDepthM(options.draftM, options.keelClearanceM);
  const sampled = sampleRoute(route, stepM);

  // Each position is looked up once.
  const keys = sampled.map((s) => `${s.lat},${s.lon}`);
  const unique: LatLon[] = [];
  const indexOf = new Map<string, number>();
  sampled.forEach((s, i) => {
    if (!indexOf.has(keys[i])) {
      indexOf.set(keys[i], unique.length);
      unique.push({ lat: s.lat, lon: s.lon });
    }
  });
  const looked: { depthM: number | null; failed: boolean }[] = [];
  if (options.batchSampler) {
    const answers = await options.batchSampler(unique);
    for (let i = 0; i < unique.length; i++) {
      const a = answers[i];
      looked.push(a && !a.failed ? { depthM: a.depthM, failed: false } : { depthM: null, failed: true });
    }
  } else if (options.sampler) {
    for (const p of unique) {
      try {
        looked.push({ depthM: await options.sampler(p.lat, p.lon), failed: false });
      } catch {
        looked.push({ depthM: null, failed: true });
      }
    }
  } else for (const _ of unique) looked.push({ depthM: null, failed: true });

  const samples: CheckSample[] = sampled.map((s, i) => {
    const l = looked[indexOf.get(keys[i])!];
    return { lat: s.lat, lon: s.lon, depthM: l.depthM, verdict: depthVerdict(l.depthM, required), failed: l.failed, legIndex: s.legIndex, waypointIndex: s.waypointIndex };
  });

  // Dangers: each marks the sample nearest it and every sample within 50 m of it, when the
  // danger itself lies within 50 m of the sampled route.
  const hazardCheck: HazardCheck = {
    coverage: 'not-checked',
    hazards: [],
    chartedDangerCount: 0,
    unknownDepthCount: 0,
    shoalerThanAreaCount: 0,
    shoalerThanRequiredCount: 0,
    droppedHazardCount: 0,
    unansweredQueryCount: 0,
    corridorM: 0,
    degradedSampleCount: 0,
    log: [],
  };
  const hazardOfSample = new Map<number, ChartedDanger[]>();
  if (options.hazardSource && samples.length) {
    let answer;
    try {
      answer = await options.hazardSource(samples, { referenceDepthM: required });
    } catch (e) {
      answer = null;
      hazardCheck.log.push(`INCOMPLETE: the danger source failed (${messageOf(e)})`);
    }
    const listed = Array.isArray(answer?.hazards) ? answer.hazards : [];
    if (answer) {
      Object.assign(hazardCheck, {
        hazards: listed,
        ...answer.counts,
        droppedHazardCount: answer.dropped ?? 0,
        unansweredQueryCount: answer.unansweredQueryCount ?? (Array.isArray(answer.failures) ? answer.failures.length : 0),
        corridorM: answer.corridorM ?? 0,
        log: Array.isArray(answer.log) ? answer.log : [],
      });
    }
    hazardCheck.coverage = answer?.complete === true ? 'complete' : 'incomplete';
    // Every danger found marks the route; a source that answers only its ranked list marks by that.
    for (const d of Array.isArray(answer?.found) ? answer.found : listed) {
      if (!d || !Number.isFinite(d.lat) || !Number.isFinite(d.lon)) continue;
      let nearest = 0, nearestM = Infinity;
      samples.forEach((s, i) => {
        const m = haversineM(s.lat, s.lon, d.lat, d.lon);
        if (m < nearestM) (nearestM = m), (nearest = i);
      });
      const list = hazardOfSample.get(nearest) ?? [];
      list.push(d);
      hazardOfSample.set(nearest, list);
      // Without its geometry a danger is the point it was reported at.
      const own = Array.isArray(d.parts) && d.parts.length > 0;
      const parts = own ? d.parts! : [[[d.lon, d.lat]]];
      const kind = own && (d.geometryKind === 'area' || d.geometryKind === 'line') ? d.geometryKind : 'point';
      const fromRoute = dangerDistance(kind, parts, samples).distanceM;
      if (fromRoute > HAZARD_MARK_M) continue;
      samples[nearest].verdict = 'hazard';
      samples.forEach((s) => {
        if (s.verdict !== 'hazard' && dangerDistance(kind, parts, [s]).distanceM <= HAZARD_MARK_M) s.verdict = 'hazard';
      });
    }
    if (hazardCheck.coverage === 'incomplete') {
      for (const s of samples)
        if (s.verdict === 'clear') {
          s.verdict = 'unknown';
          hazardCheck.degradedSampleCount++;
        }
    }
  }

  const counts = { clear: 0, shallow: 0, hazard: 0, unknown: 0 };
  let shallowest: number | null = null;
  let charted = 0, noData = 0, failedCount = 0;
  for (const s of samples) {
    counts[s.verdict]++;
    if (s.depthM !== null) {
      charted++;
      if (shallowest === null || s.depthM < shallowest) shallowest = s.depthM;
    } else if (s.failed) failedCount++;
    else noData++;
  }

  let gapSum = 0, maxGap: number | null = null;
  for (let i = 1; i < samples.length; i++) {
    const g = haversineM(samples[i - 1].lat, samples[i - 1].lon, samples[i].lat, samples[i].lon);
    gapSum += g;
    maxGap = maxGap === null ? g : Math.max(maxGap, g);
  }
  const mean = samples.length > 1 ? gapSum / (samples.length - 1) : null;

  const legs: CheckLeg[] = [];
  for (let leg = 0; leg < route.waypoints.length - 1; leg++) {
    const start = samples.findIndex((s) => s.waypointIndex === leg);
    const end = samples.findIndex((s, i) => i > start && s.waypointIndex === leg + 1);
    const inLeg = start >= 0 && end >= 0 ? samples.slice(start, end + 1) : [];
    const hazards = [...hazardOfSample.entries()].filter(([i]) => inLeg.includes(samples[i])).flatMap(([, l]) => l);
    legs.push({ legIndex: leg, from: leg, to: leg + 1, samples: inLeg, verdict: worstVerdict(inLeg.map((s) => s.verdict)), hazards });
  }

  return {
    draftM: options.draftM,
    keelClearanceM: options.keelClearanceM ?? null,
    requiredDepthM: required,
    checkedAt: (options.now ?? Date.now)(),
    samples,
    verdict: worstVerdict(samples.map((s) => s.verdict)),
    counts,
    shallowestChartedM: shallowest,
    chartedPointCount: charted,
    noDataPointCount: noData,
    failedPointCount: failedCount,
    requestedStepM: stepM,
    sampledStepM: mean,
    maxSampleGapM: maxGap,
    stepDegradationRatio: mean === null ? null : mean / stepM,
    hazardCheck,
    legs,
  };
}

export interface SurveyDepths {
  covered: number;
  shallower: number;
  minM: number | null;
}

/**
 * The survey bathymetry at the given points: how many have a sounding, how many of those
 * record no more than the need (less 0.05 m), and the shallowest; null when the tiles could
 * not be read.
 */
export async function surveyDepthsAt(
  points: readonly LatLon[],
  requiredM: number | null,
  services: RouteServices = routeServices(),
): Promise<SurveyDepths | null> {
  if (!points.length) return { covered: 0, shallower: 0, minM: null };
  const load = await loadTileService(services, 'bathy', paddedBox(points, 100));
  if (load.status === 'outside') return { covered: 0, shallower: 0, minM: null };
  if (load.status !== 'loaded') return null;
  const tiles: BathyTile[] = [];
  for (const t of load.tiles) {
    try {
      tiles.push(parseBathyTile(`${t.key.z}/${t.key.x}/${t.key.y}`, t.body));
    } catch {
      // A tile of the wrong shape answers nothing, like a missing one.
    }
  }
  const bathy = { attribution: '', notForNavigation: '', tiles };
  let covered = 0, shallower = 0, minM: number | null = null;
  for (const p of points) {
    const d = surveyDepthAt(bathy, p.lat, p.lon);
    if (d === null) continue;
    covered++;
    if (requiredM !== null && d <= requiredM - DEPTH_TOLERANCE_M) shallower++;
    if (minM === null || d < minM) minM = d;
  }
  return { covered, shallower, minM };
}
