import { describe, expect, it } from 'vitest';

import { dragsCaught, falseAlarms, judgementWatch, type ReceiverCase } from '../testing/receiverModel';

// The anchor bench's short, seeded form (bench/anchor_watch has the full table): a night and
// a few drags through the pure judgement, with a receiver whose error wanders for three
// minutes, multipath bursts far more often than a real receiver sees them (six an hour, so a
// night meets about fifty), outlier runs, missing fixes and a 2-minute gap an hour.
// It counts. A burst under way when the feed comes back from a gap looks like the vessel
// having moved while unseen (a drag covers a minute's worth in a 2-minute gap); the watch
// waits eight fixes or 35 s before such a leap may sound, so at one fix a second a burst
// that outlasts that may still pass: at this rate one of those in the night is allowed; a
// rule that lets bursts through sounds dozens of times.
describe('the anchor alarm on a modelled receiver', () => {
  it.each<ReceiverCase>([
    { road: 'device', everyS: 1, sigma: 5, tauS: 180, burstsPerHour: 6 },
    { road: 'nmea', everyS: 5, sigma: 5, tauS: 300, burstsPerHour: 6 },
    { road: 'hub', everyS: 1, sigma: 3, tauS: 60, burstsPerHour: 6 },
  ])('$road, a fix every $everyS s, σ $sigma m, τ $tauS s: no false alarm, drags caught', (c) => {
    expect(falseAlarms(c, 1, 11, judgementWatch)).toBeLessThanOrEqual(1);
    for (const [mps, seed] of [
      [0.15, 12],
      [0.5, 13],
    ])
      // Drags with bursts at a real receiver's rate (one per 2 hours): a burst over the
      // crossing hides the vessel for as long as it lasts.
      expect([mps, dragsCaught({ ...c, burstsPerHour: 0.5 }, mps, 8, seed, judgementWatch)]).toEqual([mps, 1]);
  });
});
