// The anchor watch's judgement of a stream of fixes. Pure: the state goes in and comes out.
//
// A single GPS fix is not the vessel. Receivers wander by metres to tens of metres (the
// error drifts slowly, over a minute or more), some feeds state no accuracy at all, and
// now and then a fix lands 30 to 150 m off. The rule, in order, for each fix:
//
// 1. A fix whose time is not later than the last one seen changes nothing.
// 2. Repeats: a fix identical to the one before it (same latitude, longitude and
//    accuracy) is as old as the first of the run. A router that keeps answering its cached
//    fix therefore ages like a silent feed, and once the run is older than the feed limit
//    its repeats are not judged at all (`stale`): the watch has no position.
// 3. Outliers: a fix farther from the last accepted fix than the vessel can have moved
//    since (a dragging vessel's top speed times the time between the fixes, plus the
//    feed's own fix-to-fix jitter) is held back, not acted on (`outlier`). When the next
//    fix lies near the held one and not near the last accepted fix, the jump was real: the
//    held fix is judged after all, then the new one.
// 4. Uncertainty: the fix's accuracy; without one (an RMC sentence carries none), the
//    scatter of the feed's recent fixes around their moving mean, which starts from
//    `UNKNOWN_UNCERTAINTY_M`; never below `MIN_UNCERTAINTY_M`.
// 5. Each ring changes state only on evidence that outlasts the noise: from holding to
//    dragging when the vessel is outside the ring by more than the uncertainty on
//    `PERSIST_FIXES` fixes in a row or for `PERSIST_MS`, whichever comes first at the
//    feed's rate (never on fewer than two fixes); or at once when two fixes in a row lie
//    beyond the ring by a wide margin (`WIDE_FACTOR` uncertainties more). Recovery is the
//    mirror image: inside by more than the uncertainty, with the same persistence.
//
// The alarm ring and the warning ring are judged alike; the warning ring only while the
// alarm ring holds, as before.

import { haversineMetres } from '../../core/store/gpsSmart';
import { INITIAL_CIRCLE, type CircleState, type Ring, type WatchFix } from './circle';
import type { AnchorWatchConfig } from './watchSettings';

/** A dragging vessel's top speed over the ground, m/s (about 6 kn, a hard blow on a bad holding). */
export const DRAG_MAX_MPS = 3;
/** The jump allowance is this many times the feed's recent fix-to-fix spread, and at least `JUMP_FLOOR_M`. */
export const JUMP_SPREAD_FACTOR = 4;
export const JUMP_FLOOR_M = 5;
/** A position's uncertainty is never taken below this. */
export const MIN_UNCERTAINTY_M = 3;
/** The uncertainty of a feed that states no accuracy, before its scatter is known. */
export const UNKNOWN_UNCERTAINTY_M = 10;
/** The time constants of the scatter's smoothed level and of its trend, ms. */
export const SCATTER_TAU_MS = 30_000;
export const TREND_TAU_MS = 30_000;
/** After a gap one fix moves the scatter by at most this share. */
export const SCATTER_MAX_WEIGHT = 0.2;
export const PERSIST_FIXES = 4;
export const PERSIST_MS = 10_000;
export const WIDE_FACTOR = 2;
/** An unchanged fix older than this is no fix (the anchor watch's feed limit). */
export const REPEAT_LIMIT_MS = 600_000;

/** One ring's state: the circle state the screens read, and the runs behind its changes. */
export interface JudgedRing extends CircleState {
  /** ms: the first fix of the current run clearly outside (0: no run). */
  outsideSince: number;
  insideSince: number;
  /** The last fix lay beyond (or within) the ring by a wide margin. */
  wideOutside: boolean;
  wideInside: boolean;
}

export const INITIAL_RING: Readonly<JudgedRing> = Object.freeze({
  ...INITIAL_CIRCLE,
  outsideSince: 0,
  insideSince: 0,
  wideOutside: false,
  wideInside: false,
});

interface Point {
  lat: number;
  lon: number;
  ts: number;
}

export interface DragJudgeState {
  alarm: JudgedRing;
  warn: JudgedRing;
  /** The time of the last fix seen (judged, held back or stale). */
  lastTs: number;
  /** The last fix seen and when its value first appeared (repeats). */
  lastSeen: { lat: number; lon: number; acc?: number; since: number } | null;
  /** The last accepted fix (the reference of the speed bound). */
  accepted: Point | null;
  /** A fix held back as an outlier, waiting for the next to confirm or refute it. */
  held: (Point & { acc?: number }) | null;
  /** Moving mean square of the accepted fix-to-fix steps, m². */
  stepSq: number;
  /** Smoothed level and trend (metres and m/ms east and north of the ring's centre) of the accepted fixes, and their mean square deviation from it. */
  scatter: { east: number; north: number; vEast: number; vNorth: number; sq: number; ts: number } | null;
  /** ms: the time of the newest fix that counts as a position for the feed check (0: none). */
  freshTs: number;
}

