import { describe, expect, it } from 'vitest';

import { rectangle } from '../../../tests/fakes/charts';
import { M_PER_DEG, samplesAlong } from './geo';
import type { RoutingGraph } from './graph';
import { chain, graphOf, line } from '../testing/graphKit';
import { middleLandM, planRoute, planRouteLegs, type PlanRouteOptions } from './planRoute';
import type { LandMask, WaterModel } from './waterModel';
import type { Box } from './vocabulary';

const KM_LAT = 1 / 111.194;
const mPerDegLon = (lat: number) => M_PER_DEG * Math.cos((lat * Math.PI) / 180);

function deepModel(bbox: Box, over: Partial<WaterModel> = {}): WaterModel {
  return {
    bbox,
    depthAreas: [{ rings: rectangle(bbox.minLon - 1, bbox.minLat - 1, bbox.maxLon + 1, bbox.maxLat + 1), drval1: 6, band: 5 }],
    landAreas: [],
    unsurveyedAreas: [],
    hazards: [],
    landMask: null,
    lanes: [],
    bathymetry: null,
    complete: true,
    failures: [],
    requests: 0,
    log: ['water model: (test)'],
    ...over,
  };
}

/** Options whose loaders are the given in-memory graph, mask and chart. */
function offline(graph: RoutingGraph | null, mask: LandMask | null = null, over: Partial<PlanRouteOptions> = {}): PlanRouteOptions & { graphBoxes: Box[] } {
  const graphBoxes: Box[] = [];
  let n = 0;
  return {
    draftM: 1.5,
    keelClearanceM: 0.5,
    allowUnsurveyed: true,
    makeId: () => `wp_t${String(++n).padStart(8, '0')}`,
    loadRoutingGraph: async (box) => {
      graphBoxes.push(box);
      return graph;
    },
    loadLandMask: async () => mask,
    chartLandTest: async () => null,
    depthTilesAt: async () => null,
    loadWaterModel: async (box) => deepModel(box),
    graphBoxes,
    ...over,
  };
}

const start = { lat: 43, lon: -76, name: 'Harbour' };
const south = chain(line(-76, 43, -75.95, 43, 10));
const goal = { lat: 43, lon: -75.95, name: 'Point' };

