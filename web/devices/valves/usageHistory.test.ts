import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../../core/base/webStorage';
import {
  addUsage,
  hourKey,
  litresAdded,
  loadUsageHistory,
  mergeEvents,
  mergeUsage,
  readHistoryDoc,
  rollupBodies,
  rollupMonths,
} from './usageHistory';
import { usageStats } from './usageStats';

describe('the stored history', () => {
  it('a history without the litres flag holding 2500 for an hour reads 2.5 L, written back once', () => {
    const s = new MemoryStorage();
    s.setItem('lt_usage_history_LT1', JSON.stringify({ '2026-03-10T09:00:00.000Z': 2500 }));
    expect(loadUsageHistory('LT1', s)).toEqual({ '2026-03-10T09:00:00.000Z': 2.5 });
    expect(s.getItem('lt_usage_scale_l_LT1')).toBe('1');
    expect(loadUsageHistory('LT1', s)).toEqual({ '2026-03-10T09:00:00.000Z': 2.5 });
  });

  it('adds a reading to the bucket of its local hour', () => {
    const at = new Date(2026, 2, 10, 9, 41, 7).getTime();
    const key = hourKey(at);
    expect(new Date(key).getMinutes()).toBe(0);
    expect(addUsage(addUsage({}, at, 1.5), at + 60_000, 2)).toEqual({ [key]: 3.5 });
  });

  it.each([
    { previous: null, reading: 12, want: 0 },
    { previous: 10, reading: 12.5, want: 2.5 },
    { previous: 40, reading: 3, want: 3 },
    { previous: 5, reading: 0, want: 0 },
  ])('from $previous to $reading adds $want L', ({ previous, reading, want }) => {
    expect(litresAdded(previous, reading)).toBe(want);
  });

  it('merges the cloud copy by the larger value per hour', () => {
    expect(mergeUsage({ a: 2, b: 5 }, { a: 3, b: 1, c: 4 })).toEqual({ a: 3, b: 5, c: 4 });
  });
});

describe('the cloud month documents', () => {
  it('reads litres, or the older millilitres, and the events', () => {
    expect(readHistoryDoc({ usage: { h: 1500 }, events: { '100': { type: 'warning', message: 'w' }, bad: {} } })).toEqual({
      usage: { h: 1.5 },
      events: [{ ts: 100, type: 'warning', message: 'w' }],
    });
    expect(readHistoryDoc({ usageL: { h: 2 }, usage: { h: 9000 } }).usage).toEqual({ h: 2 });
  });

  it('adds events not yet in the log, newest first', () => {
    const log = [{ ts: 300, type: 'info' as const, message: 'c' }, { ts: 100, type: 'info' as const, message: 'a' }];
    const merged = mergeEvents(log, [{ ts: 100, type: 'info', message: 'a' }, { ts: 200, type: 'success', message: 'b' }]);
    expect(merged.map((e) => e.message)).toEqual(['c', 'b', 'a']);
  });

  it('rolls up the previous and the current UTC month, one body each', () => {
    const now = Date.UTC(2026, 0, 15, 12);
    expect(rollupMonths(now)).toEqual(['2025-12', '2026-01']);
    const bodies = rollupBodies(
      'v1',
      'LT1',
      { '2025-11-30T10:00:00.000Z': 9, '2025-12-31T23:00:00.000Z': 1, '2026-01-15T11:00:00.000Z': 2 },
      [{ ts: Date.UTC(2026, 0, 15, 11), type: 'info', message: 'now' }, { ts: Date.UTC(2025, 10, 1), type: 'info', message: 'old' }],
      now,
    );
    expect(bodies).toEqual([
      { vid: 'v1', deviceId: 'LT1', month: '2025-12', usageL: { '2025-12-31T23:00:00.000Z': 1 }, events: {} },
      {
        vid: 'v1',
        deviceId: 'LT1',
        month: '2026-01',
        usageL: { '2026-01-15T11:00:00.000Z': 2 },
        events: { [String(Date.UTC(2026, 0, 15, 11))]: { type: 'info', message: 'now' } },
      },
    ]);
  });
});

describe('the statistics tabs', () => {
  const now = Date.UTC(2026, 2, 11, 12, 30);
  const h = (hoursAgo: number) => new Date(Date.UTC(2026, 2, 11, 12) - hoursAgo * 3_600_000).toISOString();
  const history = { [h(0)]: 1, [h(2)]: 3, [h(30)]: 4, [h(200)]: 10, [h(1000)]: 20 };

  it.each([
    { tab: 'hourly', rows: 2, total: 4 },
    { tab: 'daily', rows: 2, total: 8 },
    { tab: 'monthly', rows: 2, total: 38 },
  ] as const)('$tab sums the hours of its window', ({ tab, rows, total }) => {
    const r = usageStats(history, tab, now);
    expect(r).toHaveLength(rows);
    expect(r.reduce((a, b) => a + b.litres, 0)).toBe(total);
    expect(Math.max(...r.map((x) => x.fraction))).toBe(1);
  });

  it('weekly labels by the week’s Sunday', () => {
    const rows = usageStats({ [h(0)]: 1 }, 'weekly', now);
    expect(rows).toHaveLength(1);
    expect(rows[0].label).toBe(`Week of ${new Date(Date.UTC(2026, 2, 8, 12)).toLocaleDateString(undefined, { month: 'short', day: 'numeric', timeZone: 'UTC' })}`);
  });

  it('with no history in the last 24 h the hourly tab has no row', () => {
    expect(usageStats({ [h(30)]: 4 }, 'hourly', now)).toEqual([]);
  });
});
