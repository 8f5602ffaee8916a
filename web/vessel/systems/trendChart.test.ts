import { describe, expect, it } from 'vitest';

import { chartGeometry, defaultChartFormat, nearestPointIndex, pointLabel } from './trendChart';

const T0 = 1_800_000_000_000;

describe('chartGeometry', () => {
  it.each([[[]], [[{ t: T0, v: 1 }]]])('draws nothing for fewer than two points', (points) =>
    expect(chartGeometry(points)).toBeNull(),
  );

  it('spaces points by index when all times are equal', () => {
    const g = chartGeometry([
      { t: T0, v: 1 },
      { t: T0, v: 2 },
    ])!;
    expect(g.points.map((p) => p.x)).toEqual([3, 237]);
    expect(g.points.map((p) => p.y)).toEqual([61, 3]);
  });

  it.each([[12.6], [0], [1e9]])('a constant reading %d is a flat line at mid-height with no labels', (v) => {
    const g = chartGeometry([
      { t: T0, v },
      { t: T0 + 60_000, v },
      { t: T0 + 120_000, v },
    ], ' V')!;
    expect(g.flat).toBe(true);
    expect(g.points.every((p) => p.y === 32)).toBe(true);
    expect(g.maxLabel).toBeNull();
    expect(g.minLabel).toBeNull();
  });

  it('places points by time and labels the range with the unit', () => {
    const g = chartGeometry([
      { t: T0, v: 10 },
      { t: T0 + 30_000, v: 20 },
      { t: T0 + 120_000, v: 15 },
    ], ' V')!;
    expect(g.points.map((p) => p.x)).toEqual([3, 3 + 0.25 * 234, 237]);
    expect(g.points.map((p) => p.y)).toEqual([61, 3, 32]);
    expect([g.maxLabel, g.minLabel]).toEqual(['20 V', '10 V']);
    expect(g.last).toMatchObject({ x: 237, v: 15 });
    expect(g.startTime).toBe(T0);
  });

  it('widens a tiny range around its middle', () => {
    const g = chartGeometry([
      { t: T0, v: 100 },
      { t: T0 + 1, v: 100.1 },
    ])!;
    // A span of 0.1 is below 1 % of 100, so the points sit inside the box, not at its edges.
    expect(g.points[0].y).toBeGreaterThan(3);
    expect(g.points[0].y).toBeLessThan(61);
    expect(g.flat).toBe(false);
  });

  it('draws 400 points as one path each for the line and the area', () => {
    const points = Array.from({ length: 400 }, (_, i) => ({ t: T0 + i * 15_000, v: Math.sin(i / 10) }));
    const g = chartGeometry(points)!;
    expect(g.line.match(/M/g)).toHaveLength(1);
    expect(g.line.match(/L/g)).toHaveLength(399);
    expect(g.area.startsWith(g.line)).toBe(true);
    expect(g.area.endsWith('Z')).toBe(true);
  });
});

describe('pointing', () => {
  const g = chartGeometry([
    { t: T0, v: 1 },
    { t: T0 + 60_000, v: 2.345 },
    { t: T0 + 120_000, v: 3 },
  ])!;

  it.each([
    [0, 0],
    [110, 1],
    [125, 1],
    [200, 2],
    [400, 2],
  ])('pointer at x %d → point %d', (x, want) => expect(nearestPointIndex(g.points, x)).toBe(want));

  it('labels the point with its value, unit and time', () =>
    expect(pointLabel(g.points[1], ' V', defaultChartFormat, () => '10:05')).toBe('2.35 V · 10:05'));
});