describe('planRoute', () => {
  it('does not build a leg of 186 km and plans one of 185 km', async () => {
    const dLon = (km: number) => (km * 1000) / mPerDegLon(43);
    const far = await planRoute(start, { lat: 43, lon: -76 + dLon(186) }, offline(null));
    expect(far.outcome).toBe('not-built');
    expect(far.segments).toEqual([expect.objectContaining({ verdict: 'unknown' })]);
    expect(far.log).toEqual([
      'CAPPED: the direct distance is 186.0 km, past the 185.2 km auto-routing limit. No chart was fetched and no path was computed — this is the straight line, and nothing along it has been examined.',
    ]);
    const near = await planRoute(start, { lat: 43, lon: -76 + dLon(185) }, offline(null, null, { loadWaterModel: async (b) => deepModel(b, { depthAreas: [] }) }));
    expect(near.outcome).not.toBe('not-built');
    expect(near.log[0]).toMatch(/^box: .* \(46\.\d km margin around a 185\.0 km leg\)$/);
  });

  it('refuses positions it cannot use', async () => {
    const r = await planRoute({ lat: Number.NaN, lon: 0 }, goal, offline(null));
    expect(r.outcome).toBe('not-built');
    expect(r.log).toEqual(['one or both waypoints are not a usable position; no water model was built']);
  });

  // Two lanes of water east–west, joined at both ends; a 10 m wide spit of land crosses the
  // southern one, which is the shorter.
  const north = chain([[-76, 43], ...line(-76, 43 + 0.5 * KM_LAT, -75.95, 43 + 0.5 * KM_LAT, 10), [-75.95, 43]]);
  const spitHalf = 5 / mPerDegLon(43);
  const region = { minLon: -76.1, maxLon: -75.85, minLat: 42.9, maxLat: 43.1 };
  const maskWithStrip = (halfWidthDeg: number): LandMask => ({
    regions: [region],
    water: [[...rectangle(-76.1, 42.9, -75.85, 43.1), rectangle(-75.975 - halfWidthDeg, 42.99, -75.975 + halfWidthDeg, 43 + 0.2 * KM_LAT)[0]]],
  });

  it('excludes graph edges across a 10 m spit and searches again', async () => {
    const r = await planRoute(start, goal, offline(graphOf([...south, ...north]), maskWithStrip(spitHalf)));
    expect(r.outcome).toBe('routed');
    expect(r.routedBy).toBe('graph');
    expect(r.log).toContainEqual(expect.stringMatching(
      /^\d edge\(s\) of the graph path cross the land mask \(a sand spit or breakwall below the build sources’ resolution\); excluded along with \d+ neighbouring edge\(s\) that cross it too, searching again$/,
    ));
    expect(r.waypoints.some((w) => w.lat > 43 + 0.4 * KM_LAT)).toBe(true);
    expect(middleLandM(r)).toBe(0);
    expect(r.segments.every((s) => s.verdict === 'clear')).toBe(true);
    expect(r.log).toContainEqual(expect.stringMatching(/^ROUTED BY THE GRAPH: \d+\.\d nm over \d+ edge\(s\), \d+\.\d nm charted deeper than the boat needs, 0\.0 nm not charted or not examined$/));
    expect(r.log).toContainEqual(expect.stringMatching(/^path simplified: \d+ graph edge\(s\) → \d+ segment\(s\), .* \(channels keep the chart’s own vertices; every open-water chord was proven against the land mask, 8 m sampling\)$/));
  });

  it('tolerates a land run of up to 250 m on a canal lane, and the planner refuses the leg', async () => {
    const canal = chain(line(-76, 43, -75.95, 43, 10), { d: null, lane: 'ERIE CANAL' });
    const halfWidth = 50 / mPerDegLon(43);
    const options = offline(graphOf([...canal, ...north]), maskWithStrip(halfWidth), { draftM: 2.5 });
    const r = await planRoute(start, goal, options);
    expect(r.outcome).toBe('routed');
    expect(r.log.some((l) => l.includes('cross the land mask'))).toBe(false);
    expect(r.canalLanes).toEqual(['ERIE CANAL']);
    expect(r.canalDistanceM).toBeGreaterThan(4000);
    expect(middleLandM(r)).toBeGreaterThan(90);
    const plan = (await planRouteLegs([start, goal], offline(graphOf([...canal, ...north]), maskWithStrip(halfWidth), { draftM: 2.5 })))!;
    expect(plan.legs[0].refusal).toBe('crosses-land');
    expect(plan.failedLegs).toHaveLength(1);
    expect(plan.combined).toBeNull();
  });

  it('never reports a stretch of an incomplete graph as clear', async () => {
    const graph = graphOf(south, { complete: false, failures: ['graph tile 11/1/1: HTTP 500'], log: ['INCOMPLETE: 1 graph tile(s) went unfetched.'] });
    const r = await planRoute(start, goal, offline(graph));
    expect(r.outcome).toBe('routed');
    expect(r.chartCoverage).toBe('incomplete');
    expect(r.segments.some((s) => s.verdict === 'clear')).toBe(false);
    expect(r.failures).toEqual(['graph tile 11/1/1: HTTP 500']);
    expect(r.log).toContain(
      'part of the routing graph behind this route went unread, so no stretch of it is reported as charted deeper than the boat needs, whatever the edges that did arrive say',
    );
  });

  it('widens the corridor when the graph has no path, then routes from the chart', async () => {
    const disjoint = graphOf([...chain(line(-76, 43 + KM_LAT, -76.01, 43 + KM_LAT, 2)), ...chain(line(-75.85, 43 + KM_LAT, -75.84, 43 + KM_LAT, 2))]);
    const options = offline(disjoint);
    const r = await planRoute(start, { lat: 43, lon: -75.85 }, options);
    expect(options.graphBoxes).toHaveLength(2);
    expect(options.graphBoxes[1].maxLon - options.graphBoxes[1].minLon).toBeGreaterThan(options.graphBoxes[0].maxLon - options.graphBoxes[0].minLon);
    const widen = r.log.findIndex((l) => l.startsWith('no path in the first box; widening the corridor to a 7.3 km margin'));
    const fallBack = r.log.indexOf('the routing graph found no path this boat can use; routing from the chart instead, which searches water the graph does not represent');
    expect(widen).toBeGreaterThan(0);
    expect(fallBack).toBeGreaterThan(widen);
    expect(r.routedBy).toBe('raster');
    expect(r.outcome).toBe('routed');
    expect(r.cellM).toBeGreaterThan(50);
  });

  it('judges the shore approaches from the chart', async () => {
    const offset = chain(line(-76, 43 + 0.3 * KM_LAT, -75.95, 43 + 0.3 * KM_LAT, 10));
    const land = rectangle(-76.01, 42.99, -75.98, 43 + 0.15 * KM_LAT);
    const r = await planRoute(start, goal, offline(graphOf(offset), null, { loadWaterModel: async (b) => deepModel(b, { landAreas: [land] }) }));
    expect(r.outcome).toBe('routed');
    expect(r.endpointGapM.start).toBeCloseTo(300, -1);
    expect(r.segments[0]).toMatchObject({ cellClass: 'land', verdict: 'hazard' });
    expect(r.segments.at(-1)).toMatchObject({ cellClass: 'passable', verdict: 'clear' });
    expect(r.log.at(-1)).toBe('shore approaches: first stretch crosses charted land; last stretch crosses passable water');

    const slow = await planRoute(start, goal, offline(graphOf(offset), null, {
      gapJudgeBudgetMs: 50,
      loadWaterModel: (b) => new Promise((resolve) => setTimeout(() => resolve(deepModel(b)), 300)),
    }));
    expect(slow.log).toContain('the shore approach was not examined in time (the chart service is slow); it is reported as not known');
    expect(slow.segments[0].verdict).toBe('unknown');
    expect(slow.log.at(-1)).toBe('shore approaches: first stretch could NOT be examined; last stretch could NOT be examined');
  });

  it('bends a shore approach round a breakwall the mask knows', async () => {
    const offset = chain(line(-76, 43 + 0.3 * KM_LAT, -75.95, 43 + 0.3 * KM_LAT, 10));
    // A breakwall wide enough that no node within the open-water snap's reach lies clear of it.
    const pier = rectangle(-76.012, 43 + 0.13 * KM_LAT, -75.988, 43 + 0.17 * KM_LAT)[0];
    const mask: LandMask = { regions: [region], water: [[...rectangle(-76.1, 42.9, -75.85, 43.1), pier]] };
    const r = await planRoute(start, goal, offline(graphOf(offset), mask));
    expect(r.outcome).toBe('routed');
    expect(r.log).toContain('the start shore approach follows the mask’s water around charted structures');
    const onPier = (p: { lat: number; lon: number }) => p.lon > -76.012 && p.lon < -75.988 && p.lat > 43 + 0.13 * KM_LAT && p.lat < 43 + 0.17 * KM_LAT;
    const approach = r.segments.slice(0, r.segments.findIndex((s) => s.to.lat === 43 + 0.3 * KM_LAT || Math.abs(s.to.lat - (43 + 0.3 * KM_LAT)) < 1e-5) + 1);
    expect(approach.length).toBeGreaterThan(1);
    for (const s of approach) {
      expect(s.cellClass).toBe('passable');
      for (const p of samplesAlong(s.from, s.to, 2)) expect(onPier(p)).toBe(false);
    }
  });

  it('routes over the raster when asked to and can compare the graph', async () => {
    const r = await planRoute(start, goal, offline(graphOf(south), null, { routingModel: 'raster', compareGraph: true }));
    expect(r.routedBy).toBe('raster');
    expect(r.graphComparison).toMatchObject({ outcome: 'routed', edgeCount: 10, complete: true });
    expect(r.waypoints[0]).toBe(start);
    expect(r.waypoints.slice(1, -1).every((w) => /^wp_t\d{8}$/.test(String(w.id)))).toBe(true);
  });
});

