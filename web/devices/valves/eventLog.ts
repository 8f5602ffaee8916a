// The per-device event log: one list per device (and one per vessel for the anchor and away
// watch) under `lt_event_log_` + id, newest first, at most 50 entries. Every subsystem that
// logs device events writes through `appendEventLog`; screens group it by vessel-time day.

import { formatDate, formatIsoDate, formatTime, getVesselTimeZone } from '../../core/store/vesselTime';
import { isPlainObject } from '../../core/base/guards';
import { getWebStorage, type StorageLike } from '../../core/base/webStorage';
import { EVENT_LOG_LIMIT, VALVE_KEYS, type LogType } from './valveConstants';

export interface EventLogEntry {
  ts: number;
  type: LogType;
  message: string;
}

const TYPES: readonly string[] = ['info', 'success', 'warning', 'danger'];

export const eventLogKey = (deviceId: string): string => VALVE_KEYS.eventLog + deviceId;

function isEntry(v: unknown): v is EventLogEntry {
  return isPlainObject(v) && typeof v.message === 'string' && TYPES.includes(String(v.type));
}

/** The stored list (entries that are not log entries left out); an unreadable list is empty. */
export function readEventLog(deviceId: string, storage: StorageLike = getWebStorage()): EventLogEntry[] {
  try {
    const raw = storage.getItem(eventLogKey(deviceId));
    if (!raw) return [];
    const list = JSON.parse(raw) as unknown;
    return Array.isArray(list) ? list.filter(isEntry) : [];
  } catch {
    return [];
  }
}

export function writeEventLog(deviceId: string, entries: readonly EventLogEntry[], storage: StorageLike = getWebStorage()): void {
  try {
    storage.setItem(eventLogKey(deviceId), JSON.stringify(entries.slice(0, EVENT_LOG_LIMIT)));
  } catch {
    // A full storage keeps the previous list; the entry is still shown this session.
  }
}

/** Prepends one entry and keeps the newest 50; answers the list as stored. */
export function appendEventLog(deviceId: string, entry: EventLogEntry, storage: StorageLike = getWebStorage()): EventLogEntry[] {
  const next = [entry, ...readEventLog(deviceId, storage)].slice(0, EVENT_LOG_LIMIT);
  writeEventLog(deviceId, next, storage);
  return next;
}

export interface EventLogLine {
  entry: EventLogEntry;
  /** The entry's time in the vessel's zone, or "--:--:--" without a time. */
  time: string;
}

export interface EventLogDay {
  label: string;
  lines: EventLogLine[];
}

const DAY_MS = 86_400_000;

/** The calendar day before an ISO date (YYYY-MM-DD). */
function dayBefore(isoDay: string): string {
  const [y, m, d] = isoDay.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d) - DAY_MS).toISOString().slice(0, 10);
}

/** Consecutive entries grouped by their vessel-time date. */
export function groupEventLogByDay(entries: readonly EventLogEntry[], now: number): EventLogDay[] {
  const zone = getVesselTimeZone();
  const today = formatIsoDate(now, zone);
  const yesterday = dayBefore(today);
  const thisYear = today.slice(0, 4);
  const days: EventLogDay[] = [];
  let lastKey: string | null = null;
  for (const entry of entries) {
    const known = typeof entry.ts === 'number' && Number.isFinite(entry.ts);
    const key = known ? formatIsoDate(entry.ts, zone) : '';
    if (key !== lastKey || days.length === 0) {
      let label: string;
      if (!known) label = 'Date unknown';
      else if (key === today) label = 'Today';
      else if (key === yesterday) label = 'Yesterday';
      else
        label = formatDate(entry.ts, {
          weekday: 'short',
          month: 'short',
          day: 'numeric',
          ...(key.slice(0, 4) !== thisYear ? { year: 'numeric' as const } : {}),
        });
      days.push({ label, lines: [] });
      lastKey = key;
    }
    days[days.length - 1].lines.push({ entry, time: known ? formatTime(entry.ts) : '--:--:--' });
  }
  return days;
}
