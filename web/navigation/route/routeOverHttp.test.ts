// One plan end to end against the fake chart services over real HTTP on loopback.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ISLAND, lakeWorld, SPIT_LON, SPIT_TOP_LAT, startFakeCharts, type FakeCharts } from '../../../tests/fakes/charts';
import { TEST_LIMIT_MS } from '../../../tests/limits';
import { chartServices } from '../testing/chartServices';
import { samplesAlong } from './geo';
import { planRoute, planRouteLegs, type PlanRouteOptions } from './planRoute';

let fake: FakeCharts;
beforeAll(async () => {
  fake = await startFakeCharts({ world: lakeWorld() });
});
afterAll(async () => {
  await fake.close();
});

const options = (over: Partial<PlanRouteOptions> = {}): PlanRouteOptions => ({
  draftM: 1.6,
  keelClearanceM: 0.4,
  allowUnsurveyed: true,
  // The approaches' own time budget is not what these tests are about.
  gapJudgeBudgetMs: TEST_LIMIT_MS,
  services: chartServices(fake.url),
  ...over,
});

// Either side of the spit, a little off the shore.
const start = { lat: 43.2525, lon: -76.165, name: 'West dock' };
const goal = { lat: 43.2525, lon: -76.14, name: 'East dock' };

describe('a plan over the chart services', () => {
  it('routes over the graph around the spit, judges the approaches and says why', async () => {
    const r = await planRoute(start, goal, options());
    expect(r.outcome).toBe('routed');
    expect(r.routedBy).toBe('graph');
    expect(r.chartCoverage).toBe('complete');
    // The path goes round the spit's northern end.
    const crossing = r.segments.find((s) => (s.from.lon - SPIT_LON) * (s.to.lon - SPIT_LON) < 0)!;
    expect(Math.min(crossing.from.lat, crossing.to.lat)).toBeGreaterThan(SPIT_TOP_LAT);
    expect(r.segments[0]).toMatchObject({ verdict: 'clear', cellClass: 'passable' });
    expect(r.endpointGapM.start).toBeGreaterThan(200);
    const lines = r.log.join('\n');
    expect(lines).toMatch(/^box: .*\(0\.5 km margin around a 2\.0 km leg\)$/m);
    expect(lines).toMatch(/^routing graph: \d+ tile\(s\), \d+ edge\(s\) over 1 region\(s\)$/m);
    expect(lines).toMatch(/^\d+ edge\(s\) of the graph path cross the land mask/m);
    expect(lines).toMatch(/^graph route: /m);
    expect(lines).toMatch(/^path simplified: .*proven against the land mask AND the charted depth, 8 m sampling\)$/m);
    expect(lines).toMatch(/^ROUTED BY THE GRAPH: /m);
    expect(r.log.at(-1)).toBe('shore approaches: first stretch crosses passable water; last stretch crosses passable water');
    expect(fake.requests.some((q) => q.path.startsWith('/tiles/chart/14/'))).toBe(true);
    expect(fake.requests.some((q) => q.path.startsWith('/tiles/land/11/'))).toBe(true);
    expect(fake.requests.some((q) => q.path.endsWith('/227/query'))).toBe(true);
  });

  it('routes a leg round the island over the graph and the same leg over the raster', async () => {
    // The straight line from the shore to the open lake runs across the island.
    const a = { lat: 43.2525, lon: -76.215, name: 'Shore' }, b = { lat: 43.31, lon: -76.19, name: 'Open lake' };
    const offIsland = (p: { lat: number; lon: number }) =>
      !(p.lon > ISLAND.minLon && p.lon < ISLAND.maxLon && p.lat > ISLAND.minLat && p.lat < ISLAND.maxLat);
    const viaGraph = await planRoute(a, b, options());
    const viaRaster = await planRoute(a, b, options({ routingModel: 'raster' }));
    for (const r of [viaGraph, viaRaster]) {
      expect(r.outcome).toBe('routed');
      for (const s of r.segments) for (const p of samplesAlong(s.from, s.to, 10)) expect(offIsland(p)).toBe(true);
    }
    expect(viaGraph.routedBy).toBe('graph');
    expect(viaRaster.routedBy).toBe('raster');
    expect(viaRaster.cellM).toBeGreaterThan(50);
    expect(viaRaster.segments.every((s) => s.verdict === 'clear')).toBe(true);
    const lines = viaRaster.log.join('\n');
    expect(lines).toMatch(/^water model: 10 envelope request\(s\), 2 depth area\(s\), \d land area\(s\), 0 unsurveyed area\(s\), 1 charted danger\(s\)$/m);
    expect(lines).toMatch(/^land mask: \d+ tile\(s\), 1 water polygon\(s\) over 1 region\(s\)$/m);
    expect(lines).toMatch(/^grid: \d+ × \d+ = \d+ cell\(s\) at \d+ m$/m);
    expect(lines).toMatch(/^search: \d+ cell\(s\) expanded/m);
    expect(lines).toMatch(/^route: \d+\.\d km over \d+ segment\(s\)/m);
  });

  it('plans several legs and joins them', async () => {
    const plan = (await planRouteLegs([start, { lat: 43.3, lon: -76.16, name: 'Mid lake' }, goal], options()))!;
    expect(plan.failedLegs).toEqual([]);
    expect(plan.combined!.log.filter((l) => l.startsWith('── leg '))).toEqual([
      '── leg 1 of 2: West dock → Mid lake (graph)',
      '── leg 2 of 2: Mid lake → East dock (graph)',
    ]);
  });
});
