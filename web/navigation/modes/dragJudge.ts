// The anchor watch's judgement of a stream of fixes. Pure: the state goes in and comes out.
//
// A single GPS fix is not the vessel. Receivers wander by metres to tens of metres (the
// error drifts slowly, for one to five minutes), some feeds state no accuracy at all, now
// and then a fix lands 30 to 150 m off, and near masts or a hull a receiver sees multipath:
// 5 to 30 s of fixes all displaced alike by tens of metres. A vessel at anchor can do none
// of that: it lies within its swing, and a drag starts slowly. The rule, in order, for each
// fix:
//
// 1. A fix whose time is not later than the last one seen changes nothing.
// 2. Repeats: a fix identical to the one before it (same latitude, longitude and
//    accuracy) is as old as the first of the run. A router that keeps answering its cached
//    fix therefore ages like a silent feed, and once the run is older than the feed limit
//    its repeats are not judged at all (`stale`): the watch has no position.
// 3. Outliers: a fix farther from the last accepted fix than the vessel can have moved
//    since (a dragging vessel's top speed, `DRAG_MAX_MPS`, times the time between the fixes,
//    plus the feed's own fix-to-fix jitter) is held back, not acted on (`outlier`). Fixes
//    that agree with each other and not with the last accepted one (a burst of multipath
//    agrees with itself) stand only once they have lasted `HOLD_CONFIRM_MS`, longer than
//    any burst, or once the vessel could have got there at that speed (the next fix is then
//    no outlier at all); the held fixes are then judged after all, then the new one.
//    The first fix, and the first after the feed was silent for `LONE_GAP_MS` (when the
//    bound has grown enough to let a stray fix through), has nothing to be checked against:
//    it stands only once the next fix agrees with it, and one that does not takes its place.
//    A first fix inside the alarm ring stands at once: the watch was armed there, or where
//    the owner saw the vessel lie, and later jumps are checked against it. A vessel far
//    outside as the watch arms is judged from the second fix on, like any other: the owner
//    is at the screen then, and a vessel out there must sound within a few fixes.
//    After a gap in the feed the bound has grown with the time unseen, so a burst still
//    under way when the feed comes back passes it. Such a leap (a jump the bound allows
//    only because the feed was silent) cannot sound the alarm until it has lasted `LEAP_MS`,
//    longer than any burst, or `LEAP_FIXES` fixes, whichever comes first: at one fix per 5 s
//    that outlasts every burst; at one a second it is as long as a drag's alarm may wait. For
//    those `LEAP_MS` the margin is the full one (step 6 without the room): a fix just past
//    the ring may be the burst. A jump is no leap when the vessel was seen `DRIFT_SEEN_SPREADS`
//    beyond its mean distance (step 5) before the gap and lies farther out after it: that is
//    a drag going on while unseen, and a burst strikes a vessel lying where it always lies. A leap is over as
//    soon as a fix lies farther out than its first by the full margin: a burst is displaced
//    alike and stays where it came, a vessel dragging goes on outward. A fix after a
//    gap counts as one fix in the record and the jitter, and not in the scatter.
// 4. Uncertainty: one sigma of the fix's error. A fix's accuracy is a 95 % radius (see
//    `web/navigation/position/accuracy.ts`), about 2.45 sigmas; without one (an RMC sentence
//    carries none), the scatter of the feed's recent fixes around their moving mean, which
//    starts from `UNKNOWN_UNCERTAINTY_M`; never below `MIN_UNCERTAINTY_M`.
// 5. The record: where the vessel has lain while the alarm ring held, as the mean and the
//    spread of its distance from the anchor over the last `RECORD_TAU_MS` (each fix's
//    deviation clipped to three spreads). The margins are drawn from the record and the
//    scatter as they stood `RECORD_LAG_MS` to twice that ago, so the first minutes of a
//    drag, the ones that matter, do not widen the margin that is to catch it. The record's
//    spread is the receiver's error as it wanders, learned over far longer than the error's
//    time constant; a stated accuracy is a claim that may be off by half either way, so it
//    only sets a floor (`ACC_TRUST` of it), which catches a receiver that has just got
//    worse before the record has seen it.
// 6. The margin: a fix counts as clearly outside a ring when it lies beyond the ring by
//    `MARGIN_SPREADS` spreads (before the record spans `RECORD_MIN_MS`, several times the
//    error's time constant, by as many uncertainties, a feed without an accuracy taken at
//    `UNKNOWN_UNCERTAINTY_M` at least). A receiver's error wanders for minutes, so with the ring three
//    spreads out from where the vessel lies, a margin of one uncertainty is crossed by the
//    noise alone about once a week of nights at one fix a second; this one less than once
//    in a hundred nights.
//    When the ring lies farther out than the usual range, `NORMAL_RANGE_SPREADS` spreads
//    beyond the mean distance, the margin shrinks by that room, down to none: the wandering
//    error reaches there about once in a few hundred nights, and a fix beyond it is the
//    vessel moving, not the receiver wandering.
// 7. Each ring changes state only on evidence that outlasts the noise: from holding to
//    dragging when the vessel is clearly outside on `PERSIST_FIXES` fixes in a row or for
//    `PERSIST_MS`, whichever comes first at the feed's rate (never on fewer than two
//    fixes); or at once when two fixes in a row lie beyond the ring by a wide margin
//    (`WIDE_FACTOR` uncertainties beyond the margin). Recovery is the mirror image:
//    inside by more than the uncertainty, with the same persistence.
//
// The alarm ring and the warning ring are judged alike; the warning ring only while the
// alarm ring holds, as before.

