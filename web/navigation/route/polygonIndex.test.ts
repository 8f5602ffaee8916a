import { describe, expect, it } from 'vitest';

import { ringsContain } from './geo';
import { indexRings } from './polygonIndex';

function mulberry32(seed: number) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

describe('indexRings', () => {
  // A ragged 5,000-vertex outline with a hole, and a square: the index answers as the plain
  // even-odd walk over every edge does, inside, outside, on the holes and along the extremes.
  const rnd = mulberry32(54);
  const ragged = Array.from({ length: 5000 }, (_, k) => {
    const a = (k / 5000) * 2 * Math.PI, r = 1 + 0.3 * rnd();
    return [Math.cos(a) * r, Math.sin(a) * r];
  });
  const hole = [[-0.2, -0.2], [0.2, -0.2], [0.2, 0.2], [-0.2, 0.2], [-0.2, -0.2]];
  it.each([
    { name: 'a ragged outline with a hole', rings: [ragged, hole] },
    { name: 'a closed square', rings: [[[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]]] },
    { name: 'an open triangle', rings: [[[0, 0], [2, 0], [1, 3]]] },
  ])('$name', ({ rings }) => {
    const test = indexRings(rings);
    const probe = mulberry32(7);
    for (let i = 0; i < 20_000; i++) {
      const x = -1.6 + 3.2 * probe(), y = -1.6 + 4.8 * probe();
      expect(test(x, y), `${x}, ${y}`).toBe(ringsContain(rings as number[][][], x, y));
    }
    // The extremes of the outline itself.
    for (const p of rings.flat()) expect(test(p[0], p[1])).toBe(ringsContain(rings as number[][][], p[0], p[1]));
  });

  it('a flat or empty outline contains nothing', () => {
    expect(indexRings([[[0, 0], [1, 0], [2, 0]]])(1, 0)).toBe(false);
    expect(indexRings([])(0, 0)).toBe(false);
  });
});
