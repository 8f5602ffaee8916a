// Times shown in the vessel's own time zone: a crew at home reads the boat's clock, not
// their own. `lt_tz` is the vessel's zone when set, else this device's zone, else UTC.

import { readKey } from '../base/webStorage';

// Every formatter the page makes holds a native ICU object that the JavaScript engine's
// collector does not count. Made afresh for each time shown (as Date's toLocale…String with
// options do), they piled up in the web process between collections, megabytes for each
// alarm the screens drew. So the device's zone is read once and each format is made once.
let deviceZone: string | null | undefined;

export function deviceTimeZone(): string | null {
  if (deviceZone !== undefined) return deviceZone;
  try {
    deviceZone = Intl.DateTimeFormat().resolvedOptions().timeZone || null;
  } catch {
    deviceZone = null;
  }
  return deviceZone;
}

const MAX_FORMATS = 64;
const formats = new Map<string, Intl.DateTimeFormat>();

/**
 * The page's one formatter for `options` in `locale` (the device's unless named), made at
 * first use; throws as the constructor does, for a zone this platform does not know. What
 * the page makes is bounded: past MAX_FORMATS kinds the cache starts afresh.
 */
export function dateTimeFormat(options: Intl.DateTimeFormatOptions, locale?: string): Intl.DateTimeFormat {
  const key = JSON.stringify([locale ?? null, options]);
  let f = formats.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, options);
    if (formats.size >= MAX_FORMATS) formats.clear();
    formats.set(key, f);
  }
  return f;
}

export function getVesselTimeZone(): string {
  return readKey('lt_tz') || deviceTimeZone() || 'UTC';
}

function toDate(instant: Date | number | string): Date {
  return instant instanceof Date ? instant : new Date(instant);
}

// What Date's toLocaleTimeString, toLocaleDateString and toLocaleString show when the
// options name no field of their kind.
type Shown = 'time' | 'date' | 'any';
const DATE_FIELDS = ['weekday', 'year', 'month', 'day'] as const;
const TIME_FIELDS = ['dayPeriod', 'hour', 'minute', 'second', 'fractionalSecondDigits'] as const;

function withDefaults(shown: Shown, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormatOptions {
  const o = options as Record<string, unknown>;
  const named = (fields: readonly string[]) => fields.some((f) => o[f] !== undefined);
  if (o.dateStyle !== undefined || o.timeStyle !== undefined) return options;
  if (shown !== 'time' && named(DATE_FIELDS)) return options;
  if (shown !== 'date' && named(TIME_FIELDS)) return options;
  const date = shown === 'time' ? {} : { year: 'numeric', month: 'numeric', day: 'numeric' };
  const time = shown === 'date' ? {} : { hour: 'numeric', minute: 'numeric', second: 'numeric' };
  return { ...options, ...date, ...time } as Intl.DateTimeFormatOptions;
}

function formatIn(shown: Shown, instant: Date | number | string, options: Intl.DateTimeFormatOptions): string {
  const d = toDate(instant);
  if (Number.isNaN(d.getTime())) return 'Invalid Date';
  const full = withDefaults(shown, options);
  try {
    return dateTimeFormat({ ...full, timeZone: getVesselTimeZone() }).format(d);
  } catch {
    // A zone this platform does not know (a stored name from a newer database): show the
    // device's own time rather than nothing.
    return dateTimeFormat(full).format(d);
  }
}

export const formatTime = (instant: Date | number | string, options: Intl.DateTimeFormatOptions = {}): string =>
  formatIn('time', instant, options);
export const formatDate = (instant: Date | number | string, options: Intl.DateTimeFormatOptions = {}): string =>
  formatIn('date', instant, options);
export const formatDateTime = (instant: Date | number | string, options: Intl.DateTimeFormatOptions = {}): string =>
  formatIn('any', instant, options);

interface WallClock {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
}

const formatters = new Map<string, Intl.DateTimeFormat>();

/** The wall clock in `zone` at instant `ms`, to the minute. Throws for an unknown zone. */
function wallClock(ms: number, zone: string): WallClock {
  let f = formatters.get(zone);
  if (!f) {
    f = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      hourCycle: 'h23',
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
    });
    formatters.set(zone, f);
  }
  const parts: Record<string, number> = {};
  for (const p of f.formatToParts(new Date(ms))) if (p.type !== 'literal') parts[p.type] = Number(p.value);
  return { year: parts.year, month: parts.month, day: parts.day, hour: parts.hour % 24, minute: parts.minute };
}

