import { describe, expect, it } from 'vitest';

import {
  chartStateOf,
  clampZoom,
  fitPadding,
  hatchPixels,
  ringPolygon,
  sampleGrid,
  surveyCoversView,
  thinPoints,
  tileX,
  tileY,
  zoomRange,
} from './mapGeometry';

describe('ring polygon', () => {
  it('has 73 points, closed, each the radius away from the centre', () => {
    const ring = ringPolygon(45, -80, 100);
    expect(ring).toHaveLength(73);
    expect(ring[72][0]).toBeCloseTo(ring[0][0], 12);
    expect(ring[72][1]).toBeCloseTo(ring[0][1], 12);
    const metresPerDegLat = (6_378_137 * Math.PI) / 180;
    // East and north points: the longitude offset grows by 1 / cos(latitude).
    expect((ring[0][0] + 80) * metresPerDegLat * Math.cos((45 * Math.PI) / 180)).toBeCloseTo(100, 6);
    expect((ring[18][1] - 45) * metresPerDegLat).toBeCloseTo(100, 6);
  });
});

describe('zoom', () => {
  it.each([
    { max: 17, want: { min: 4, max: 17 } },
    { max: 2, want: { min: 4, max: 4 } },
    { max: 20, want: { min: 4, max: 20 } },
  ])('maxZoom $max → $want', ({ max, want }) => expect(zoomRange(max)).toEqual(want));

  it.each([
    { zoom: 1, max: 17, want: 4 },
    { zoom: 19, max: 17, want: 17 },
    { zoom: 9, max: 2, want: 4 },
  ])('zoom $zoom within max $max → $want', ({ zoom, max, want }) => expect(clampZoom(zoom, max)).toBe(want));
});

describe('fit padding', () => {
  it.each([
    { padding: 28, w: 200, h: 600, want: { top: 38, right: 86, bottom: 72, left: 33 } },
    { padding: 28, w: 800, h: 600, want: { top: 38, right: 92, bottom: 72, left: 36 } },
    { padding: undefined, w: 800, h: 100, want: { top: 20, right: 92, bottom: 39, left: 36 } },
    { padding: { top: 64, left: 24, right: 24, bottom: 200 }, w: 1000, h: 800, want: { top: 74, right: 88, bottom: 244, left: 32 } },
  ])('padding $padding on $w × $h px', ({ padding, w, h, want }) => expect(fitPadding(padding, w, h)).toEqual(want));
});

describe('chart state', () => {
  const base = { zoom: 12, chartUsable: true, points: 48, tileErrors: 0, layersReady: true };
  it.each([
    { s: { hits: 48 }, want: 'charted' },
    { s: { hits: 17 }, want: 'partial' },
    { s: { hits: 1, tileErrors: 3 }, want: 'partial' },
    { s: { hits: 0, tileErrors: 1 }, want: 'failed' },
    { s: { hits: 0 }, want: 'none' },
    { s: { hits: 48, zoom: 4 }, want: 'zoomed-out' },
    { s: { hits: 48, zoom: 4.99 }, want: 'zoomed-out' },
    { s: { hits: 0, chartUsable: false }, want: 'raster' },
    { s: { hits: 0, layersReady: false }, want: 'pending' },
    { s: { hits: 0, layersReady: false, tileErrors: 2 }, want: 'pending' },
    { s: { hits: 0, layersReady: false, zoom: 4 }, want: 'zoomed-out' },
  ])('$s → $want', ({ s, want }) => expect(chartStateOf({ ...base, ...s })).toBe(want));

  it('samples the centres of an 8 × 6 grid', () => {
    const grid = sampleGrid(800, 600);
    expect(grid).toHaveLength(48);
    expect(grid[0]).toEqual({ x: 50, y: 50 });
    expect(grid[47]).toEqual({ x: 750, y: 550 });
  });
});

describe('survey coverage', () => {
  const key = (lon: number, lat: number) => `9/${tileX(lon, 9)}/${tileY(lat, 9)}`;
  const survey = (keys: string[], minZoom = 6) => ({ minZoom, covered: new Set(keys) });
  const small = { minLat: 43.6, minLon: -79.5, maxLat: 43.7, maxLon: -79.3 };
  const huge = { minLat: -60, minLon: -170, maxLat: 70, maxLon: 170 };

  it.each([
    { name: 'a covered corner tile', keys: [key(-79.5, 43.6)], view: small, zoom: 12, want: true },
    { name: 'no covered tile in range', keys: [key(-70, 40)], view: small, zoom: 12, want: false },
    { name: 'below the lowest zoom', keys: [key(-79.5, 43.6)], view: small, zoom: 5.4, want: false },
    { name: 'rounded up to the lowest zoom', keys: [key(-79.5, 43.6)], view: small, zoom: 5.5, want: true },
    { name: 'a huge view with any tile covered', keys: [key(-70, 40)], view: huge, zoom: 6, want: true },
    { name: 'a huge view with nothing covered', keys: [], view: huge, zoom: 6, want: false },
  ])('$name → $want', ({ keys, view, zoom, want }) => expect(surveyCoversView(survey(keys), view, zoom)).toBe(want));

  it('without survey metadata nothing is covered', () => expect(surveyCoversView(null, small, 12)).toBe(false));
});

describe('hatch and thinning', () => {
  it('the hatch has stripes where (x + y) mod 24 < 6', () => {
    const px = hatchPixels();
    const at = (x: number, y: number) => Array.from(px.slice((y * 24 + x) * 4, (y * 24 + x) * 4 + 4));
    expect(at(0, 0)).toEqual([0xbc, 0xc7, 0xce, 255]);
    expect(at(3, 2)).toEqual([0xbc, 0xc7, 0xce, 255]);
    expect(at(4, 2)).toEqual([0xdf, 0xe6, 0xea, 255]);
    expect(at(23, 1)).toEqual([0xbc, 0xc7, 0xce, 255]);
  });

  it('a track is thinned to 400 points, keeping both ends', () => {
    const track = Array.from({ length: 1000 }, (_, i) => i);
    const thin = thinPoints(track);
    expect(thin).toHaveLength(400);
    expect(thin[0]).toBe(0);
    expect(thin[399]).toBe(999);
    expect(thinPoints([1, 2, 3])).toEqual([1, 2, 3]);
  });
});
