import { describe, expect, it } from 'vitest';

import {
  canalFor,
  classCosts,
  CELL,
  deepEnough,
  newWaypointId,
  requiredDepthM,
  verdictOfClass,
} from './vocabulary';

describe('required depth', () => {
  it.each([
    { draft: 1.5, clearance: 0.5, want: 2 },
    { draft: 1.5, clearance: undefined, want: 1.5 },
    { draft: 1.5, clearance: -1, want: 1.5 },
    { draft: 1.5, clearance: Number.NaN, want: 1.5 },
    { draft: 1.5, clearance: '0.5', want: 1.5 },
    { draft: 0, clearance: 0.5, want: null },
    { draft: Number.NaN, clearance: 0.5, want: null },
    { draft: undefined, clearance: 0.5, want: null },
  ])('draft $draft, clearance $clearance → $want', ({ draft, clearance, want }) =>
    expect(requiredDepthM(draft, clearance)).toBe(want));

  it('needs strictly more water than required', () => {
    expect(deepEnough(2.0, 2.0)).toBe(false);
    expect(deepEnough(2.01, 2.0)).toBe(true);
    expect(deepEnough(null, 2.0)).toBe(false);
    expect(deepEnough(5, null)).toBe(false);
  });
});

describe('canal table', () => {
  it.each([
    { lane: 'ERIE CANAL', lon: -76.0, ft: 11, deepFor: 3.3, notFor: 3.4 },
    { lane: 'ERIE CANAL', lon: -76.32, ft: 11, deepFor: 3.3, notFor: 3.4 },
    { lane: 'ERIE CANAL', lon: -76.5, ft: 9, deepFor: 2.7, notFor: 2.75 },
    { lane: 'CHAMPLAIN CANAL', lon: -73.5, ft: 9.5, deepFor: 2.85, notFor: 2.9 },
    { lane: 'CAYUGA-SENECA CANAL', lon: -76.8, ft: 8, deepFor: 2.4, notFor: 2.44 },
  ])('$lane at $lon counts with $ft ft', ({ lane, lon, ft, deepFor, notFor }) => {
    const c = canalFor(lane, lon)!;
    expect(c.depthFt).toBe(ft);
    expect(deepEnough(c.depthM, deepFor)).toBe(true);
    expect(deepEnough(c.depthM, notFor)).toBe(false);
  });

  it('knows no other lane', () => {
    expect(canalFor('HUDSON RIVER', -74)).toBeNull();
    expect(canalFor(undefined, -74)).toBeNull();
  });
});

describe('classes and verdicts', () => {
  it('opens unknown water only when unsurveyed water is allowed', () => {
    expect(classCosts(false)[CELL.unknown]).toBe(Infinity);
    expect(classCosts(true)[CELL.unknown]).toBe(1.2);
    expect(classCosts(true)[CELL.survey]).toBe(1.5);
    expect(classCosts(true)[CELL.caution]).toBe(4);
    expect(classCosts(true)[CELL.land]).toBe(Infinity);
  });

  it('never calls a stretch of an incomplete model clear', () => {
    expect(verdictOfClass('passable', true)).toBe('clear');
    expect(verdictOfClass('passable', false)).toBe('unknown');
    expect(verdictOfClass('survey', true)).toBe('unknown');
    expect(verdictOfClass('caution', true)).toBe('hazard');
    expect(verdictOfClass('land', false)).toBe('hazard');
  });
});

describe('waypoint ids', () => {
  it('draws 9 characters and skips the bytes that would bias them', () => {
    const bytes = [255, 252, 0, 35, 36, 251, 1, 2, 3, 4, 5, 6];
    const id = newWaypointId((n) => Uint8Array.from({ length: n }, (_, i) => bytes[i] ?? 7));
    expect(id).toBe('wp_a9a9bcdef');
    expect(newWaypointId()).toMatch(/^wp_[a-z0-9]{9}$/);
  });
});
