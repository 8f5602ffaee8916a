import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, setWebStorage } from '../base/webStorage';
import {
  formatIsoDate,
  formatMinSec,
  formatAge,
  formatTimeAgo,
  formatTime,
  formatDate,
  formatDateTime,
  getVesselTimeZone,
  parseZonedInputValue,
  toZonedInputValue,
} from './vesselTime';

const iso = (ms: number | null) => (ms === null ? null : new Date(ms).toISOString());

describe('parseZonedInputValue', () => {
  it.each([
    // Ordinary wall times in three zones.
    { text: '2024-07-01T12:00', zone: 'UTC', want: '2024-07-01T12:00:00.000Z' },
    { text: '2024-07-01T12:00', zone: 'Asia/Kolkata', want: '2024-07-01T06:30:00.000Z' },
    { text: '2024-01-15T08:05', zone: 'America/New_York', want: '2024-01-15T13:05:00.000Z' },
    { text: '2024-02-29T10:00', zone: 'UTC', want: '2024-02-29T10:00:00.000Z' },
    // Spring-forward gaps: the wall time does not exist, an instant is still answered
    // (New York 02:00→03:00 on 10 March 2024; London 01:00→02:00 on 31 March 2024).
    { text: '2024-03-10T02:30', zone: 'America/New_York', want: '2024-03-10T06:30:00.000Z' },
    { text: '2024-03-31T01:30', zone: 'Europe/London', want: '2024-03-31T01:30:00.000Z' },
    // Just either side of the New York gap.
    { text: '2024-03-10T01:59', zone: 'America/New_York', want: '2024-03-10T06:59:00.000Z' },
    { text: '2024-03-10T03:00', zone: 'America/New_York', want: '2024-03-10T07:00:00.000Z' },
    // A half-hour daylight-saving shift (Lord Howe Island, 02:00→02:30).
    { text: '2024-10-06T02:45', zone: 'Australia/Lord_Howe', want: '2024-10-05T15:45:00.000Z' },
  ])('$text in $zone', ({ text, zone, want }) => {
    expect(iso(parseZonedInputValue(text, zone))).toBe(want);
  });

  it.each([
    '2024-02-30T10:00',
    '2023-02-29T10:00',
    '2024-04-31T10:00',
    '2024-13-01T10:00',
    '2024-00-10T10:00',
    '2024-01-00T10:00',
    '2024-01-01T24:00',
    '2024-01-01T10:60',
    '2024-1-01T10:00',
    '2024-01-01 10:00',
    '2024-01-01T10:00:00',
    ' 2024-01-01T10:00',
    '',
  ])('refuses %j', (text) => {
    expect(parseZonedInputValue(text, 'UTC')).toBeNull();
  });

  it.each([
    { zone: 'America/New_York', ms: Date.UTC(2024, 10, 3, 5, 30) }, // first 01:30 of the repeated hour
    { zone: 'Europe/Berlin', ms: Date.UTC(2024, 5, 30, 22, 15) },
    { zone: 'Pacific/Auckland', ms: Date.UTC(2024, 3, 6, 12, 0) },
  ])('round-trips a wall time that exists in $zone', ({ zone, ms }) => {
    expect(parseZonedInputValue(toZonedInputValue(ms, zone), zone)).toBe(ms);
  });
});

