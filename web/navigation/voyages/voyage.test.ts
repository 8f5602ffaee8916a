import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { onWindowEvent } from '../../core/base/windowEvents';
import { formatElapsed, formatVoyageDistance, formatVoyageSpeed, isVoyageId, newVoyageId, packFixes, unpackFixes, voyageStats, type VoyageFix } from './voyage';
import { appendTripTrack, clearUnderway, currentTrip, runningTripView, formatCourse, lastLegSpeed, readTripTrack, readUnderway, tripCourse, writeUnderway, UNDERWAY_TRACK_KEY } from './trip';
import { chunkCountOf, freshVoyageState, parseActiveVoyage, recordedFixCount, stepVoyage, writeActiveVoyage, type VoyageTrackerState } from './voyageState';

// One minute of latitude is 1,852 m.
const north = (ts: number, metres: number): VoyageFix => ({ ts, lat: 50 + metres / 1852 / 60, lon: -4 });

describe('the voyage arithmetic', () => {
  it('unpacks whole valid triples only', () => {
    expect(unpackFixes([1, 91, 0, 2, 45, 10])).toEqual([{ ts: 2, lat: 45, lon: 10 }]);
    expect(unpackFixes([1, 2, 3, 4, 5])).toEqual([{ ts: 1, lat: 2, lon: 3 }]);
    expect(unpackFixes(['7', '1.5', '-181', 8, 'x', 0, 9, '-90', '180'])).toEqual([{ ts: 9, lat: -90, lon: 180 }]);
    expect(unpackFixes({ fixes: [1, 2, 3] })).toEqual([]);
    const fixes = [north(1000, 0), north(7000, 30)];
    expect(unpackFixes(packFixes(fixes))).toEqual(fixes);
  });

  it('draws ids that carry the start time and sort by it', () => {
    const id = newVoyageId(1234);
    expect(id).toMatch(/^0000000001234_[a-z0-9]{6}$/);
    expect(isVoyageId(id)).toBe(true);
    expect(newVoyageId(1_800_000_000_000.7, () => 'abc123')).toBe('1800000000000_abc123');
    expect(newVoyageId(999) < newVoyageId(1000)).toBe(true);
    for (const bad of ['1234_abcdef', '0000000001234_ABCDEF', '0000000001234_abcde', '0000000001234-abcdef', 42, null]) expect(isVoyageId(bad)).toBe(false);
  });

  it.each([
    { name: 'no fix', fixes: [], want: { fixCount: 0, distanceM: 0, maxSpeedMps: 0, durationMs: 0 } },
    { name: 'one fix', fixes: [north(0, 0)], want: { fixCount: 1, distanceM: 0, maxSpeedMps: 0, durationMs: 0 } },
    // 100 m in 10 s, then 100 m in 2 s: the short leg adds distance, not speed.
    { name: 'a short leg', fixes: [north(0, 0), north(10_000, 100), north(12_000, 200)], want: { fixCount: 3, distanceM: 200, maxSpeedMps: 10, durationMs: 12_000 } },
    { name: 'only short legs', fixes: [north(0, 0), north(4_999, 50)], want: { fixCount: 2, distanceM: 50, maxSpeedMps: 0, durationMs: 4_999 } },
    { name: 'a leg of exactly 5 s', fixes: [north(0, 0), north(5_000, 50)], want: { fixCount: 2, distanceM: 50, maxSpeedMps: 10, durationMs: 5_000 } },
  ])('statistics: $name', ({ fixes, want }) => {
    const s = voyageStats(fixes);
    expect(s.fixCount).toBe(want.fixCount);
    expect(s.distanceM).toBeCloseTo(want.distanceM, 0);
    expect(s.maxSpeedMps).toBeCloseTo(want.maxSpeedMps, 1);
    expect(s.durationMs).toBe(want.durationMs);
    expect(s.avgSpeedMps).toBeCloseTo(want.durationMs > 0 ? want.distanceM / (want.durationMs / 1000) : 0, 1);
  });

  it('the average is 0 when no time passed', () => {
    expect(voyageStats([north(5, 0), north(5, 100)]).avgSpeedMps).toBe(0);
  });

  it.each([
    [0, '0 s'],
    [59_999, '59 s'],
    [60_000, '1 m'],
    [3_599_000, '59 m'],
    [3_600_000, '1 h 0 m'],
    [23 * 3_600_000 + 59 * 60_000 + 59_000, '23 h 59 m'],
    [86_400_000, '1 d 0 h'],
    [3 * 86_400_000 + 5 * 3_600_000 + 40 * 60_000, '3 d 5 h'],
    [-5_000, '0 s'],
  ])('formatElapsed(%d) = %s', (ms, want) => expect(formatElapsed(ms)).toBe(want));

  it.each([
    [1609.344, 'imperial', '1.0 mi', 1609.344 / 3600, '1.0 mph'],
    [2500, 'metric', '2.5 km', 10, '36.0 km/h'],
    [2500, 'nautical', '2.5 km', 0, '0.0 km/h'],
  ])('%d m in %s', (m, unit, distance, mps, speed) => {
    expect(formatVoyageDistance(m, unit)).toBe(distance);
    expect(formatVoyageSpeed(mps, unit)).toBe(speed);
  });

  it('the unit follows lt_unit, imperial when unset', () => {
    const storage = new MemoryStorage();
    setWebStorage(storage);
    try {
      expect(formatVoyageDistance(1609.344)).toBe('1.0 mi');
      storage.setItem('lt_unit', 'metric');
      expect(formatVoyageDistance(1000)).toBe('1.0 km');
    } finally {
      setWebStorage(null);
    }
  });
});

