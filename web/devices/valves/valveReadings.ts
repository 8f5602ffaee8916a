// What a valve reports and how the page reads it: the hub's valve-state records, the
// cloud's live valve document, the app's own run record, the rule that keeps a stale
// reading from flipping the card back after a command, and the current run's view. Pure.

import { isPlainObject } from '../../core/base/guards';
import { type StorageLike } from '../../core/base/webStorage';
import { UNLIMITED_LITRES, VALVE_KEYS } from './valveConstants';

export const FAULT_FLAGS = ['broken', 'leak', 'clog', 'cutoff'] as const;
export type FaultFlag = (typeof FAULT_FLAGS)[number];
/** true set, false clear, null unknown. */
export type Faults = Record<FaultFlag, boolean | null>;

export const FAULT_ALARM_TEXT: Readonly<Record<FaultFlag, string>> = Object.freeze({
  broken: '🚨 PIPE BREAK ALARM: Critical rupture flagged by flow sensor.',
  leak: '⚠️ LEAK ALERT: Small trickle flow detected without schedule.',
  clog: 'Clog',
  cutoff: 'Cutoff',
});

export const FAULT_LABELS: Readonly<Record<FaultFlag, string>> = Object.freeze({
  broken: 'Broken',
  leak: 'Leak',
  clog: 'Clog',
  cutoff: 'Cutoff',
});

export const NO_FAULTS: Readonly<Faults> = Object.freeze({ broken: null, leak: null, clog: null, cutoff: null });

export const activeFaults = (faults: Faults): FaultFlag[] => FAULT_FLAGS.filter((f) => faults[f] === true);

const text = (v: unknown): string | undefined => (v === undefined || v === null ? undefined : String(v));

/** "1" set, "0" clear, anything else unknown. */
function flag(v: unknown): boolean | null {
  const t = text(v);
  return t === '1' ? true : t === '0' ? false : null;
}

/** A number from text; empty or not numeric reads as 0. */
function num(v: unknown): number {
  const t = text(v);
  if (t === undefined || t.trim() === '') return 0;
  const n = Number(t);
  return Number.isFinite(n) ? n : 0;
}

// ---- The hub's valve-state document -----------------------------------------------------------

export interface HubValveReading {
  devId: string;
  watering: boolean;
  /** null while the hub does not say. */
  rfLinked: boolean | null;
  faults: Faults;
  signal: number;
  battery: number;
  remainS: number;
  volL: number;
  flowLpm: number;
  /** The valve meters volume (an absent field counts as metering). */
  meters: boolean;
  durS: number;
  capL: number;
  mode: string;
  prov: string;
}

export function readHubValveRecord(r: Record<string, unknown>): HubValveReading {
  const rf = text(r.rf);
  const meters = text(r.meters);
  return {
    devId: text(r.devId) ?? '',
    watering: text(r.watering) === '1',
    rfLinked: rf === undefined ? null : rf === '1',
    faults: { broken: flag(r.broken), leak: flag(r.leak), clog: flag(r.clog), cutoff: flag(r.cutoff) },
    signal: num(r.signal),
    battery: num(r.battery),
    remainS: num(r.remain_s),
    volL: num(r.vol_l),
    flowLpm: num(r.flow_lpm),
    meters: meters === undefined || meters === '1',
    durS: num(r.dur_s),
    capL: num(r.cap_l),
    mode: text(r.mode) ?? '',
    prov: text(r.prov) ?? '',
  };
}

/** The valve's record in a state document (its `devId` trimmed, case ignored), else null. */
export function findValveRecord(doc: unknown, valveKey: string): Record<string, unknown> | null {
  if (!isPlainObject(doc) || !Array.isArray(doc.valves)) return null;
  const want = valveKey.trim().toLowerCase();
  const hit = doc.valves.find((v) => isPlainObject(v) && String(v.devId ?? '').trim().toLowerCase() === want);
  return (hit as Record<string, unknown> | undefined) ?? null;
}

export function revOf(doc: unknown): string | null {
  if (!isPlainObject(doc) || doc.rev === undefined || doc.rev === null) return null;
  return String(doc.rev);
}

// ---- The cloud's live valve document ----------------------------------------------------------

export interface LiveValveDoc {
  event?: string;
  at?: number;
  watering?: string;
  flow?: number;
  cycleLitres?: number;
  battery?: number;
  signal?: number;
  rf?: string;
  rfDownSince?: number;
  broken?: string;
  leak?: string;
  clog?: string;
  cutoff?: string;
  workMode?: string;
  alarm?: string;
  kind?: string;
  remainSecs?: number;
  runDurationSecs?: number;
  runCapLitres?: number;
  runMode?: string;
  runProvenance?: string;
  day?: string;
  /** Litres used on `day` (the document's `day_vol_l`). */
  dayVolL?: number;
}

