// The statistics dialog's rows: the hourly history summed by hour, day, week or month over
// a fixed window before now, labelled in the vessel's time zone. Pure.

import { formatDate, formatIsoDate, formatTime } from '../../core/store/vesselTime';
import type { UsageHistory } from './usageHistory';

export type StatsTab = 'hourly' | 'daily' | 'weekly' | 'monthly';
export const STATS_TABS: readonly StatsTab[] = ['hourly', 'daily', 'weekly', 'monthly'];

export interface StatsRow {
  label: string;
  litres: number;
  /** This row's share of the largest row, 0 to 1. */
  fraction: number;
}

const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;

const WINDOW_MS: Record<StatsTab, number> = {
  hourly: 24 * HOUR_MS,
  daily: 168 * HOUR_MS,
  weekly: 720 * HOUR_MS,
  monthly: 365 * DAY_MS,
};

/** The Sunday (YYYY-MM-DD) of the week an ISO day falls in. */
function sundayOf(isoDay: string): string {
  const [y, m, d] = isoDay.split('-').map(Number);
  const t = Date.UTC(y, m - 1, d);
  return new Date(t - new Date(t).getUTCDay() * DAY_MS).toISOString().slice(0, 10);
}

/** Noon UTC of an ISO day: a time that falls on that calendar day in every zone's labels. */
const noonOf = (isoDay: string): number => Date.parse(`${isoDay}T12:00:00Z`);

function bucketOf(tab: StatsTab, ms: number): { key: string; label: () => string } {
  switch (tab) {
    case 'hourly':
      return { key: String(ms), label: () => formatTime(ms, { hour: 'numeric' }) };
    case 'daily': {
      const day = formatIsoDate(ms);
      return { key: day, label: () => formatDate(ms, { weekday: 'short', month: 'short', day: 'numeric' }) };
    }
    case 'weekly': {
      const sunday = sundayOf(formatIsoDate(ms));
      return {
        key: sunday,
        label: () => `Week of ${new Date(noonOf(sunday)).toLocaleDateString(undefined, { month: 'short', day: 'numeric', timeZone: 'UTC' })}`,
      };
    }
    case 'monthly': {
      const month = formatIsoDate(ms).slice(0, 7);
      return { key: month, label: () => formatDate(ms, { month: 'short', year: 'numeric' }) };
    }
  }
}

/** Rows oldest first; hours after `now` and hours before the window are left out. */
export function usageStats(history: UsageHistory, tab: StatsTab, now: number): StatsRow[] {
  const from = now - WINDOW_MS[tab];
  const rows = new Map<string, { label: string; litres: number; first: number }>();
  for (const [k, litres] of Object.entries(history)) {
    const ms = Date.parse(k);
    if (!Number.isFinite(ms) || !Number.isFinite(litres) || ms <= from || ms > now) continue;
    const b = bucketOf(tab, ms);
    const row = rows.get(b.key);
    if (row) {
      row.litres += litres;
      row.first = Math.min(row.first, ms);
    } else {
      rows.set(b.key, { label: b.label(), litres, first: ms });
    }
  }
  const sorted = [...rows.values()].sort((a, b) => a.first - b.first);
  const max = Math.max(0, ...sorted.map((r) => r.litres));
  return sorted.map((r) => ({ label: r.label, litres: r.litres, fraction: max > 0 ? r.litres / max : 0 }));
}
