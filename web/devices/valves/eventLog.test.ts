import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { appendEventLog, groupEventLogByDay, readEventLog, type EventLogEntry } from './eventLog';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_tz', 'Europe/Lisbon');
});
afterEach(() => setWebStorage(null));

describe('appendEventLog', () => {
  it('prepends and keeps the newest 50: the 51st entry drops the oldest', () => {
    for (let i = 1; i <= 51; i++) appendEventLog('dev1', { ts: i, type: 'info', message: `m${i}` });
    const list = readEventLog('dev1');
    expect(list).toHaveLength(50);
    expect(list[0].message).toBe('m51');
    expect(list[49].message).toBe('m2');
  });

  it('a list that cannot be read starts afresh', () => {
    storage.setItem('lt_event_log_dev2', '{not json');
    expect(appendEventLog('dev2', { ts: 5, type: 'danger', message: 'x' })).toEqual([{ ts: 5, type: 'danger', message: 'x' }]);
  });
});

describe('groupEventLogByDay', () => {
  // 2026-03-10 12:00 in Lisbon (UTC+0 in March).
  const now = Date.UTC(2026, 2, 10, 12, 0, 0);
  const e = (ts: number, message = 'm'): EventLogEntry => ({ ts, type: 'info', message });

  it('groups consecutive entries by the vessel-time date with the fixed labels', () => {
    const entries = [
      e(Date.UTC(2026, 2, 10, 9, 0)),
      e(Date.UTC(2026, 2, 10, 0, 30)),
      e(Date.UTC(2026, 2, 9, 23, 59)),
      e(Date.UTC(2026, 2, 7, 8, 0)),
      e(NaN),
      e(Date.UTC(2025, 11, 31, 10, 0)),
    ];
    const days = groupEventLogByDay(entries, now);
    expect(days.map((d) => [d.label, d.lines.length])).toEqual([
      ['Today', 2],
      ['Yesterday', 1],
      [new Date(Date.UTC(2026, 2, 7, 8)).toLocaleDateString(undefined, { weekday: 'short', month: 'short', day: 'numeric', timeZone: 'Europe/Lisbon' }), 1],
      ['Date unknown', 1],
      [
        new Date(Date.UTC(2025, 11, 31, 10)).toLocaleDateString(undefined, {
          weekday: 'short',
          month: 'short',
          day: 'numeric',
          year: 'numeric',
          timeZone: 'Europe/Lisbon',
        }),
        1,
      ],
    ]);
    expect(days[3].lines[0].time).toBe('--:--:--');
  });

  it('uses the vessel zone, not the device zone, for the day', () => {
    storage.setItem('lt_tz', 'Pacific/Auckland'); // UTC+13 in March
    const days = groupEventLogByDay([e(Date.UTC(2026, 2, 9, 12, 0))], now);
    expect(days[0].label).toBe('Yesterday');
  });
});