const TEXT_FIELDS = ['event', 'watering', 'rf', 'broken', 'leak', 'clog', 'cutoff', 'workMode', 'alarm', 'kind', 'runMode', 'runProvenance', 'day'] as const;
const NUMBER_FIELDS = ['flow', 'cycleLitres', 'battery', 'signal', 'rfDownSince', 'remainSecs', 'runDurationSecs', 'runCapLitres'] as const;

function numberOrUndefined(v: unknown): number | undefined {
  if (v === undefined || v === null || (typeof v === 'string' && v.trim() === '')) return undefined;
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) ? n : undefined;
}

/** The live document's path for a valve: "/", "#" and "?" made "_", "unknown" when empty. */
export function liveValveDocPath(vid: string, valveKey: string): string {
  const key = valveKey.replace(/[/#?]/g, '_') || 'unknown';
  return `vehicles/${vid}/sensorState/linktap_${key}`;
}

/** Merges a new copy of the document field by field into the previous one. */
export function mergeLiveValveDoc(previous: LiveValveDoc | null, data: Record<string, unknown> | null | undefined): LiveValveDoc {
  const out: LiveValveDoc = { ...(previous ?? {}) };
  if (!data) return out;
  for (const f of TEXT_FIELDS) if (data[f] !== undefined && data[f] !== null) out[f] = String(data[f]);
  for (const f of NUMBER_FIELDS) {
    const n = numberOrUndefined(data[f]);
    if (n !== undefined) out[f] = n;
  }
  const at = numberOrUndefined(data.at);
  if (at !== undefined && at > 0) out.at = at;
  const dayVol = numberOrUndefined(data.day_vol_l);
  if (dayVol !== undefined) out.dayVolL = dayVol;
  return out;
}

/** Litres used today (UTC date) when the document's day is today, else null. */
export function todayVolumeLitres(doc: LiveValveDoc | null | undefined, now: number): number | null {
  if (!doc || doc.day !== new Date(now).toISOString().slice(0, 10)) return null;
  return typeof doc.dayVolL === 'number' ? doc.dayVolL : null;
}

export interface LiveDocReading {
  watering: boolean | null;
  rfLinked: boolean | null;
  rfDownSince: number | null;
  faults: Faults;
  battery: number | null;
  signal: number | null;
  /** null while the watering state is unknown. */
  speed: number | null;
  volumeL: number;
  volumeSource: 'estimated' | 'none';
  at: number;
}

const numberOf = (v: unknown): number | undefined => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : undefined;
};
const textOf = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

/**
 * The live document a demo valve's reading (a report document of texts) stands for, taken
 * at `at`; the link and the battery read as the quiet reading has them unless it says otherwise.
 */
export function demoValveDoc(doc: Readonly<Record<string, unknown>> | null, at: number, quiet: Readonly<Record<string, unknown>> = {}): LiveValveDoc | null {
  if (!doc) return null;
  const merged = { ...quiet, ...doc };
  return {
    at,
    event: textOf(merged.event),
    kind: textOf(merged.kind),
    watering: textOf(merged.watering),
    flow: numberOf(merged.flow),
    rf: textOf(merged.rf),
    battery: numberOf(merged.battery),
    signal: numberOf(merged.signal),
  };
}

/** The document as a reading, or null before it carries a report time. */
export function readLiveDoc(doc: LiveValveDoc | null | undefined): LiveDocReading | null {
  if (!doc || !(typeof doc.at === 'number' && doc.at > 0)) return null;
  const watering = doc.watering === undefined ? null : doc.watering === '1';
  return {
    watering,
    rfLinked: doc.rf === '1' ? true : doc.rf === '0' ? false : null,
    rfDownSince: doc.rfDownSince ?? null,
    faults: { broken: flag(doc.broken), leak: flag(doc.leak), clog: flag(doc.clog), cutoff: flag(doc.cutoff) },
    battery: doc.battery ?? null,
    signal: doc.signal ?? null,
    speed: watering === true ? (doc.flow ?? 0) : watering === false ? 0 : null,
    volumeL: watering === true ? (doc.cycleLitres ?? 0) : 0,
    volumeSource: watering === true ? 'estimated' : 'none',
    at: doc.at,
  };
}

// ---- The app's run record ---------------------------------------------------------------------

export interface RunRecord {
  startedAt: number;
  targetVolumeL: number;
  durationMins: number;
}

const RUN_GRACE_MS = 30 * 60_000;

/** The stored run record while it still counts (its duration plus 30 minutes), else null. */
export function readRunRecord(valveKey: string, storage: StorageLike, now: number): RunRecord | null {
  let v: unknown;
  try {
    const raw = storage.getItem(VALVE_KEYS.cycle + valveKey);
    v = raw ? JSON.parse(raw) : null;
  } catch {
    return null;
  }
  if (!isPlainObject(v)) return null;
  const startedAt = Number(v.startedAt);
  const durationMins = typeof v.durationMins === 'number' ? v.durationMins : NaN;
  if (!Number.isFinite(durationMins) || durationMins <= 0 || !Number.isFinite(startedAt)) return null;
  if (now > startedAt + durationMins * 60_000 + RUN_GRACE_MS) return null;
  const target = typeof v.targetVolumeL === 'number' && Number.isFinite(v.targetVolumeL) ? v.targetVolumeL : 0;
  return { startedAt, targetVolumeL: target, durationMins };
}

export function writeRunRecord(valveKey: string, record: RunRecord, storage: StorageLike): void {
  try {
    storage.setItem(VALVE_KEYS.cycle + valveKey, JSON.stringify(record));
  } catch {
    // Without the record a reload loses only the run's ownership.
  }
}

export function removeRunRecord(valveKey: string, storage: StorageLike): void {
  try {
    storage.removeItem(VALVE_KEYS.cycle + valveKey);
  } catch {
    // Nothing to do.
  }
}

// ---- Confirmation of a command ------------------------------------------------------------------

/** A reading this soon after a command may still show the state from before it. */
export const CONFIRM_MIN_MS = 1500;

export type Confirmation = 'accept' | 'confirmed' | 'ignore';

/**
 * How a reading meets the command awaiting confirmation: with none it is taken as it is;
 * a matching state at least 1.5 s after the command confirms it; anything else is ignored
 * (the caller still takes the link, signal and battery from it).
 */
export function confirmReading(expected: boolean | null, lastCommandAt: number, watering: boolean | null, now: number): Confirmation {
  if (expected === null) return 'accept';
  if (watering === expected && now - lastCommandAt >= CONFIRM_MIN_MS) return 'confirmed';
  return 'ignore';
}

/** The command time-out: an unconfirmed expected state is dropped after it. */
export const commandTimeoutMs = (pollIntervalMs: number): number => Math.max(30_000, pollIntervalMs + 5_000);

// ---- The run view --------------------------------------------------------------------------------

export interface RunView {
  durationSecs: number;
  remainSecs: number;
  capLitres: number;
  capKnown: boolean;
  startedExternally: boolean;
  source: 'hub' | 'app' | 'unknown';
  runMode?: string;
}

export function runView(doc: LiveValveDoc | null | undefined, targetDurationSecs: number, targetVolumeL: number): RunView {
  if (doc && (doc.runProvenance !== undefined || doc.runDurationSecs !== undefined || doc.runCapLitres !== undefined)) {
    return {
      durationSecs: doc.runDurationSecs ?? 0,
      remainSecs: doc.remainSecs ?? 0,
      capLitres: doc.runCapLitres ?? 0,
      capKnown: doc.runCapLitres !== undefined,
      startedExternally: doc.runProvenance === 'adopted',
      source: 'hub',
      runMode: doc.runMode,
    };
  }
  const hasTargets = targetDurationSecs > 0 || targetVolumeL > 0;
  return {
    durationSecs: targetDurationSecs,
    remainSecs: 0,
    capLitres: targetVolumeL,
    capKnown: targetVolumeL > 0,
    startedExternally: !hasTargets,
    source: hasTargets ? 'app' : 'unknown',
  };
}

export function capText(view: Pick<RunView, 'capKnown' | 'capLitres'>, volumeText: (litres: number) => string): string {
  if (!view.capKnown) return 'Unknown';
  if (view.capLitres <= 0 || view.capLitres >= UNLIMITED_LITRES) return 'No limit';
  return volumeText(view.capLitres);
}

export interface Countdown {
  totalSecs: number;
  remainSecs: number;
  optimistic: boolean;
}

/**
 * The run's total and remaining time. Right after an open with a target duration that is
 * newer than the live document, the remaining time counts down from the target by the time
 * since the command; otherwise the polled remaining time (else the hub's) is shown.
 */
export function runCountdown(input: {
  targetDurationSecs: number;
  lastOpenAt: number;
  docAt: number | undefined;
  polledRemainSecs: number;
  view: RunView;
  now: number;
}): Countdown {
  const { targetDurationSecs, lastOpenAt, docAt, polledRemainSecs, view, now } = input;
  if (targetDurationSecs > 0 && lastOpenAt > 0 && lastOpenAt > (docAt ?? 0)) {
    return {
      totalSecs: targetDurationSecs,
      remainSecs: Math.max(0, targetDurationSecs - (now - lastOpenAt) / 1000),
      optimistic: true,
    };
  }
  return {
    totalSecs: targetDurationSecs > 0 ? targetDurationSecs : view.durationSecs,
    remainSecs: polledRemainSecs > 0 ? polledRemainSecs : view.remainSecs,
    optimistic: false,
  };
}
