// When a vessel's alerts go out beyond who gets them: the offline-alert thresholds, the
// shortest internet outage that counts, and a snooze of non-critical alerts. The values are
// vessel keys (minutes or a time as text); the cloud applies them when it sends alerts.

import { clampOfflineMins, type OfflineKind, OFFLINE_MIN_MINS } from '../alarm/offline';

export interface MinuteChoice {
  mins: number;
  label: string;
}

export const OFFLINE_CHOICES: readonly MinuteChoice[] = Object.freeze([
  { mins: 10, label: '10 minutes' },
  { mins: 30, label: '30 minutes' },
  { mins: 60, label: '1 hour' },
  { mins: 120, label: '2 hours' },
  { mins: 360, label: '6 hours (default)' },
  { mins: 720, label: '12 hours' },
  { mins: 1440, label: '24 hours' },
]);

export const OUTAGE_CHOICES: readonly MinuteChoice[] = Object.freeze([
  { mins: 1, label: '1 minute' },
  { mins: 5, label: '5 minutes' },
  { mins: 10, label: '10 minutes (default)' },
  { mins: 30, label: '30 minutes' },
  { mins: 60, label: '1 hour' },
]);

export const OUTAGE_MIN_KEY = 'sh_outage_min_mins';
export const ALERTS_SNOOZED_UNTIL_KEY = 'sh_alerts_snoozed_until';
export const OUTAGE_DEFAULT_MINS = 10;
export const OUTAGE_MAX_MINS = 1440;

/** The choices, plus the current value as "{n} minutes" when it is none of them. */
function withCurrent(choices: readonly MinuteChoice[], current: number): MinuteChoice[] {
  const out = [...choices];
  if (!out.some((c) => c.mins === current)) out.push({ mins: current, label: `${current} minutes` });
  return out;
}

/** A selector's choices: those not below the kind's lower bound, and the current value. */
export function offlineChoices(kind: OfflineKind, stored: unknown): { value: number; choices: MinuteChoice[] } {
  const value = clampOfflineMins(stored, kind);
  return { value, choices: withCurrent(OFFLINE_CHOICES.filter((c) => c.mins >= OFFLINE_MIN_MINS[kind]), value) };
}

/** Not a positive number → 10; else rounded into 1 to 1440. */
export function clampOutageMins(stored: unknown): number {
  const n = typeof stored === 'number' ? stored : typeof stored === 'string' && stored.trim() !== '' ? Number(stored) : NaN;
  if (!Number.isFinite(n) || n <= 0) return OUTAGE_DEFAULT_MINS;
  return Math.min(OUTAGE_MAX_MINS, Math.max(1, Math.round(n)));
}

export function outageChoices(stored: unknown): { value: number; choices: MinuteChoice[] } {
  const value = clampOutageMins(stored);
  return { value, choices: withCurrent(OUTAGE_CHOICES, value) };
}

/** The snooze end in ms, or null when not snoozed (a value not in the future is none). */
export function snoozedUntil(stored: unknown, now: number): number | null {
  const n = typeof stored === 'string' && stored.trim() !== '' ? Number(stored) : typeof stored === 'number' ? stored : NaN;
  return Number.isFinite(n) && n > now ? n : null;
}

export const SNOOZE_HOURS: readonly number[] = Object.freeze([1, 8, 24]);

export const snoozeValue = (now: number, hours: number): string => String(now + hours * 3_600_000);