/** Epoch ms of a wall time read as UTC; years below 100 stay as written (Date.UTC would add 1900). */
function utc(year: number, month: number, day: number, hour: number, minute: number): number {
  const d = new Date(0);
  d.setUTCFullYear(year, month - 1, day);
  d.setUTCHours(hour, minute, 0, 0);
  return d.getTime();
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');
const isoDay = (w: WallClock) => `${pad(w.year, 4)}-${pad(w.month)}-${pad(w.day)}`;

function wallClockOrUtc(ms: number, zone: string): WallClock {
  try {
    return wallClock(ms, zone);
  } catch {
    return wallClock(ms, 'UTC');
  }
}

/** YYYY-MM-DD of the instant's calendar day in the vessel zone. */
export function formatIsoDate(instant: Date | number | string, zone: string = getVesselTimeZone()): string {
  return isoDay(wallClockOrUtc(toDate(instant).getTime(), zone));
}

/** The instant as a date-time input shows it: YYYY-MM-DDTHH:MM in `zone`. */
export function toZonedInputValue(instant: Date | number | string, zone: string = getVesselTimeZone()): string {
  const w = wallClockOrUtc(toDate(instant).getTime(), zone);
  return `${isoDay(w)}T${pad(w.hour)}:${pad(w.minute)}`;
}

const INPUT_PATTERN = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/;
const MINUTE_MS = 60_000;

/**
 * The instant a date-time input's wall time means in `zone`, or null for text that is not
 * one. A wall time inside a daylight-saving gap still answers an instant (the clock
 * reading of the offset before the change), so a user's typed time is never refused.
 */
export function parseZonedInputValue(text: string, zone: string = getVesselTimeZone()): number | null {
  const m = INPUT_PATTERN.exec(text);
  if (!m) return null;
  const [year, month, day, hour, minute] = m.slice(1).map(Number);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return null;
  const guess = utc(year, month, day, hour, minute);
  const check = new Date(guess);
  if (check.getUTCMonth() !== month - 1 || check.getUTCDate() !== day) return null;
  const offset = (x: number): number => {
    const w = wallClockOrUtc(x, zone);
    return utc(w.year, w.month, w.day, w.hour, w.minute) - Math.floor(x / MINUTE_MS) * MINUTE_MS;
  };
  return guess - offset(guess - offset(guess));
}

/** Milliseconds as M:SS, rounded up to whole seconds; 0:00 for zero, negative or invalid. */
export function formatMinSec(ms: number): string {
  if (!Number.isFinite(ms) || ms <= 0) return '0:00';
  const total = Math.ceil(ms / 1000);
  return `${Math.floor(total / 60)}:${pad(total % 60)}`;
}

/**
 * An age in words (ms): whole minutes ("3 min"), hours from 60 minutes ("5 h") and days from
 * `daysFromHours` hours (48; "2 d"), each rounded from the whole seconds. A negative or
 * unreadable age reads as 0 min. Every "… ago" and "for …" the page shows is built on it.
 */
export function formatAge(ms: number, daysFromHours = 48): string {
  const seconds = Number.isFinite(ms) ? Math.max(0, Math.floor(ms / 1000)) : 0;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} min`;
  const hours = Math.round(minutes / 60);
  if (hours < daysFromHours) return `${hours} h`;
  return `${Math.round(hours / 24)} d`;
}

/**
 * How long ago `ts` was at `now` (both epoch ms): "just now" under 45 s, then the age
 * ("3 min ago", "5 h ago", "2 d ago"). A time in the future (a clock running ahead) reads
 * as "just now".
 */
export function formatTimeAgo(ts: number, now: number): string {
  const diff = now - ts;
  return Number.isFinite(diff) && diff >= 45_000 ? `${formatAge(diff)} ago` : 'just now';
}
