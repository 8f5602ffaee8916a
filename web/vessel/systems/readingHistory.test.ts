import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../../core/base/webStorage';
import { HISTORY_PREFIX, pointsWithin, readingHistory, recordReading } from './readingHistory';

const T0 = 1_800_000_000_000;

describe('recordReading', () => {
  it.each<[string, number, unknown, boolean]>([
    ['the same value 60 s later', 60_000, 5, false],
    ['the same value 121 s later', 121_000, 5, true],
    ['a new value 10 s later', 10_000, 6, false],
    ['a new value 16 s later', 16_000, 6, true],
    ['NaN', 300_000, NaN, false],
    ['Infinity', 300_000, Infinity, false],
    ['a text', 300_000, '7', false],
  ])('%s', (_name, after, value, stored) => {
    const storage = new MemoryStorage();
    expect(recordReading('d1', 5, T0, storage)).toBe(true);
    expect(recordReading('d1', value, T0 + after, storage)).toBe(stored);
    expect(readingHistory('d1', T0 + after, storage)).toHaveLength(stored ? 2 : 1);
  });

  it('keeps the newest 400 points', () => {
    const storage = new MemoryStorage();
    for (let i = 0; i < 401; i++) recordReading('d1', i, T0 + i * 20_000, storage);
    const points = readingHistory('d1', T0 + 400 * 20_000, storage);
    expect(points).toHaveLength(400);
    expect(points[0]).toEqual({ t: T0 + 20_000, v: 1 });
  });

  it('prunes points older than 48 hours', () => {
    const storage = new MemoryStorage();
    recordReading('d1', 1, T0, storage);
    recordReading('d1', 2, T0 + 60 * 60_000, storage);
    expect(readingHistory('d1', T0 + 48 * 3600_000 + 1, storage)).toEqual([{ t: T0 + 60 * 60_000, v: 2 }]);
    recordReading('d1', 3, T0 + 49 * 3600_000 + 1, storage);
    expect(JSON.parse(storage.getItem(HISTORY_PREFIX + 'd1')!)).toHaveLength(1);
  });

  it.each([['not json'], ['{"t":1}'], ['[{"t":1,"v":null},{"t":"x","v":2}]']])('a stored %s reads empty', (raw) => {
    const storage = new MemoryStorage();
    storage.setItem(HISTORY_PREFIX + 'd1', raw);
    expect(readingHistory('d1', T0, storage)).toEqual([]);
    expect(recordReading('d1', 4, T0, storage)).toBe(true);
  });

  it('keeps each device apart', () => {
    const storage = new MemoryStorage();
    recordReading('a', 1, T0, storage);
    expect(recordReading('b', 1, T0 + 1000, storage)).toBe(true);
  });
});

it('points within a range are those not older than it', () => {
  const points = [
    { t: T0, v: 1 },
    { t: T0 + 1000, v: 2 },
    { t: T0 + 2000, v: 3 },
  ];
  expect(pointsWithin(points, 1000, T0 + 2000)).toEqual(points.slice(1));
});
