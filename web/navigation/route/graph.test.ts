import { afterEach, describe, expect, it } from 'vitest';

import { startFakeCharts, type FakeCharts } from '../../../tests/fakes/charts';
import { chartServices } from '../testing/chartServices';
import { chain, edge, graphOf, line } from '../testing/graphKit';
import { edgeCost, edgeUsable, graphRoute, loadRoutingGraph } from './graph';

const KM_LAT = 1 / 111.194;

describe('edges this boat may use', () => {
  it.each([
    { name: 'depth 2.0 against 2.0 needed', e: { d: 2.0 }, lon: -76, need: 2.0, allow: true, want: false },
    { name: 'depth 2.1 against 2.0 needed', e: { d: 2.1 }, lon: -76, need: 2.0, allow: false, want: true },
    { name: 'no depth, unsurveyed not allowed', e: { d: null }, lon: -76, need: 1, allow: false, want: false },
    { name: 'no depth, unsurveyed allowed', e: { d: null }, lon: -76, need: 1, allow: true, want: true },
    { name: 'Erie at −76.0 for 3.3 m', e: { d: null, lane: 'ERIE CANAL' }, lon: -76.0, need: 3.3, allow: false, want: true },
    { name: 'Erie at −76.0 for 3.4 m', e: { d: null, lane: 'ERIE CANAL' }, lon: -76.0, need: 3.4, allow: true, want: false },
    { name: 'Erie at −76.5 for 2.7 m (9 ft)', e: { d: null, lane: 'ERIE CANAL' }, lon: -76.5, need: 2.7, allow: false, want: true },
    { name: 'Erie at −76.5 for 3.3 m', e: { d: null, lane: 'ERIE CANAL' }, lon: -76.5, need: 3.3, allow: true, want: false },
    // The operator's controlling depth decides, whatever the chart under the lane says.
    { name: 'Erie charted 1 m at −76.0 for 3.3 m', e: { d: 1, lane: 'ERIE CANAL' }, lon: -76.0, need: 3.3, allow: false, want: true },
  ])('$name → $want', ({ e, lon, need, allow, want }) => {
    expect(edgeUsable(edge(lon, 43, lon + 0.01, 43, e), need, allow)).toBe(want);
  });

  it('costs 1.2 × its length without a depth and 1.5 × from survey data', () => {
    expect(edgeCost({ a: '', b: '', m: 100, d: null, survey: false })).toBeCloseTo(120);
    expect(edgeCost({ a: '', b: '', m: 100, d: 4, survey: true })).toBeCloseTo(150);
    expect(edgeCost({ a: '', b: '', m: 100, d: 4, survey: false })).toBe(100);
    // A canal edge passes by its operator's depth, but without a charted one it costs the same.
    expect(edgeCost({ a: '', b: '', m: 100, d: null, survey: false, lane: 'ERIE CANAL' })).toBeCloseTo(120);
    expect(edgeCost({ a: '', b: '', m: 100, d: 4, survey: false, lane: 'ERIE CANAL' })).toBe(100);
  });
});