describe('speed and course over the trip track', () => {
  it.each([
    { name: 'an empty track', track: [], speed: null, course: null },
    { name: 'points under 5 s apart', track: [north(0, 0), north(4_000, 40)], speed: null, course: null },
    // The last two points are 3 s apart: the pair reaches back to the point 9 s before the last.
    { name: 'the newest point at least 5 s back', track: [north(0, 0), north(6_000, 60), north(9_000, 90)], speed: 10, course: 0 },
    { name: 'a pair under 5 m apart', track: [north(0, 0), north(10_000, 4)], speed: 0.4, course: null },
  ])('$name', ({ track, speed, course }) => {
    const s = lastLegSpeed(track);
    if (speed === null) expect(s).toBeNull();
    else expect(s).toBeCloseTo(speed, 1);
    const c = tripCourse(track);
    if (course === null) expect(c).toBeNull();
    else expect(c).toBeCloseTo(course, 3);
  });

  it('the course is the initial great-circle bearing, 0..360', () => {
    const west = tripCourse([{ ts: 0, lat: 50, lon: -4 }, { ts: 60_000, lat: 50, lon: -4.01 }]);
    expect(west).toBeGreaterThan(269);
    expect(west).toBeLessThan(271);
    const southEast = tripCourse([{ ts: 0, lat: 50, lon: -4 }, { ts: 60_000, lat: 49.99, lon: -3.985 }]);
    expect(southEast).toBeGreaterThan(90);
    expect(southEast).toBeLessThan(180);
  });

  it.each([
    [359.6, '000°'],
    [7, '007°'],
    [45.4, '045°'],
    [180, '180°'],
    [-1, '359°'],
  ])('formatCourse(%d) = %s', (d, want) => expect(formatCourse(d)).toBe(want));
});

describe('the trip records', () => {
  let storage: MemoryStorage;
  let updates = 0;
  let off: () => void;
  beforeEach(() => {
    storage = new MemoryStorage();
    setWebStorage(storage);
    updates = 0;
    off = onWindowEvent('trip_updated', () => updates++);
  });
  afterEach(() => {
    off();
    setWebStorage(null);
  });

  const trip = { vid: 'v_a', startedAt: 100_000, name: 'Out', voyageId: null };

  it('reads only a record with a vessel and a start; writes and clears announce', () => {
    storage.setItem('lt_underway', JSON.stringify({ vid: 'v_a', startedAt: 'soon' }));
    expect(readUnderway()).toBeNull();
    storage.setItem('lt_underway', '{');
    expect(readUnderway()).toBeNull();
    writeUnderway(trip);
    expect(readUnderway()).toEqual(trip);
    expect(currentTrip()).toEqual({ ...trip, underway: true });
    appendTripTrack(trip, north(100_000, 0));
    clearUnderway();
    expect(readUnderway()).toBeNull();
    expect(storage.getItem(UNDERWAY_TRACK_KEY)).toBeNull();
    expect(updates).toBe(3);
  });

  it('without a trip the active voyage stands in for one', () => {
    expect(currentTrip()).toBeNull();
    writeActiveVoyage(freshVoyageState('0000000100000_abcdef', 'v_b', 'Card voyage', 100_000));
    expect(currentTrip()).toEqual({ vid: 'v_b', startedAt: 100_000, name: 'Card voyage', voyageId: '0000000100000_abcdef', underway: false });
  });

  it('the banner shows the trip with the speed of its last leg', () => {
    expect(runningTripView(String)).toBeNull();
    writeUnderway(trip);
    expect(runningTripView(String)).toEqual({ kind: 'underway', name: 'Out', startedAt: 100_000, speed: null });
    appendTripTrack(trip, north(100_000, 0));
    appendTripTrack(trip, north(110_000, 100));
    expect(runningTripView((mps) => `${mps.toFixed(1)} m/s`)?.speed).toBe('10.0 m/s');
  });

  it('adds later points only, from at most 60 s before the start, keeping the newest 5,000', () => {
    expect(appendTripTrack(trip, north(100_000 - 60_001, 0))).toBe(false);
    expect(appendTripTrack(trip, north(100_000 - 60_000, 0))).toBe(true);
    expect(appendTripTrack(trip, north(100_000 - 60_000, 5))).toBe(false);
    expect(appendTripTrack(trip, north(100_000, 5))).toBe(true);
    expect(readTripTrack(trip).map((p) => p.ts)).toEqual([40_000, 100_000]);
    expect(updates).toBe(2);
    // Another trip's track reads as empty and is replaced by the new trip's first point.
    const next = { ...trip, startedAt: 500_000 };
    expect(readTripTrack(next)).toEqual([]);
    const pts = Array.from({ length: 5_000 }, (_, i) => [500_000 + i, 50, -4]);
    storage.setItem(UNDERWAY_TRACK_KEY, JSON.stringify({ startedAt: 500_000, pts: [...pts, ['x', 1, 2], [1, 2]] }));
    expect(readTripTrack(next)).toHaveLength(5_000);
    expect(appendTripTrack(next, north(600_000, 0))).toBe(true);
    const kept = readTripTrack(next);
    expect(kept).toHaveLength(5_000);
    expect(kept[0].ts).toBe(500_001);
    expect(kept[4_999].ts).toBe(600_000);
  });
});

