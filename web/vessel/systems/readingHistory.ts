// A short history of each device's numeric reading, kept on this device for the dashboard's
// charts: 48 hours, at most 400 points, at most one point every 15 s and one every 120 s
// while the value does not change, so a chatty sensor cannot fill storage.

import { getWebStorage, readKey, writeKey, type StorageLike } from '../../core/base/webStorage';

export interface HistoryPoint {
  t: number;
  v: number;
}

export const HISTORY_PREFIX = 'lt_read_hist_';
export const HISTORY_KEEP_MS = 48 * 60 * 60_000;
export const HISTORY_MAX_POINTS = 400;
export const HISTORY_MIN_GAP_MS = 15_000;
export const HISTORY_SAME_VALUE_GAP_MS = 120_000;

const finite = (x: unknown): x is number => typeof x === 'number' && Number.isFinite(x);

function readPoints(id: string, storage: StorageLike): HistoryPoint[] {
  const raw = readKey(HISTORY_PREFIX + id, storage);
  if (!raw) return [];
  try {
    const parsed = JSON.parse(raw) as unknown;
    if (!Array.isArray(parsed)) return [];
    return parsed
      .filter((p): p is HistoryPoint => typeof p === 'object' && p !== null && finite(p.t) && finite(p.v))
      .map((p) => ({ t: p.t, v: p.v }))
      .sort((a, b) => a.t - b.t);
  } catch {
    return [];
  }
}

/** The points of the last 48 hours, at most the newest 400. */
export function prunePoints(points: readonly HistoryPoint[], now: number): HistoryPoint[] {
  return points.filter((p) => now - p.t <= HISTORY_KEEP_MS).slice(-HISTORY_MAX_POINTS);
}

/** Adds a reading unless it is too soon after the newest point; answers whether it stored. */
export function recordReading(id: string, value: unknown, now: number, storage: StorageLike = getWebStorage()): boolean {
  if (!finite(value) || !finite(now)) return false;
  const points = readPoints(id, storage);
  const last = points[points.length - 1];
  if (last) {
    const age = now - last.t;
    if (age < HISTORY_MIN_GAP_MS) return false;
    if (age < HISTORY_SAME_VALUE_GAP_MS && last.v === value) return false;
  }
  const kept = prunePoints([...points, { t: now, v: value }], now);
  writeKey(HISTORY_PREFIX + id, JSON.stringify(kept), storage);
  return true;
}

export function readingHistory(id: string, now: number, storage: StorageLike = getWebStorage()): HistoryPoint[] {
  return prunePoints(readPoints(id, storage), now);
}

/** The points not older than the range. */
export const pointsWithin = (points: readonly HistoryPoint[], rangeMs: number, now: number): HistoryPoint[] =>
  points.filter((p) => now - p.t <= rangeMs);
