import { describe, expect, it } from 'vitest';

import { eventTypeIcon, joinCriticalsWithIssues, mergeEventLogs, recentIssues, vesselLogIds, type DeviceLog, type LoggedEvent } from './events';

const HOUR = 3_600_000;
const now = 100 * HOUR;

describe('vessel events', () => {
  it('lists each device and the watch log, names falling back to ids', () => {
    expect(vesselLogIds('v1', [{ id: 'd1', name: 'Bilge' }, { id: 'd2', name: ' ' }])).toEqual([
      { deviceId: 'd1', deviceName: 'Bilge' },
      { deviceId: 'd2', deviceName: 'd2' },
      { deviceId: 'watch-v1', deviceName: 'Anchor & Away Mode watch' },
    ]);
  });

  it('merges newest first, drops entries without a real time and keeps at most the limit', () => {
    const merged = mergeEventLogs(
      [
        { deviceId: 'a', deviceName: 'A', entries: [{ ts: 3, type: 'info', message: 'a3' }, { ts: NaN, type: 'info', message: 'bad' }] },
        { deviceId: 'b', deviceName: 'B', entries: [{ ts: 5, type: 'danger', message: 'b5' }, { ts: 1, type: 'info', message: 'b1' }] },
      ],
      2,
    );
    expect(merged.map((e) => e.message)).toEqual(['b5', 'a3']);
  });

  // The merge against one plain sort of every entry: logs newest first as written, one out of
  // order, times shared within and across logs, entries without a time, empty logs.
  const fixture = (): DeviceLog[] => {
    let seed = 7;
    const next = () => (seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31);
    const log = (id: string, n: number, order: 'newest' | 'shuffled'): DeviceLog => {
      const entries: LoggedEvent[] = Array.from({ length: n }, (_, k) => ({ ts: 1_000 - k * 3 - (next() % 3), type: 'info', message: `${id}${k}` }));
      if (order === 'shuffled') entries.sort(() => (next() % 2 === 0 ? -1 : 1));
      if (n > 4) entries.splice(2, 0, { ts: NaN, type: 'info', message: `${id}-no-time` });
      return { deviceId: id, deviceName: id.toUpperCase(), entries };
    };
    return [log('a', 120, 'newest'), log('b', 0, 'newest'), log('c', 90, 'shuffled'), log('d', 150, 'newest'), log('e', 1, 'newest')];
  };
  const plainSort = (logs: DeviceLog[], limit: number) =>
    logs
      .flatMap((l) => l.entries.filter((e) => Number.isFinite(e.ts)).map((e) => ({ ...e, deviceId: l.deviceId, deviceName: l.deviceName })))
      .sort((a, b) => b.ts - a.ts)
      .slice(0, limit);

  it.each([0, 1, 7, 200, 361, 1_000])('keeps the newest %i as one sort of every entry would', (limit) => {
    const logs = fixture();
    expect(mergeEventLogs(logs, limit)).toEqual(plainSort(logs, limit));
  });

  it('issues: each device’s newest entry of the last day when it is a warning or worse', () => {
    const events = mergeEventLogs([
      { deviceId: 'a', deviceName: 'A', entries: [{ ts: now - HOUR, type: 'success', message: 'ok now' }, { ts: now - 2 * HOUR, type: 'danger', message: 'was bad' }] },
      { deviceId: 'b', deviceName: 'B', entries: [{ ts: now - 3 * HOUR, type: 'warning', message: 'low' }] },
      { deviceId: 'c', deviceName: 'C', entries: [{ ts: now - 25 * HOUR, type: 'danger', message: 'old' }] },
    ]);
    const issues = recentIssues(events, now);
    expect(issues.map((e) => e.message)).toEqual(['low']);
    const joined = joinCriticalsWithIssues([{ deviceId: 'b', deviceName: 'B', message: 'CRITICAL' }], issues);
    expect(joined).toEqual([{ live: true, deviceId: 'b', deviceName: 'B', type: 'danger', message: 'CRITICAL' }]);
  });

  it('an unknown type shows as info', () => {
    expect(eventTypeIcon('debug')).toBe('ℹ️');
    expect(eventTypeIcon('danger')).toBe('🚨');
  });
});