describe('vessel-zone formatting', () => {
  beforeEach(() => setWebStorage(new MemoryStorage()));

  it('uses lt_tz for the calendar day and the input value', () => {
    const ms = Date.UTC(2024, 0, 1, 3, 0); // 22:00 on 31 December in New York
    storeZone('America/New_York');
    expect(getVesselTimeZone()).toBe('America/New_York');
    expect(formatIsoDate(ms)).toBe('2023-12-31');
    expect(toZonedInputValue(ms)).toBe('2023-12-31T22:00');
    storeZone('Asia/Tokyo');
    expect(formatIsoDate(ms)).toBe('2024-01-01');
    expect(toZonedInputValue(ms)).toBe('2024-01-01T12:00');
  });

  it('formats without the zone when the stored zone is refused', () => {
    storeZone('Mars/Olympus_Mons');
    const ms = Date.UTC(2024, 0, 1, 3, 0);
    expect(formatTime(ms, { hour: '2-digit', minute: '2-digit' })).toBe(
      new Date(ms).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' }),
    );
  });

  const ZONED = Date.UTC(2024, 6, 4, 21, 5, 9);
  it.each([
    { what: 'time', options: {} },
    { what: 'time', options: { hour: '2-digit', minute: '2-digit' } },
    { what: 'time', options: { month: 'short' } },
    { what: 'date', options: {} },
    { what: 'date', options: { month: 'short', day: 'numeric' } },
    { what: 'date', options: { hour: 'numeric' } },
    { what: 'date-time', options: {} },
    { what: 'date-time', options: { weekday: 'short' } },
    { what: 'date-time', options: { minute: '2-digit' } },
    { what: 'date-time', options: { dateStyle: 'medium' } },
  ] as { what: 'time' | 'date' | 'date-time'; options: Intl.DateTimeFormatOptions }[])(
    'the $what with $options reads as the platform shows it in the vessel zone',
    ({ what, options }) => {
      storeZone('Asia/Tokyo');
      const d = new Date(ZONED);
      const zoned = { ...options, timeZone: 'Asia/Tokyo' };
      const [ours, platform] =
        what === 'time'
          ? [formatTime(ZONED, options), d.toLocaleTimeString(undefined, zoned)]
          : what === 'date'
            ? [formatDate(ZONED, options), d.toLocaleDateString(undefined, zoned)]
            : [formatDateTime(ZONED, options), d.toLocaleString(undefined, zoned)];
      expect(ours).toBe(platform);
    },
  );

  it('reads an unreadable instant as the platform does', () => {
    expect(formatDateTime('not a time')).toBe(new Date('not a time').toLocaleString());
  });

  describe('formatters', () => {
    afterEach(() => vi.restoreAllMocks());
    // Date's toLocale…String methods make a formatter inside each call.
    it.each([{ zone: 'Europe/Oslo' }, { zone: null }])('are made once per kind, not for each time shown (stored zone $zone)', ({ zone }) => {
      if (zone) storeZone(zone);
      formatTime(ZONED, { hour: '2-digit', minute: '2-digit' });
      formatDateTime(ZONED);
      formatDate(ZONED);
      const made = [
        vi.spyOn(Intl, 'DateTimeFormat'),
        vi.spyOn(Date.prototype, 'toLocaleString'),
        vi.spyOn(Date.prototype, 'toLocaleTimeString'),
        vi.spyOn(Date.prototype, 'toLocaleDateString'),
      ];
      for (let i = 0; i < 100; i++) {
        formatTime(ZONED + i * 60_000, { hour: '2-digit', minute: '2-digit' });
        formatDateTime(ZONED + i * 60_000);
        formatDate(ZONED + i * 86_400_000);
        getVesselTimeZone();
      }
      for (const m of made) expect(m).not.toHaveBeenCalled();
    });
  });

  function storeZone(zone: string) {
    const s = new MemoryStorage();
    s.setItem('lt_tz', zone);
    setWebStorage(s);
  }
});

describe('formatMinSec', () => {
  it.each([
    { ms: 61001, want: '1:02' },
    { ms: 60000, want: '1:00' },
    { ms: 1, want: '0:01' },
    { ms: 599_500, want: '10:00' },
    { ms: 0, want: '0:00' },
    { ms: -5000, want: '0:00' },
    { ms: Number.NaN, want: '0:00' },
    { ms: Number.POSITIVE_INFINITY, want: '0:00' },
  ])('$ms ms → $want', ({ ms, want }) => {
    expect(formatMinSec(ms)).toBe(want);
  });
});

describe('formatTimeAgo', () => {
  const NOW = 1_700_000_000_000;
  it.each([
    { ago: -5_000, want: 'just now' },
    { ago: 44_999, want: 'just now' },
    { ago: 45_000, want: '1 min ago' },
    { ago: 89_000, want: '1 min ago' },
    { ago: 90_000, want: '2 min ago' },
    { ago: 59 * 60_000 + 29_000, want: '59 min ago' },
    // 59.5 minutes round to 60, which is shown as an hour.
    { ago: 59 * 60_000 + 30_000, want: '1 h ago' },
    { ago: 47 * 3_600_000, want: '47 h ago' },
    { ago: 47 * 3_600_000 + 30 * 60_000, want: '2 d ago' },
    { ago: 10 * 86_400_000, want: '10 d ago' },
  ])('$ago ms ago → $want', ({ ago, want }) => expect(formatTimeAgo(NOW - ago, NOW)).toBe(want));
});

describe('formatAge', () => {
  it.each([
    { ms: -1, days: 48, want: '0 min' },
    { ms: Number.NaN, days: 48, want: '0 min' },
    { ms: 29_999, days: 48, want: '0 min' },
    { ms: 59 * 60_000, days: 48, want: '59 min' },
    { ms: 47 * 3_600_000, days: 48, want: '47 h' },
    { ms: 60 * 3_600_000, days: 48, want: '3 d' },
    // A heartbeat's age stays in hours however old it is.
    { ms: 60 * 3_600_000, days: Number.POSITIVE_INFINITY, want: '60 h' },
  ])('$ms ms (days from $days h) → $want', ({ ms, days, want }) => expect(formatAge(ms, days)).toBe(want));
});
