// The voyage being recorded on this device (`lt_voyage_active`) and the step that takes one
// fix into it. The open chunk grows until 500 fixes, when it is closed and written once;
// meanwhile it is written whole every minute. A closed chunk whose write failed stays in
// `unsentChunks` until a later write of it succeeds: the voyage's fixes never leave this
// device before the cloud holds them. Pure apart from the storage reads and writes.

import { isPlainObject } from '../../core/base/guards';
import { readKey, removeKey, writeKey } from '../../core/base/webStorage';
import type { VoyageFix } from './voyage';

export const VOYAGE_ACTIVE_KEY = 'lt_voyage_active';

export const CHUNK_MAX_FIXES = 500;
/** Fixes closer together than this are dropped. */
export const MIN_FIX_GAP_MS = 3_000;
/** The open chunk is written at most this often (besides its close). */
export const FLUSH_EVERY_MS = 60_000;

export interface VoyageChunk {
  n: number;
  fixes: VoyageFix[];
}

export interface VoyageTrackerState {
  id: string;
  vid: string;
  name: string;
  startedAt: number;
  chunkIndex: number;
  chunkFixes: VoyageFix[];
  priorFixCount: number;
  lastFlushAt: number;
  dirty: boolean;
  /** Closed chunks the cloud has not confirmed yet, oldest first. */
  unsentChunks: VoyageChunk[];
  /** The time of the newest fix taken, kept across a chunk's close; null when none. */
  lastFixTs: number | null;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function readFixList(v: unknown): VoyageFix[] {
  if (!Array.isArray(v)) return [];
  const out: VoyageFix[] = [];
  for (const f of v) {
    if (isPlainObject(f) && finite(f.ts) && finite(f.lat) && finite(f.lon)) out.push({ ts: f.ts, lat: f.lat, lon: f.lon });
  }
  return out;
}

function readChunks(v: unknown): VoyageChunk[] {
  if (!Array.isArray(v)) return [];
  const out: VoyageChunk[] = [];
  for (const c of v) {
    if (isPlainObject(c) && finite(c.n) && c.n >= 0) out.push({ n: c.n, fixes: readFixList(c.fixes) });
  }
  return out.sort((a, b) => a.n - b.n);
}

export function parseActiveVoyage(raw: string | null): VoyageTrackerState | null {
  if (!raw) return null;
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!isPlainObject(v) || typeof v.id !== 'string' || !finite(v.startedAt)) return null;
  const chunkFixes = readFixList(v.chunkFixes);
  return {
    id: v.id,
    vid: typeof v.vid === 'string' ? v.vid : '',
    name: typeof v.name === 'string' ? v.name : '',
    startedAt: v.startedAt,
    chunkIndex: finite(v.chunkIndex) && v.chunkIndex >= 0 ? Math.floor(v.chunkIndex) : 0,
    chunkFixes,
    priorFixCount: finite(v.priorFixCount) && v.priorFixCount >= 0 ? v.priorFixCount : 0,
    lastFlushAt: finite(v.lastFlushAt) ? v.lastFlushAt : 0,
    dirty: v.dirty === true,
    unsentChunks: readChunks(v.unsentChunks),
    lastFixTs: finite(v.lastFixTs) ? v.lastFixTs : chunkFixes.length > 0 ? chunkFixes[chunkFixes.length - 1].ts : null,
  };
}

export const readActiveVoyage = (): VoyageTrackerState | null => parseActiveVoyage(readKey(VOYAGE_ACTIVE_KEY));

export function writeActiveVoyage(state: VoyageTrackerState): boolean {
  return writeKey(VOYAGE_ACTIVE_KEY, JSON.stringify(state));
}

export function clearActiveVoyage(): void {
  removeKey(VOYAGE_ACTIVE_KEY);
}

export function freshVoyageState(id: string, vid: string, name: string, startedAt: number): VoyageTrackerState {
  return { id, vid, name, startedAt, chunkIndex: 0, chunkFixes: [], priorFixCount: 0, lastFlushAt: 0, dirty: false, unsentChunks: [], lastFixTs: null };
}

export const recordedFixCount = (s: VoyageTrackerState): number => s.priorFixCount + s.chunkFixes.length;

export const chunkCountOf = (s: VoyageTrackerState): number => s.chunkIndex + (s.chunkFixes.length > 0 ? 1 : 0);

export interface VoyageStep {
  state: VoyageTrackerState;
  /** The chunks to write, in order: unsent closed chunks first, then the open chunk when it is due. */
  writes: VoyageChunk[];
}

/**
 * Takes one fix at `now`; null when it changes nothing. A fix not later than the open
 * chunk's last, or under 3 s after it, is dropped. Right after a close the open chunk is
 * empty and the next fix is taken whatever its gap, but never one that is not later than the
 * last fix taken (the same stored position read again would repeat the 500th fix).
 */
export function stepVoyage(s: VoyageTrackerState, fix: VoyageFix, now: number): VoyageStep | null {
  const last = s.chunkFixes.length > 0 ? s.chunkFixes[s.chunkFixes.length - 1] : null;
  if (last && (fix.ts <= last.ts || fix.ts - last.ts < MIN_FIX_GAP_MS)) return null;
  if (!last && s.lastFixTs !== null && fix.ts <= s.lastFixTs) return null;
  const chunkFixes = [...s.chunkFixes, { ts: fix.ts, lat: fix.lat, lon: fix.lon }];
  if (chunkFixes.length >= CHUNK_MAX_FIXES) {
    const unsentChunks = [...s.unsentChunks, { n: s.chunkIndex, fixes: chunkFixes }];
    return {
      state: {
        ...s,
        chunkIndex: s.chunkIndex + 1,
        chunkFixes: [],
        priorFixCount: s.priorFixCount + chunkFixes.length,
        lastFlushAt: now,
        dirty: false,
        unsentChunks,
        lastFixTs: fix.ts,
      },
      writes: unsentChunks,
    };
  }
  if (now - s.lastFlushAt >= FLUSH_EVERY_MS) {
    return {
      state: { ...s, chunkFixes, lastFlushAt: now, dirty: false, lastFixTs: fix.ts },
      writes: [...s.unsentChunks, { n: s.chunkIndex, fixes: chunkFixes }],
    };
  }
  return { state: { ...s, chunkFixes, dirty: true, lastFixTs: fix.ts }, writes: [] };
}

/** Forgets a closed chunk the cloud now holds (the stored voyage may have moved on meanwhile). */
export function markChunkSent(voyageId: string, n: number): void {
  const s = readActiveVoyage();
  if (!s || s.id !== voyageId || !s.unsentChunks.some((c) => c.n === n)) return;
  writeActiveVoyage({ ...s, unsentChunks: s.unsentChunks.filter((c) => c.n !== n) });
}