import { haversineMetres } from '../../core/store/gpsSmart';
import { R95_PER_SIGMA } from '../position/accuracy';
import { INITIAL_CIRCLE, type CircleState, type Ring, type WatchFix } from './circle';
import type { AnchorWatchConfig } from './watchSettings';

/**
 * A dragging vessel's top speed over the ground, m/s (over 1 kn): faster than any drag
 * starts, slower than a burst of multipath leaps (30 m and more within 30 s).
 */
export const DRAG_MAX_MPS = 0.6;
/** A held run of fixes that agree with each other stands once it has lasted this long, ms (longer than any burst of multipath). */
export const HOLD_CONFIRM_MS = 60_000;
/** A jump counts as a leap over a gap when more time than this passed since the last accepted fix and only that time lets it pass, ms (one fix per 5 s is a feed's slowest usual rate). */
export const LEAP_GAP_MS = 5_000;
/** A leap may raise the alarm once it has lasted this long, ms (longer than any burst), or this many fixes. */
export const LEAP_MS = 35_000;
export const LEAP_FIXES = 8;
/** A fix after the feed was silent for longer than this stands only once the next agrees with it, ms (three fixes at the slowest usual rate). */
export const LONE_GAP_MS = 15_000;
/** A stated accuracy sets a floor of this share of its sigma under the learned spread. */
export const ACC_TRUST = 0.6;
/** The jump allowance is this many times the feed's recent fix-to-fix spread, and at least `JUMP_FLOOR_M`. */
export const JUMP_SPREAD_FACTOR = 4;
export const JUMP_FLOOR_M = 5;
/** A position's uncertainty is never taken below this. */
export const MIN_UNCERTAINTY_M = 3;
/** The uncertainty of a feed that states no accuracy, before its scatter is known. */
export const UNKNOWN_UNCERTAINTY_M = 10;
/** The time constants of the scatter's smoothed level, of its trend and of its mean square, ms. */
export const SCATTER_TAU_MS = 30_000;
export const TREND_TAU_MS = 30_000;
export const SCATTER_SQ_TAU_MS = 10 * 60_000;
/** The record's time constant; how long it must run before it may shrink a margin; how far the margins lag it, ms. */
export const RECORD_TAU_MS = 60 * 60_000;
export const RECORD_MIN_MS = 20 * 60_000;
export const RECORD_LAG_MS = 2 * 60_000;
/** The margin beyond a ring, in spreads (in uncertainties while the record is young). */
export const MARGIN_SPREADS = 2.5;
/** The usual range reaches this many spreads beyond the mean distance. */
export const NORMAL_RANGE_SPREADS = 4.5;
/** A jump over a gap goes on from a drag when the vessel lay this many spreads beyond its mean distance before it. */
export const DRIFT_SEEN_SPREADS = 2;
export const PERSIST_FIXES = 3;
export const PERSIST_MS = 5_000;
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