describe('graphRoute', () => {
  const start = { lat: 43, lon: -76 };
  const goal = { lat: 43, lon: -75.95 };

  it('chooses the piece within reach of both ends over one nearer the start only', () => {
    // Near: 1 km north of the start, but its far end is 6 km from the goal.
    const near = chain(line(-76, 43 + KM_LAT, -76.03, 43 + 6 * KM_LAT, 4));
    // Far: 4 km south of both ends.
    const far = chain(line(-76, 43 - 4 * KM_LAT, -75.95, 43 - 4 * KM_LAT, 10));
    const log: string[] = [];
    const path = graphRoute(graphOf([...near, ...far]), start, goal, { requiredDepthM: 2, log })!;
    expect(path).not.toBeNull();
    expect(path.startGapM).toBeCloseTo(4000, -1);
    expect(path.goalGapM).toBeCloseTo(4000, -1);
    expect(path.legs).toHaveLength(10);
    expect(log.at(-1)).toMatch(/^graph route: \d+\.\d nm over 10 edge\(s\), \d+ expansion\(s\); shallowest charted depth 5 m, 0\.00 nm with no depth at all$/);
  });

  it('says NO-NODE when no piece comes within reach of both ends', () => {
    const log: string[] = [];
    const onlyNearStart = chain(line(-76, 43 + KM_LAT, -76.01, 43 + 2 * KM_LAT, 2));
    expect(graphRoute(graphOf(onlyNearStart), start, { lat: 43, lon: -75.93 }, { requiredDepthM: 2, log })).toBeNull();
    expect(log[0]).toMatch(
      /^NO-NODE: no single connected piece of water this boat can use comes within 5000 m of both waypoints \(nearest usable node to the start is 1000 m, to the goal \d+ m, and they are not the same water\)\. No path was computed\.$/,
    );
  });

  it('prefers charted water unless the depthless way is shorter by more than its 1.2 cost', () => {
    const direct = chain(line(-76, 43, -75.95, 43, 5), { d: null });
    const detour = chain([[-76, 43], [-75.975, 43 + 0.5 * KM_LAT], [-75.95, 43]]);
    const path = graphRoute(graphOf([...direct, ...detour]), start, goal, { requiredDepthM: 2, allowUnsurveyed: true })!;
    expect(path.legs).toHaveLength(2);
    expect(path.unchartedDistanceM).toBe(0);
    const longDetour = chain([[-76, 43], [-75.975, 43 + 20 * KM_LAT], [-75.95, 43]]);
    const other = graphRoute(graphOf([...direct, ...longDetour]), start, goal, { requiredDepthM: 2, allowUnsurveyed: true })!;
    expect(other.legs).toHaveLength(5);
    expect(other.unchartedDistanceM).toBeGreaterThan(4000);
  });

  it('counts canal lanes apart and stops at the expansion cap', () => {
    const canal = chain(line(-76, 43, -75.95, 43, 5), { d: null, lane: 'ERIE CANAL' });
    const path = graphRoute(graphOf(canal), start, goal, { requiredDepthM: 3 })!;
    expect(path.canalDistanceM).toBeCloseTo(path.distanceM);
    expect(path.unchartedDistanceM).toBe(0);
    expect(path.lanes).toEqual(['ERIE CANAL']);
    const log: string[] = [];
    expect(graphRoute(graphOf(canal), start, goal, { requiredDepthM: 3, maxExpansions: 2, log })).toBeNull();
    expect(log).toContain('CAPPED: the graph search hit its 2-expansion limit; no path was computed');
  });

  it('snaps through open water when the nearest node lies behind a breakwall', () => {
    const edges = chain(line(-76, 43 + 0.3 * KM_LAT, -75.95, 43 + 0.3 * KM_LAT, 10));
    // A wall runs just north of the start, between it and its three nearest nodes.
    const wall = (lon: number, lat: number) => lat > 43 + 0.1 * KM_LAT && lat < 43 + 0.15 * KM_LAT && lon > -76.002 && lon < -75.997;
    const log: string[] = [];
    const path = graphRoute(graphOf(edges), { lat: 43, lon: -75.999 }, goal, {
      requiredDepthM: 2,
      openWater: { start: (lon, lat) => !wall(lon, lat) },
      log,
    })!;
    expect(path).not.toBeNull();
    expect(log[0]).toMatch(/^start snap moved: the straight line to the nearest usable node \(\d+ m\) crosses land/);
  });
});

describe('loadRoutingGraph', () => {
  let fake: FakeCharts | null = null;
  afterEach(async () => {
    await fake?.close();
    fake = null;
  });

  it('reads the tiles of the covering regions, keeps each edge once and says when tiles failed', async () => {
    const edges = chain(line(-76.2, 43.3, -76.1, 43.3, 10)).map((e) => ({ a: e.a, b: e.b, m: e.m, d: 5 }));
    edges.push({ ...edges[0], a: edges[0].b, b: edges[0].a }, { a: 'x', b: 'y', m: Number.NaN, d: 5 } as never);
    fake = await startFakeCharts({
      world: {
        enc: { depthAreas: [], landAreas: [], unsurveyed: [], coastalLand: [], dangers: [] },
        graph: { regions: [{ minLon: -76.3, maxLon: -76.0, minLat: 43.2, maxLat: 43.4 }], zoom: 11, version: 3, edges },
      },
    });
    const box = { minLon: -76.25, maxLon: -76.05, minLat: 43.25, maxLat: 43.35 };
    const graph = (await loadRoutingGraph(box, chartServices(fake.url)))!;
    expect(graph.complete).toBe(true);
    expect(graph.edges).toHaveLength(10);
    expect(fake.requests.some((r) => r.path.startsWith('/tiles/graph/11/') && r.query.v === '3')).toBe(true);
    const tiles = fake.requests.filter((r) => r.path.startsWith('/tiles/graph/11/')).length;
    expect(graph.log[0]).toBe(`routing graph: ${tiles} tile(s), 10 edge(s) over 1 region(s)`);

    fake.fail({ path: '/tiles/graph/11/', status: 500, text: 'no' });
    const partial = (await loadRoutingGraph(box, chartServices(fake.url)))!;
    expect(partial.complete).toBe(false);
    expect(partial.failures[0]).toMatch(/^graph tile 11\/\d+\/\d+: HTTP 500$/);
    expect(partial.log[1]).toBe(
      'INCOMPLETE: 1 graph tile(s) went unfetched. Water missing from this graph is UNKNOWN, not absent — it must not be routed around as though it were land.',
    );
    expect(await loadRoutingGraph({ minLon: 10, maxLon: 11, minLat: 10, maxLat: 11 }, chartServices(fake.url))).toBeNull();
  });
});