describe('planRouteLegs', () => {
  const middle = { lat: 43, lon: -75.975, id: 'wp_middle001', name: '' };
  const a = { ...start, id: 'wp_start0001' }, b = { ...goal, id: 'wp_goal00001' };

  it('answers nothing for fewer than two waypoints', async () => {
    expect(await planRouteLegs([a], offline(null))).toBeNull();
  });

  it('joins the legs, keeping a seam waypoint once, with a log line per leg', async () => {
    const plan = (await planRouteLegs([a, middle, b], offline(graphOf(south))))!;
    expect(plan.failedLegs).toEqual([]);
    expect(plan.routers).toEqual(['graph']);
    const c = plan.combined!;
    expect(c.waypoints.filter((w) => w.id === 'wp_middle001')).toHaveLength(1);
    expect(c.waypoints[0]).toMatchObject({ id: 'wp_start0001', via: 'placed' });
    expect(c.waypoints.at(-1)).toMatchObject({ id: 'wp_goal00001', via: 'placed' });
    expect(c.waypoints.filter((w) => w.via === 'placed')).toHaveLength(3);
    expect(c.segments).toHaveLength(plan.legs[0].result.segments.length + plan.legs[1].result.segments.length);
    expect(c.distanceM).toBeCloseTo(plan.legs[0].result.distanceM + plan.legs[1].result.distanceM);
    expect(c.cellM).toBeNull();
    expect(c.log[0]).toBe('── leg 1 of 2: Harbour → 43.0000, -75.9750 (graph)');
    expect(c.log).toContain('── leg 2 of 2: 43.0000, -75.9750 → Point (graph)');
    for (let i = 1; i < c.segments.length; i++) expect(c.segments[i].from).toBe(c.segments[i - 1].to);
  });

  it('a failed land mask leaves its leg unchecked, and the joined route calls nothing clear', async () => {
    let calls = 0;
    const plan = (await planRouteLegs([a, middle, b], offline(graphOf(south), null, {
      // The second leg's mask does not load; the first leg's service simply has none.
      loadLandMask: async () => {
        if (++calls === 2) throw new Error('land mask tile 11/575/750: FAILED — HTTP 500');
        return null;
      },
    })))!;
    const [first, second] = plan.legs.map((l) => l.result);
    expect(first.chartCoverage).toBe('complete');
    expect(first.segments.every((s) => s.verdict === 'clear')).toBe(true);
    expect(second.chartCoverage).toBe('incomplete');
    expect(second.failures).toEqual(['land mask: land mask tile 11/575/750: FAILED — HTTP 500']);
    expect(second.log).toContain(
      'INCOMPLETE: land mask: land mask tile 11/575/750: FAILED — HTTP 500. The graph path cannot be checked against what did not load, so no stretch of it is reported as charted deeper than the boat needs.',
    );
    expect(second.segments.some((s) => s.verdict === 'clear')).toBe(false);
    const c = plan.combined!;
    expect(c.chartCoverage).toBe('incomplete');
    expect(c.segments.some((s) => s.verdict === 'clear')).toBe(false);
    expect(c.distanceByVerdict.clear).toBe(0);
  });

  it('refuses a leg with no path', async () => {
    const plan = (await planRouteLegs([a, { lat: 44, lon: -76 }], offline(null, null, { loadWaterModel: async (box) => deepModel(box, { landAreas: [rectangle(-77, 42, -75, 45)] }) })))!;
    expect(plan.legs[0].refusal).toBe('no-path');
    expect(plan.combined).toBeNull();
  });
});