export interface DistanceRecord {
  mean: number;
  sq: number;
  firstTs: number;
  ts: number;
}

interface RecordSnapshot {
  record: DistanceRecord;
  scatterSq: number;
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
  /** Fixes held back as outliers, each near the one before, waiting for the next to confirm or refute them. */
  held: Array<Point & { acc?: number }>;
  /** The one held fix is the first, or the first after a silence, waiting for the next to agree with it. */
  lone: boolean;
  /** Moving mean square of the accepted fix-to-fix steps, m². */
  stepSq: number;
  /** Smoothed level and trend (metres and m/ms east and north of the ring's centre) of the accepted fixes, and their mean square deviation from it. */
  scatter: { east: number; north: number; vEast: number; vNorth: number; sq: number; firstTs: number; ts: number } | null;
  /** Where the vessel has lain while holding: mean distance from the anchor, mean square deviation, m and m², since `firstTs`. */
  record: DistanceRecord | null;
  /** The record and the scatter's mean square as they stood: `lagged` judges, `pending` takes its place in turn. */
  lagged: RecordSnapshot | null;
  pending: RecordSnapshot | null;
  /** ms: the time of the newest fix that counts as a position for the feed check (0: none). */
  freshTs: number;
  /** A leap over a gap within its first `LEAP_MS`: its first fix's time and distance from the anchor, and the fixes judged since (that one included). */
  leap: { ts: number; fromM: number; fixes: number } | null;
}