describe('the voyage step', () => {
  const start = (): VoyageTrackerState => freshVoyageState('0000000000000_abcdef', 'v_a', '', 0);
  const fixAt = (ts: number) => north(ts, ts / 100);

  it('sends the first fix at once, drops fixes under 3 s apart and writes the open chunk each minute', () => {
    const T = 100_000;
    const a = stepVoyage(start(), fixAt(T + 1_000), T + 1_000)!;
    expect(a.writes).toEqual([{ n: 0, fixes: [fixAt(T + 1_000)] }]);
    expect(a.state.dirty).toBe(false);
    expect(stepVoyage(a.state, fixAt(T + 3_000), T + 3_000)).toBeNull();
    expect(stepVoyage(a.state, fixAt(T + 500), T + 3_000)).toBeNull();
    const b = stepVoyage(a.state, fixAt(T + 4_000), T + 4_000)!;
    expect(b.writes).toEqual([]);
    expect(b.state.dirty).toBe(true);
    expect(stepVoyage(b.state, fixAt(T + 60_000), T + 60_999)!.writes).toEqual([]);
    const c = stepVoyage(b.state, fixAt(T + 61_000), T + 61_000)!;
    expect(c.writes).toEqual([{ n: 0, fixes: [fixAt(T + 1_000), fixAt(T + 4_000), fixAt(T + 61_000)] }]);
    expect(c.state.lastFlushAt).toBe(T + 61_000);
  });

  it('closes the chunk at 500 fixes, keeps it until sent, and never repeats the 500th fix', () => {
    let s = start();
    for (let i = 1; i <= 499; i++) s = stepVoyage(s, fixAt(i * 3_000), i * 3_000)!.state;
    const closing = stepVoyage(s, fixAt(500 * 3_000), 1_500_000)!;
    expect(closing.writes.map((w) => [w.n, w.fixes.length])).toEqual([[0, 500]]);
    s = closing.state;
    expect([s.chunkIndex, s.chunkFixes.length, s.priorFixCount, s.lastFlushAt, s.dirty]).toEqual([1, 0, 500, 1_500_000, false]);
    expect(chunkCountOf(s)).toBe(1);
    expect(stepVoyage(s, fixAt(500 * 3_000), 1_500_100)).toBeNull();
    // Right after the close the gap rule has no last fix to measure from.
    const opening = stepVoyage(s, fixAt(500 * 3_000 + 1_000), 1_501_000)!;
    expect(opening.writes).toEqual([]);
    expect([opening.state.chunkIndex, opening.state.chunkFixes.length, recordedFixCount(opening.state), chunkCountOf(opening.state)]).toEqual([1, 1, 501, 2]);
    // The unsent close goes out again, oldest first, with the next minute's flush.
    const flush = stepVoyage(opening.state, fixAt(1_570_000), 1_570_000)!;
    expect(flush.writes.map((w) => [w.n, w.fixes.length])).toEqual([[0, 500], [1, 2]]);
  });

  it('reads a stored record leniently and refuses one without id or start', () => {
    expect(parseActiveVoyage(JSON.stringify({ id: 'x' }))).toBeNull();
    expect(parseActiveVoyage(JSON.stringify({ startedAt: 1 }))).toBeNull();
    const s = parseActiveVoyage(JSON.stringify({ id: 'x', startedAt: 1, chunkFixes: [{ ts: 1, lat: 2, lon: 3 }, { ts: 'a', lat: 2, lon: 3 }], chunkIndex: 2 }))!;
    expect(s).toMatchObject({ vid: '', name: '', chunkIndex: 2, chunkFixes: [{ ts: 1, lat: 2, lon: 3 }], priorFixCount: 0, unsentChunks: [], lastFixTs: 1 });
  });
});