export const initialDragJudge = (): DragJudgeState => ({
  alarm: { ...INITIAL_RING },
  warn: { ...INITIAL_RING },
  lastTs: 0,
  lastSeen: null,
  accepted: null,
  held: null,
  stepSq: UNKNOWN_UNCERTAINTY_M ** 2,
  scatter: null,
  freshTs: 0,
});

export type FixVerdict = 'old' | 'stale' | 'outlier' | 'judged';

export interface DragJudgement {
  state: DragJudgeState;
  verdict: FixVerdict;
  /** The uncertainty the fix was judged with, metres (0 when not judged). */
  uncertaintyM: number;
  /** The fix held back when this one is an outlier, or refuted by this one (for the log). */
  outlier?: { jumpM: number; afterMs: number };
  alarm: boolean;
  recovered: boolean;
  warn: boolean;
  warnEvaluated: boolean;
}

const M_PER_DEG = (Math.PI / 180) * 6_371_000;

function local(ring: Ring, p: { lat: number; lon: number }): { east: number; north: number } {
  return {
    east: (p.lon - ring.lon) * M_PER_DEG * Math.cos((ring.lat * Math.PI) / 180),
    north: (p.lat - ring.lat) * M_PER_DEG,
  };
}

const usableAcc = (acc: number | undefined): number | undefined =>
  typeof acc === 'number' && Number.isFinite(acc) && acc > 0 ? acc : undefined;

/** How far the vessel may have gone between two fixes `dtMs` apart, with the feed's jitter. */
function jumpAllowance(state: DragJudgeState, dtMs: number): number {
  const jitter = Math.max(JUMP_FLOOR_M, JUMP_SPREAD_FACTOR * Math.sqrt(state.stepSq));
  return DRAG_MAX_MPS * (dtMs / 1000) + jitter;
}

function stepRing(ring: JudgedRing, radiusM: number, d: number, u: number, ts: number): { ring: JudgedRing; alarm: boolean } {
  const clearlyOutside = d - u > radiusM;
  const clearlyInside = d + u <= radiusM;
  const outside = d > radiusM;
  const wideOutside = d - (1 + WIDE_FACTOR) * u > radiusM;
  const wideInside = d + (1 + WIDE_FACTOR) * u <= radiusM;
  const outsideCount = clearlyOutside ? ring.outsideCount + 1 : 0;
  const insideCount = clearlyInside ? ring.insideCount + 1 : 0;
  const outsideSince = clearlyOutside ? ring.outsideSince || ts : 0;
  const insideSince = clearlyInside ? ring.insideSince || ts : 0;
  const persisted = (count: number, since: number) => count >= 2 && (count >= PERSIST_FIXES || ts - since >= PERSIST_MS);
  let status = ring.status;
  if (status === 'holding' && outside && (persisted(outsideCount, outsideSince) || (wideOutside && ring.wideOutside))) {
    status = 'dragging';
  } else if (status === 'dragging' && !outside && (persisted(insideCount, insideSince) || (wideInside && ring.wideInside))) {
    status = 'holding';
  }
  return {
    ring: { status, distanceM: d, outsideCount, insideCount, lastFixTs: ts, outsideSince, insideSince, wideOutside, wideInside },
    alarm: ring.status === 'holding' && status === 'dragging',
  };
}

/**
 * The uncertainty of the fix, and the scatter updated with it. The scatter is measured
 * around a smoothed level that follows a steady motion (level and trend, Holt's linear
 * smoothing), so a vessel swinging or dragging at a steady pace does not read as noise.
 */
function uncertainty(state: DragJudgeState, config: Ring, fix: WatchFix): { u: number; scatter: DragJudgeState['scatter'] } {
  const p = local(config, fix);
  const s = state.scatter;
  // The fix is judged with the scatter seen before it, so a real jump does not widen its own
  // margin; and no single residual counts for more than a few times that scatter.
  const prior = s ? s.sq : UNKNOWN_UNCERTAINTY_M ** 2;
  let scatter: DragJudgeState['scatter'];
  if (!s) scatter = { east: p.east, north: p.north, vEast: 0, vNorth: 0, sq: prior, ts: fix.ts };
  else {
    const dt = Math.max(0, fix.ts - s.ts);
    const a = 1 - Math.exp(-dt / SCATTER_TAU_MS);
    const b = 1 - Math.exp(-dt / TREND_TAU_MS);
    const predEast = s.east + s.vEast * dt;
    const predNorth = s.north + s.vNorth * dt;
    const de = p.east - predEast;
    const dn = p.north - predNorth;
    const east = predEast + a * de;
    const north = predNorth + a * dn;
    const w = Math.min(a, SCATTER_MAX_WEIGHT);
    scatter = {
      east,
      north,
      vEast: dt > 0 ? (1 - b) * s.vEast + (b * (east - s.east)) / dt : s.vEast,
      vNorth: dt > 0 ? (1 - b) * s.vNorth + (b * (north - s.north)) / dt : s.vNorth,
      sq: (1 - w) * s.sq + w * Math.min(de * de + dn * dn, 9 * s.sq + MIN_UNCERTAINTY_M ** 2),
      ts: fix.ts,
    };
  }
  const acc = usableAcc(fix.acc);
  const u = Math.max(MIN_UNCERTAINTY_M, acc ?? Math.sqrt(prior));
  return { u, scatter };
}

