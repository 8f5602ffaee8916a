import { describe, expect, it } from 'vitest';

import { boxWithVessel } from './watchLayout';

const M = 1 / 111_320;
const RING = { minLat: 41.5 - 30 * M, maxLat: 41.5 + 30 * M, minLon: -71.3 - 40 * M, maxLon: -71.3 + 40 * M };
const at = (northM: number) => ({ lat: 41.5 + northM * M, lon: -71.3 });

describe('the box a watch screen fits its map to', () => {
  it('is the ring while the vessel lies in it, and without a vessel', () => {
    expect(boxWithVessel(null, RING, at(20), 15)).toBe(RING);
    expect(boxWithVessel(null, RING, null, 15)).toBe(RING);
  });

  it('grows to take in a vessel that left it, then stays while the vessel is inside what it shows', () => {
    const grown = boxWithVessel(RING, RING, at(150), 15);
    expect(grown.maxLat).toBeCloseTo(41.5 + 165 * M, 9);
    expect([grown.minLat, grown.minLon, grown.maxLon]).toEqual([RING.minLat, RING.minLon, RING.maxLon]);
    // A few metres farther out on the next fixes: no refit.
    expect(boxWithVessel(grown, RING, at(160), 15)).toBe(grown);
    // Past it: grown again, still holding the ring.
    const again = boxWithVessel(grown, RING, at(200), 15);
    expect(again.maxLat).toBeCloseTo(41.5 + 215 * M, 9);
    expect(again.minLat).toBe(RING.minLat);
  });
});