export const initialDragJudge = (): DragJudgeState => ({
  alarm: { ...INITIAL_RING },
  warn: { ...INITIAL_RING },
  lastTs: 0,
  lastSeen: null,
  accepted: null,
  held: [],
  lone: false,
  // The jump allowance starts from its floor: fixes in the first minutes that a noisy feed
  // would pass wrongly are confirmed by the next ones, while a stray fix let in would
  // spoil the scatter for the whole of the first hour.
  stepSq: JUMP_FLOOR_M ** 2,
  scatter: null,
  record: null,
  lagged: null,
  pending: null,
  freshTs: 0,
  leap: null,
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

/** One sigma of a fix's stated accuracy (a 95 % radius). */
const accSigma = (acc: number | undefined): number | undefined => {
  const a = usableAcc(acc);
  return a === undefined ? undefined : a / R95_PER_SIGMA;
};

/** How far the vessel may have gone between two fixes `dtMs` apart, with the feed's jitter. */
function jumpAllowance(state: DragJudgeState, dtMs: number): number {
  const jitter = Math.max(JUMP_FLOOR_M, JUMP_SPREAD_FACTOR * Math.sqrt(state.stepSq));
  return DRAG_MAX_MPS * (dtMs / 1000) + jitter;
}

/**
 * How far beyond a ring of `radiusM` a fix must lie to count as clearly outside: from the
 * lagged record, with the fix's own accuracy when it has one.
 */
function outsideMargin(state: DragJudgeState, radiusM: number, u: number, sigma: number | undefined, full: boolean): number {
  const lagged = state.lagged;
  if (!lagged || lagged.ts - lagged.record.firstTs < RECORD_MIN_MS) return MARGIN_SPREADS * (sigma ?? Math.max(u, UNKNOWN_UNCERTAINTY_M));
  const spread = laggedSpread(lagged, sigma);
  if (full) return MARGIN_SPREADS * spread;
  return Math.min(MARGIN_SPREADS * spread, Math.max(0, lagged.record.mean + NORMAL_RANGE_SPREADS * spread - radiusM));
}

/** The spread of the lagged record, with a stated accuracy's sigma (or the feed's scatter) as its floor. */
function laggedSpread(lagged: RecordSnapshot, sigma: number | undefined): number {
  const floor = sigma !== undefined ? ACC_TRUST * sigma : Math.sqrt(lagged.scatterSq);
  return Math.max(MIN_UNCERTAINTY_M, Math.sqrt(lagged.record.sq), floor);
}

/**
 * A jump over a gap that goes on from where the vessel was last seen: the fixes before the gap
 * stood on their own (no leap of their own) and lay `DRIFT_SEEN_SPREADS` beyond the mean
 * distance, where the wandering error takes the vessel a few times in a hundred, and the fix
 * after it lies farther out still. That is a drag going on while the feed was away (a gap that
 * covers the crossing often follows a drag only 2 or 3 spreads out); a burst of multipath
 * strikes a vessel lying where it always lies, and seldom just as the error has it that far
 * out. Judged as if there had been no gap, such a fix is no more likely to sound wrongly than
 * on a feed that never paused.
 */
function continuesDrift(state: DragJudgeState, config: Ring, fix: WatchFix): boolean {
  const { lagged, accepted } = state;
  if (!lagged || !accepted || state.leap || lagged.ts - lagged.record.firstTs < RECORD_MIN_MS) return false;
  const seen = lagged.record.mean + DRIFT_SEEN_SPREADS * laggedSpread(lagged, accSigma(fix.acc));
  const before = haversineMetres(config, accepted);
  return before > seen && haversineMetres(config, fix) > before;
}

/** The record with one more fix `d` metres from the anchor judged with uncertainty `u`. */
function recordWith(record: DistanceRecord | null, d: number, u: number, ts: number): DistanceRecord {
  if (!record) return { mean: d, sq: 0, firstTs: ts, ts };
  // A fix after a gap weighs as one fix: where the vessel lay while unseen is not known.
  const dt = Math.min(Math.max(0, ts - record.ts), LEAP_GAP_MS);
  // A running mean while the record is young, an exponential one once it spans its time constant.
  const w = dt === 0 ? 0 : dt / Math.max(dt, Math.min(ts - record.firstTs, RECORD_TAU_MS));
  const limit = 3 * Math.max(Math.sqrt(record.sq), u);
  const dev = Math.max(-limit, Math.min(limit, d - record.mean));
  return { mean: record.mean + w * dev, sq: (1 - w) * record.sq + w * dev * dev, firstTs: record.firstTs, ts };
}

function stepRing(ring: JudgedRing, radiusM: number, d: number, u: number, margin: number, ts: number, mayAlarm: boolean): { ring: JudgedRing; alarm: boolean } {
  const clearlyOutside = d - margin > radiusM;
  const clearlyInside = d + u <= radiusM;
  const outside = d > radiusM;
  const wideOutside = d - margin - WIDE_FACTOR * u > radiusM;
  const wideInside = d + (1 + WIDE_FACTOR) * u <= radiusM;
  const outsideCount = clearlyOutside ? ring.outsideCount + 1 : 0;
  const insideCount = clearlyInside ? ring.insideCount + 1 : 0;
  const outsideSince = clearlyOutside ? ring.outsideSince || ts : 0;
  const insideSince = clearlyInside ? ring.insideSince || ts : 0;
  const persisted = (count: number, since: number) => count >= 2 && (count >= PERSIST_FIXES || ts - since >= PERSIST_MS);
  let status = ring.status;
  if (status === 'holding' && mayAlarm && outside && (persisted(outsideCount, outsideSince) || (wideOutside && ring.wideOutside))) {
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
function uncertainty(state: DragJudgeState, config: Ring, fix: WatchFix): { u: number; scatter: NonNullable<DragJudgeState['scatter']> } {
  const p = local(config, fix);
  const s = state.scatter;
  // The fix is judged with the scatter seen before it, so a real jump does not widen its own
  // margin; and no single residual counts for more than a few times that scatter.
  const prior = s ? s.sq : UNKNOWN_UNCERTAINTY_M ** 2;
  let scatter: NonNullable<DragJudgeState['scatter']>;
  if (!s) scatter = { east: p.east, north: p.north, vEast: 0, vNorth: 0, sq: prior, firstTs: fix.ts, ts: fix.ts };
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
    // A running mean while young (the starting guess counts for one fix), then exponential.
    // The first fix after a gap is no measure of the scatter: it is off the level by all the
    // error's wandering and the vessel's moving while unseen.
    const w = dt === 0 || dt > LEAP_GAP_MS ? 0 : dt / Math.max(2 * dt, Math.min(fix.ts - s.firstTs + dt, SCATTER_SQ_TAU_MS));
    scatter = {
      east,
      north,
      vEast: dt > 0 ? (1 - b) * s.vEast + (b * (east - s.east)) / dt : s.vEast,
      vNorth: dt > 0 ? (1 - b) * s.vNorth + (b * (north - s.north)) / dt : s.vNorth,
      sq: (1 - w) * s.sq + w * Math.min(de * de + dn * dn, 9 * s.sq + MIN_UNCERTAINTY_M ** 2),
      firstTs: s.firstTs,
      ts: fix.ts,
    };
  }
  const u = Math.max(MIN_UNCERTAINTY_M, accSigma(fix.acc) ?? Math.sqrt(prior));
  return { u, scatter };
}

/** The snapshots turned over: every `RECORD_LAG_MS` the pending one judges, and a new one waits. */
function snapshots(state: DragJudgeState, record: DistanceRecord | null, scatterSq: number, ts: number): Pick<DragJudgeState, 'lagged' | 'pending'> {
  if (!record) return { lagged: state.lagged, pending: state.pending };
  const now = { record, scatterSq, ts };
  if (!state.pending) return { lagged: state.lagged, pending: now };
  if (ts - state.pending.ts >= RECORD_LAG_MS) return { lagged: state.pending, pending: now };
  return { lagged: state.lagged, pending: state.pending };
}

/** Judges one accepted fix against both rings; `leapt`: the fix is a leap over a gap. */
function judge(state: DragJudgeState, config: AnchorWatchConfig, fix: WatchFix, leapt = false): Omit<DragJudgement, 'verdict' | 'outlier'> {
  const dist = haversineMetres(config, fix);
  const { u, scatter } = uncertainty(state, config, fix);
  const acc = accSigma(fix.acc);
  const started = leapt ? { ts: fix.ts, fromM: dist, fixes: 0 } : state.leap;
  // A burst is displaced alike: its fixes stay as far out as they came. Fixes that go on
  // outward from the leap's first by the full margin are the vessel moving, and the leap is over.
  const movedOn = started !== null && dist - started.fromM > outsideMargin(state, config.radiusM, u, acc, true);
  const within = started !== null && !movedOn && fix.ts - started.ts < LEAP_MS;
  const leap = within ? { ...started, fixes: started.fixes + 1 } : null;
  const leapLasted = !leap || leap.fixes >= LEAP_FIXES;
  // The record is where the vessel lies at anchor: a drag under way does not move it.
  const record = state.alarm.status === 'holding' ? recordWith(state.record, dist, u, fix.ts) : state.record;
  let stepSq = state.stepSq;
  // A step over a gap is the vessel's moving and the error's wandering while unseen, not the
  // feed's fix-to-fix jitter.
  if (state.accepted && fix.ts - state.accepted.ts <= LEAP_GAP_MS) {
    const step = haversineMetres(state.accepted, fix);
    // A step that only just passed the bound counts no more than the bound itself, so one
    // stray fix cannot widen the allowance much for the next.
    const capped = Math.min(step, jumpAllowance(state, fix.ts - state.accepted.ts));
    stepSq = 0.95 * stepSq + 0.05 * capped * capped;
  }
  const d = Math.round(dist);
  const a = stepRing(state.alarm, config.radiusM, d, u, outsideMargin(state, config.radiusM, u, acc, within), fix.ts, leapLasted);
  const recovered = state.alarm.status === 'dragging' && a.ring.status === 'holding';
  const warnEvaluated = config.warnRadiusM !== undefined && a.ring.status !== 'dragging';
  let warnRing = state.warn;
  let warn = false;
  if (warnEvaluated) {
    const w = stepRing(state.warn, config.warnRadiusM!, d, u, outsideMargin(state, config.warnRadiusM!, u, acc, within), fix.ts, leapLasted);
    warnRing = w.ring;
    warn = w.alarm;
  }
  return {
    state: {
      ...state,
      alarm: a.ring,
      warn: warnRing,
      accepted: { lat: fix.lat, lon: fix.lon, ts: fix.ts },
      stepSq,
      scatter,
      record,
      ...snapshots(state, record, scatter.sq, fix.ts),
      leap,
    },
    uncertaintyM: u,
    alarm: a.alarm,
    recovered,
    warn,
    warnEvaluated,
  };
}

const nothing = { alarm: false, recovered: false, warn: false, warnEvaluated: false, uncertaintyM: 0 };

/**
 * Is `fix` a leap over a gap: a jump from the last accepted fix that only the time unseen lets
 * pass? `silentMs`: how long the feed was silent before it (fixes held back were seen: the
 * vessel moving while a burst was held is no leap).
 */
function isLeap(state: DragJudgeState, config: Ring, fix: Point, silentMs: number): boolean {
  const accepted = state.accepted;
  return (
    accepted !== null &&
    silentMs > LEAP_GAP_MS &&
    haversineMetres(accepted, fix) > jumpAllowance(state, LEAP_GAP_MS) &&
    !continuesDrift(state, config, fix)
  );
}

/** Fixes that stand, judged in turn; `leapt`: the first is a leap over a gap. */
function judgeRun(base: DragJudgeState, config: AnchorWatchConfig, run: WatchFix[], leapt: boolean): DragJudgement {
  let step = judge({ ...base, held: [], lone: false }, config, run[0], leapt);
  const any = { alarm: step.alarm, recovered: step.recovered, warn: step.warn };
  for (const p of run.slice(1)) {
    step = judge(step.state, config, p);
    any.alarm ||= step.alarm;
    any.recovered ||= step.recovered;
    any.warn = (any.warn && !step.alarm) || step.warn;
  }
  return { ...step, verdict: 'judged', ...any };
}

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
  const fixPoint = { lat: fix.lat, lon: fix.lon, ts: fix.ts, ...(acc !== undefined ? { acc } : {}) };
  const alone = (): DragJudgement => ({ state: { ...base, held: [fixPoint], lone: true }, verdict: 'outlier', ...nothing });
  // The first fix, and the first after a silence (when the speed bound has grown enough to
  // let a stray fix through), has nothing to be checked against: it waits for the next. One
  // that agrees makes the two stand (or, if they lie beyond the vessel's reach of the last
  // accepted fix, a held run like any other); one that does not takes its place. A first fix
  // inside the alarm ring is where the watch was armed from, or where the owner saw the
  // vessel lie: it stands at once.
  const firstInside = !accepted && haversineMetres(config, fix) <= config.radiusM;
  if (state.lone && state.held.length === 1) {
    const lone = state.held[0];
    if (fix.ts - state.lastTs > LONE_GAP_MS || haversineMetres(lone, fix) > jumpAllowance(state, fix.ts - lone.ts)) {
      return firstInside ? judgeRun(base, config, [fix], false) : alone();
    }
    if (accepted && haversineMetres(accepted, lone) > jumpAllowance(state, lone.ts - accepted.ts)) {
      return {
        state: { ...base, held: [lone, fixPoint], lone: false },
        verdict: 'outlier',
        outlier: { jumpM: Math.round(haversineMetres(accepted, fix)), afterMs: fix.ts - accepted.ts },
        ...nothing,
      };
    }
    return judgeRun(base, config, [lone, fix], accepted !== null && isLeap(base, config, lone, lone.ts - accepted.ts));
  }
  if (firstInside) return judgeRun(base, config, [fix], false);
  if (!accepted || fix.ts - state.lastTs > LONE_GAP_MS) return alone();

  const fromAccepted = haversineMetres(accepted, fix);
  if (fromAccepted > jumpAllowance(state, fix.ts - accepted.ts)) {
    const held = state.held;
    const last = held[held.length - 1];
    const agrees = last !== undefined && haversineMetres(last, fix) <= jumpAllowance(state, fix.ts - last.ts);
    // Fixes that agree with each other and not with the last accepted one: the vessel did
    // move that far (or the feed came back after a gap), so the held fixes stand and this
    // one is judged after them.
    if (agrees && fix.ts - held[0].ts >= HOLD_CONFIRM_MS) return judgeRun(base, config, [...held, fix], false);
    return {
      state: { ...base, held: agrees ? [...held, fixPoint] : [fixPoint] },
      verdict: 'outlier',
      outlier: { jumpM: Math.round(fromAccepted), afterMs: fix.ts - accepted.ts },
      ...nothing,
    };
  }
  return judgeRun(base, config, [fix], isLeap(base, config, fix, fix.ts - state.lastTs));
}
