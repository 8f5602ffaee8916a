import { afterEach, describe, expect, it } from 'vitest';

import { publishFeedFix } from '../../core/store/position';
import { forgetNewestFix, newestPosition } from './newestFix';

describe('newestPosition', () => {
  afterEach(() => forgetNewestFix());
  const stored = { lat: 41.5, lon: -71.3, acc: 7, ts: 10_000, src: 'nmea' };

  it('is the live fix once one comes after the stored record, with the record’s source', () => {
    newestPosition(stored);
    publishFeedFix({ lat: 41.5004, lon: -71.3, acc: 5, ts: 12_000 });
    expect(newestPosition(stored)).toEqual({ lat: 41.5004, lon: -71.3, acc: 5, ts: 12_000, src: 'nmea' });
  });

  it('is the stored record when it is as new or newer, or when no live fix came', () => {
    expect(newestPosition(stored)).toBe(stored);
    publishFeedFix({ lat: 41.6, lon: -71.3, ts: 10_000 });
    expect(newestPosition(stored)).toBe(stored);
    expect(newestPosition(null)).toEqual({ lat: 41.6, lon: -71.3, ts: 10_000 });
  });
});
