// Plans over the fake chart services while one source at a time fails part-way (a server
// error, or an answer cut off mid-body): whatever the router did with it, a result whose
// coverage is incomplete calls no stretch clear, and the build panel's sentences agree.

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { ENC_COASTAL_PATH, ENC_HARBOUR_PATH, lakeWorld, startFakeCharts, UNSURVEYED, type FakeCharts } from '../../../tests/fakes/charts';
import { TEST_LIMIT_MS } from '../../../tests/limits';
import { planRouteLegs, type PlanRouteOptions } from '../route/planRoute';
import { ROUTE_VERDICT_TEXT, type RouteWaypoint } from '../route/vocabulary';
import { chartServices } from '../testing/chartServices';
import { routedLines } from './routeView';

let fake: FakeCharts;
beforeAll(async () => {
  fake = await startFakeCharts({ world: lakeWorld() });
});
afterAll(() => fake.close());
afterEach(() => {
  fake.faults.length = 0;
});

const options = (over: Partial<PlanRouteOptions> = {}): PlanRouteOptions => ({
  draftM: 1.6,
  keelClearanceM: 0.4,
  allowUnsurveyed: true,
  // The approaches' own time budget is not what these tests are about.
  gapJudgeBudgetMs: TEST_LIMIT_MS,
  services: chartServices(fake.url, { sleep: async () => {} }),
  ...over,
});

// Either side of the spit only the land mask knows, a little off the shore.
const docks: RouteWaypoint[] = [
  { id: 'w', lat: 43.2525, lon: -76.165, name: 'West dock' },
  { id: 'e', lat: 43.2525, lon: -76.14, name: 'East dock' },
];
// From the shore round the island into the open lake: both routers find this one.
const island: RouteWaypoint[] = [
  { id: 'sh', lat: 43.2525, lon: -76.215, name: 'Shore' },
  { id: 'ol', lat: 43.31, lon: -76.19, name: 'Open lake' },
];
// Across the unsurveyed patch, where only survey bathymetry speaks.
const patch: RouteWaypoint[] = [
  { id: 's', lat: UNSURVEYED.minLat - 0.01, lon: (UNSURVEYED.minLon + UNSURVEYED.maxLon) / 2 },
  { id: 'n', lat: UNSURVEYED.maxLat + 0.01, lon: (UNSURVEYED.minLon + UNSURVEYED.maxLon) / 2 },
];

const fmt = (m: number) => `${(m / 1852).toFixed(1)} nm`;
const enc = (base: string, layer: number) => new RegExp(`^${base}/${layer}/query$`);

describe('a source failing part-way', () => {
  it.each([
    { source: 'graph tiles', path: '/tiles/graph/11/' as string | RegExp, waypoints: island, raster: false },
    { source: 'land mask tiles', path: '/tiles/land/11/', waypoints: docks, raster: false },
    { source: 'land mask metadata', path: '/tiles/land/meta.json', waypoints: docks, raster: false },
    { source: 'depth tiles', path: '/tiles/depth/11/', waypoints: docks, raster: false },
    { source: 'chart tiles', path: '/tiles/chart/14/', waypoints: docks, raster: false },
    { source: 'ENC depth areas', path: enc(ENC_HARBOUR_PATH, 227), waypoints: docks, raster: false },
    { source: 'ENC land areas', path: enc(ENC_HARBOUR_PATH, 233), waypoints: docks, raster: false },
    { source: 'ENC wrecks', path: enc(ENC_HARBOUR_PATH, 36), waypoints: docks, raster: false },
    { source: 'ENC coastal land', path: enc(ENC_COASTAL_PATH, 171), waypoints: island, raster: true },
    { source: 'survey bathymetry tiles', path: '/tiles/bathy/11/', waypoints: patch, raster: true },
  ].flatMap((c) => [
    { ...c, how: 'HTTP 500', fault: { status: 500, text: 'upstream failed' } },
    { ...c, how: 'truncated', fault: { status: 200, text: '{"edges":[{"a":"-7616500,4325250","b":' } },
  ]))('$source, $how', async ({ path, waypoints, raster, fault }) => {
    fake.fail({ path, times: 10_000, ...fault });
    const plan = (await planRouteLegs(waypoints, options(raster ? { routingModel: 'raster' } : {})))!;
    expect(fake.requests.some((r) => (typeof path === 'string' ? r.path.startsWith(path) : path.test(r.path)))).toBe(true);
    const r = plan.combined!;
    expect(r.outcome).toBe('routed');
    if (r.chartCoverage === 'incomplete') {
      expect(r.failures.length).toBeGreaterThan(0);
      expect(r.segments.filter((s) => s.verdict === 'clear')).toEqual([]);
      expect(r.distanceByVerdict.clear).toBe(0);
      const text = routedLines(plan, r, null, fmt, 'https://canals.example/').map((l) => ('text' in l ? l.text : l.before));
      expect(text[0]).toBe(
        'No stretch of this path is reported as charted deep enough for your boat. Nothing is known about the depth there — that is not the same as it being deep enough.',
      );
      expect(text.some((t) => t.endsWith(ROUTE_VERDICT_TEXT.clear))).toBe(false);
      expect(text.some((t) => t.includes('Every part of this path is charted deeper'))).toBe(false);
      expect(text.some((t) => t.includes('It is charted deep enough for your boat'))).toBe(false);
      expect(text.at(-1)).toMatch(/^Part of the chart could not be fetched, so nothing here can be called charted-deep-enough/);
    } else {
      // Only a router that did without the failed source may call the result complete: the
      // graph's own tiles failing sends the leg to the chart grid, which read everything.
      expect(path).toBe('/tiles/graph/11/');
      expect(r.routedBy).toBe('raster');
      expect(r.failures).toEqual([]);
    }
  });
});