/** Judges one accepted fix against both rings. */
function judge(state: DragJudgeState, config: AnchorWatchConfig, fix: WatchFix): Omit<DragJudgement, 'verdict' | 'outlier'> {
  const { u, scatter } = uncertainty(state, config, fix);
  let stepSq = state.stepSq;
  if (state.accepted) {
    const step = haversineMetres(state.accepted, fix);
    // A step that only just passed the bound counts no more than the bound itself, so one
    // stray fix cannot widen the allowance much for the next.
    const capped = Math.min(step, jumpAllowance(state, fix.ts - state.accepted.ts));
    stepSq = 0.95 * stepSq + 0.05 * capped * capped;
  }
  const d = Math.round(haversineMetres(config, fix));
  const a = stepRing(state.alarm, config.radiusM, d, u, fix.ts);
  const recovered = state.alarm.status === 'dragging' && a.ring.status === 'holding';
  const warnEvaluated = config.warnRadiusM !== undefined && a.ring.status !== 'dragging';
  let warnRing = state.warn;
  let warn = false;
  if (warnEvaluated) {
    const w = stepRing(state.warn, config.warnRadiusM!, Math.round(haversineMetres(config, fix)), u, fix.ts);
    warnRing = w.ring;
    warn = w.alarm;
  }
  return {
    state: { ...state, alarm: a.ring, warn: warnRing, accepted: { lat: fix.lat, lon: fix.lon, ts: fix.ts }, stepSq, scatter },
    uncertaintyM: u,
    alarm: a.alarm,
    recovered,
    warn,
    warnEvaluated,
  };
}

const nothing = { alarm: false, recovered: false, warn: false, warnEvaluated: false, uncertaintyM: 0 };

/** One fix through the rule above. */
export function judgeAnchorFix(state: DragJudgeState, config: AnchorWatchConfig, fix: WatchFix): DragJudgement {
  if (!(fix.ts > state.lastTs)) return { state, verdict: 'old', ...nothing };
  const acc = usableAcc(fix.acc);
  const seen = state.lastSeen;
  const repeat = seen !== null && seen.lat === fix.lat && seen.lon === fix.lon && seen.acc === acc;
  const since = repeat ? seen.since : fix.ts;
  const base: DragJudgeState = {
    ...state,
    lastTs: fix.ts,
    lastSeen: { lat: fix.lat, lon: fix.lon, ...(acc !== undefined ? { acc } : {}), since },
  };
  if (repeat && fix.ts - since > REPEAT_LIMIT_MS) return { state: base, verdict: 'stale', ...nothing };
  // A repeat does not make the feed fresher than the fix's first appearance.
  base.freshTs = Math.max(state.freshTs, since);

  const accepted = state.accepted;
  if (accepted) {
    const fromAccepted = haversineMetres(accepted, fix);
    if (fromAccepted > jumpAllowance(state, fix.ts - accepted.ts)) {
      const held = state.held;
      // Two fixes that agree with each other and not with the last accepted one: the
      // vessel did move that far (or the feed came back after a gap), so the held fix
      // stands and this one is judged after it.
      if (held && haversineMetres(held, fix) <= jumpAllowance(state, fix.ts - held.ts)) {
        const first = judge({ ...base, held: null }, config, held);
        const second = judge(first.state, config, fix);
        return {
          ...second,
          verdict: 'judged',
          alarm: first.alarm || second.alarm,
          recovered: first.recovered || second.recovered,
          warn: (first.warn && !second.alarm) || second.warn,
        };
      }
      return {
        state: { ...base, held: { lat: fix.lat, lon: fix.lon, ts: fix.ts, ...(acc !== undefined ? { acc } : {}) } },
        verdict: 'outlier',
        outlier: { jumpM: Math.round(fromAccepted), afterMs: fix.ts - accepted.ts },
        ...nothing,
      };
    }
  }
  return { ...judge({ ...base, held: null }, config, fix), verdict: 'judged' };
}
