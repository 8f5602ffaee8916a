// A valve's hourly water use: litres by the start of each local hour, kept in storage per
// valve and rolled up to the cloud month by month so the user's other devices see it.
// Pure helpers; the React side is useValveHistory.ts.

import { isPlainObject } from '../../core/base/guards';
import { type StorageLike } from '../../core/base/webStorage';
import type { EventLogEntry } from './eventLog';
import { EVENT_LOG_LIMIT, VALVE_KEYS } from './valveConstants';

/** Hour key → litres used in that hour. */
export type UsageHistory = Record<string, number>;

/** The key of the hour `ms` falls in: the platform's ISO text of the local hour's start. */
export function hourKey(ms: number): string {
  const d = new Date(ms);
  d.setMinutes(0, 0, 0);
  return d.toISOString();
}

function numbersOf(v: unknown): UsageHistory {
  const out: UsageHistory = {};
  if (!isPlainObject(v)) return out;
  for (const [k, n] of Object.entries(v)) {
    const value = typeof n === 'number' ? n : Number(n);
    if (Number.isFinite(value)) out[k] = value;
  }
  return out;
}

/**
 * The stored history in litres. Histories written before the litres flag existed hold
 * millilitres: they are divided by 1000 once, written back and flagged.
 */
export function loadUsageHistory(valveKey: string, storage: StorageLike): UsageHistory {
  const key = VALVE_KEYS.usageHistory + valveKey;
  const flag = VALVE_KEYS.usageLitresFlag + valveKey;
  let parsed: unknown;
  try {
    const raw = storage.getItem(key);
    parsed = raw ? JSON.parse(raw) : {};
  } catch {
    parsed = {};
  }
  const history = numbersOf(parsed);
  try {
    if (storage.getItem(flag) !== '1') {
      for (const k of Object.keys(history)) history[k] = history[k] / 1000;
      storage.setItem(key, JSON.stringify(history));
      storage.setItem(flag, '1');
    }
  } catch {
    // Unwritable storage: the converted copy still serves this session.
  }
  return history;
}

export function saveUsageHistory(valveKey: string, history: UsageHistory, storage: StorageLike): void {
  try {
    storage.setItem(VALVE_KEYS.usageHistory + valveKey, JSON.stringify(history));
    storage.setItem(VALVE_KEYS.usageLitresFlag + valveKey, '1');
  } catch {
    // Kept in memory only.
  }
}

export function addUsage(history: UsageHistory, ms: number, litres: number): UsageHistory {
  if (!(litres > 0)) return history;
  const k = hourKey(ms);
  return { ...history, [k]: (history[k] ?? 0) + litres };
}

/** The litres a reading adds: the growth since the previous one, or all of it after a reset. */
export function litresAdded(previous: number | null, reading: number): number {
  if (!Number.isFinite(reading) || reading <= 0) return 0;
  if (previous === null) return 0;
  return reading < previous ? reading : reading - previous;
}

/** The larger value per hour, so a device that saw more of an hour keeps it. */
export function mergeUsage(local: UsageHistory, other: UsageHistory): UsageHistory {
  const out = { ...local };
  for (const [k, v] of Object.entries(other)) if (!(out[k] >= v)) out[k] = v;
  return out;
}

/** Year, hyphen and two-digit month of the UTC month that `ms` falls in. */
export const utcMonth = (ms: number): string => new Date(ms).toISOString().slice(0, 7);

/** The previous and the current UTC month of `now`. */
export function rollupMonths(now: number): [string, string] {
  const d = new Date(now);
  const prev = new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth() - 1, 1));
  return [utcMonth(prev.getTime()), utcMonth(now)];
}

/** The cloud document of one valve's month. */
export const historyDocPath = (vid: string, valveKey: string, month: string): string =>
  `vehicles/${vid}/history/${valveKey.replace(/\//g, '_')}_${month}`;

export interface CloudHistoryMonth {
  usage: UsageHistory;
  events: EventLogEntry[];
}

const LOG_TYPES = ['info', 'success', 'warning', 'danger'];

/** A month document: `usageL` in litres, or the older `usage` in millilitres; its events. */
export function readHistoryDoc(data: Record<string, unknown> | undefined): CloudHistoryMonth {
  if (!data) return { usage: {}, events: [] };
  let usage = numbersOf(data.usageL);
  if (Object.keys(usage).length === 0) {
    const ml = numbersOf(data.usage);
    usage = Object.fromEntries(Object.entries(ml).map(([k, v]) => [k, v / 1000]));
  }
  const events: EventLogEntry[] = [];
  if (isPlainObject(data.events)) {
    for (const [ts, e] of Object.entries(data.events)) {
      const t = Number(ts);
      if (!Number.isFinite(t) || !isPlainObject(e) || typeof e.message !== 'string') continue;
      const type = LOG_TYPES.includes(String(e.type)) ? (e.type as EventLogEntry['type']) : 'info';
      events.push({ ts: t, type, message: e.message });
    }
  }
  return { usage, events };
}

/** Adds events not yet in the log (same time and message), newest first, cut to 50. */
export function mergeEvents(log: readonly EventLogEntry[], events: readonly EventLogEntry[]): EventLogEntry[] {
  const seen = new Set(log.map((e) => `${e.ts}\n${e.message}`));
  const added = events.filter((e) => !seen.has(`${e.ts}\n${e.message}`));
  if (added.length === 0) return [...log];
  return [...log, ...added].sort((a, b) => (b.ts ?? 0) - (a.ts ?? 0)).slice(0, EVENT_LOG_LIMIT);
}

export interface RollupBody {
  vid: string;
  deviceId: string;
  month: string;
  usageL: UsageHistory;
  events: Record<string, { type: string; message: string }>;
}

/** One roll-up per month of the previous and current UTC month. */
export function rollupBodies(
  vid: string,
  valveKey: string,
  history: UsageHistory,
  log: readonly EventLogEntry[],
  now: number,
): RollupBody[] {
  return rollupMonths(now).map((month) => {
    const usageL: UsageHistory = {};
    for (const [k, v] of Object.entries(history)) if (k.slice(0, 7) === month) usageL[k] = v;
    const events: RollupBody['events'] = {};
    for (const e of log) {
      if (Number.isFinite(e.ts) && utcMonth(e.ts) === month) events[String(e.ts)] = { type: e.type, message: e.message };
    }
    return { vid, deviceId: valveKey, month, usageL, events };
  });
}
