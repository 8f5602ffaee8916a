// @vitest-environment jsdom
// The route view rendered over memory storage, with the engine and the depth check replaced
// by answers the tests choose: clearing a route stores nothing, a refused build still lets
// the user check the depths along the placed waypoints, and an engine hazard is marked as
// possibly land until a depth check has run.

import { act, useState } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryStorage, readKey, setWebStorage, writeKey } from '../../core/base/webStorage';
import { checkRouteDepths } from '../depthCheck/checkRouteDepths';
import type { DepthCheckRun } from '../depthCheck/runDepthCheck';
import { straightResult } from '../route/gridRoute';
import type { RoutePlan, RouteResult, RouteWaypoint } from '../route/vocabulary';
import { emptyByCellClass, emptyByVerdict } from '../route/vocabulary';
import { PLANNER_SETTINGS_KEY, readPlannerSettings } from './plannerSettings';
import { CHECK_PLACED_LABEL, RouteView } from './RouteView';
import { CURRENT_ROUTE_KEY, TRIP_LIBRARY_KEY } from './tripLibrary';
import { NAV_ACK_KEY, TripsScreen } from './TripsScreen';
import type { TripRoute } from '../route/tripRoute';
import { button, cleanup, mountRoot, press as click, text } from '../../core/base/testing/dom';

// The renderer does not run in jsdom: the overlay is drawn over a plain projection.
vi.mock('../map/MiniMap', () => ({
  MiniMap: ({ children }: { children?: unknown }) => {
    const ctx = {
      lat: 43, lon: -76, zoom: 10, widthPx: 800, heightPx: 600,
      project: (lat: number, lon: number) => ({ x: (lon + 77) * 400, y: (44 - lat) * 400 }),
      unproject: (x: number, y: number) => ({ lat: 44 - y / 400, lon: x / 400 - 77 }),
    };
    return typeof children === 'function' ? children(ctx) : null;
  },
}));

const engine = vi.hoisted(() => ({ plan: null as unknown, checks: [] as { waypoints: { id: string }[] }[], check: null as null | ((route: never) => Promise<unknown>) }));
vi.mock('../route/planRoute', async (original) => ({
  ...(await original<typeof import('../route/planRoute')>()),
  planRouteLegs: async () => engine.plan,
}));
vi.mock('../depthCheck/runDepthCheck', () => ({
  runDepthCheck: (route: { waypoints: { id: string }[] }) => {
    engine.checks.push(route);
    return engine.check!(route as never);
  },
}));

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  setWebStorage(new MemoryStorage());
  sessionStorage.clear();
  sessionStorage.setItem(NAV_ACK_KEY, '1');
  engine.plan = null;
  engine.checks = [];
  engine.check = async (route) => ({ result: await checkRouteDepths(route, { draftM: 1.5, sampler: async () => 5 }), survey: null, quality: null }) as DepthCheckRun;
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  setWebStorage(null);
});

const wp = (id: string, lat: number, lon: number, via: 'placed' | 'routed' = 'placed') => ({ id, name: id, lat, lon, via });
const route: TripRoute = {
  id: 'r1',
  name: 'Harbour run',
  // A routed point from an earlier build sits between the two placed ones.
  waypoints: [wp('A', 43, -76), wp('x', 43.01, -75.99, 'routed'), wp('B', 43, -75.95)],
  plannedSpeedKts: null,
  departAt: null,
  updatedAt: 1,
};

function routedPlan(over: Partial<RouteResult>): RoutePlan {
  const [a, b] = [route.waypoints[0], route.waypoints[2]] as RouteWaypoint[];
  const r: RouteResult = { ...straightResult(a, b, 'no-path'), outcome: 'routed', chartCoverage: 'complete', routedBy: 'graph', ...over };
  return { legs: [{ from: a, to: b, result: r, midRouteLandM: 0, refusal: null }], failedLegs: [], routers: ['graph'], combined: r };
}

function Host() {
  const [r, setR] = useState(route);
  return <RouteView route={r} settings={{ ...readPlannerSettings(), draftM: 1.5 }} save={setR} onBack={() => {}} onClear={() => {}} buildOnOpen />;
}

const renderView = () => act(async () => root.render(<Host />));

describe('the route view', () => {
  it('clearing a route stores nothing: no empty route joins the library', async () => {
    writeKey(CURRENT_ROUTE_KEY, JSON.stringify(route));
    writeKey(TRIP_LIBRARY_KEY, JSON.stringify({ routes: [route], trips: [] }));
    await act(async () => root.render(<TripsScreen openSettings={() => {}} />));
    await click('Harbour run');
    for (let i = 0; i < 2; i++) {
      await click('Clear route');
      expect(readKey(CURRENT_ROUTE_KEY)).toBe('');
      expect(JSON.parse(readKey(TRIP_LIBRARY_KEY)!).routes.map((r: TripRoute) => r.id)).toEqual(['r1']);
      // The cleared view has nothing to clear until a waypoint is added.
      expect(button('Clear route')).toBeUndefined();
      await click('← All routes');
      expect(text()).not.toContain('Empty route');
      await click('Harbour run');
    }
  });

  it('after a refused build, checks the depths along the placed waypoints', async () => {
    writeKey(PLANNER_SETTINGS_KEY, JSON.stringify({ draftM: 1.5 }));
    const [a, b] = [route.waypoints[0], route.waypoints[2]] as RouteWaypoint[];
    const refused = { from: a, to: b, result: straightResult(a, b, 'no-path'), midRouteLandM: 0, refusal: 'no-path' as const };
    engine.plan = { legs: [refused], failedLegs: [refused], routers: ['raster'], combined: null } satisfies RoutePlan;
    await renderView();
    await vi.waitFor(() => expect(text()).toContain('You can still place waypoints yourself and check the depths along them.'));
    expect(engine.checks).toEqual([]);
    await click(CHECK_PLACED_LABEL);
    await vi.waitFor(() => expect(text()).toContain('points had chart data'));
    expect(engine.checks.map((r) => r.waypoints.map((w) => w.id))).toEqual([['A', 'B']]);
  });

  it.each([
    { distanceUnit: 'metric', shallowest: '5.00 m' },
    { distanceUnit: 'nautical', shallowest: '16.4 ft' },
  ])('the depth check gives its depths in the planner’s unit ($distanceUnit)', async ({ distanceUnit, shallowest }) => {
    writeKey(PLANNER_SETTINGS_KEY, JSON.stringify({ draftM: 1.5, distanceUnit }));
    const [a, b] = [route.waypoints[0], route.waypoints[2]] as RouteWaypoint[];
    const refused = { from: a, to: b, result: straightResult(a, b, 'no-path'), midRouteLandM: 0, refusal: 'no-path' as const };
    engine.plan = { legs: [refused], failedLegs: [refused], routers: ['raster'], combined: null } satisfies RoutePlan;
    await act(async () => root.render(<RouteView route={route} settings={readPlannerSettings()} save={() => {}} onBack={() => {}} onClear={() => {}} buildOnOpen />));
    await vi.waitFor(() => expect(button(CHECK_PLACED_LABEL)).toBeDefined());
    await click(CHECK_PLACED_LABEL);
    await vi.waitFor(() => expect(text()).toContain('points had chart data'));
    expect(text()).toContain(`Shallowest charted depth was ${shallowest} below chart datum.`);
  });

  it('marks an engine hazard as land or obstruction until the depth check answers', async () => {
    const [a, b] = [route.waypoints[0], route.waypoints[2]] as RouteWaypoint[];
    const mid = { id: 'm', name: '', lat: 43, lon: -75.975 };
    const byVerdict = { ...emptyByVerdict(), clear: 2000, hazard: 2000 };
    const byClass = { ...emptyByCellClass(), passable: 2000, land: 2000 };
    engine.plan = routedPlan({
      waypoints: [a, mid, b],
      segments: [
        { from: a, to: mid, distanceM: 2000, verdict: 'clear', cellClass: 'passable', shallowestChartedDepthM: 5, cellCount: 3, cellsWithNoChartedDepth: 0 },
        { from: mid, to: b, distanceM: 2000, verdict: 'hazard', cellClass: 'land', shallowestChartedDepthM: null, cellCount: 3, cellsWithNoChartedDepth: 3 },
      ],
      distanceByVerdict: byVerdict,
      distanceByCellClass: byClass,
      distanceM: 4000,
    });
    let answer: (run: DepthCheckRun) => void = () => {};
    engine.check = () => new Promise((resolve) => (answer = resolve));
    await renderView();
    await vi.waitFor(() => expect(engine.checks).toHaveLength(1));
    expect(button('Land or obstruction')).toBeTruthy();
    expect(button('Obstruction')).toBeUndefined();
    await click('Land or obstruction');
    expect(text()).toContain('This stretch crosses land, or passes a wreck, rock or other obstruction the chart records.');
    // Once the check's samples draw the marks, its hazards are the chart's dangers.
    await act(async () => answer({ result: await checkRouteDepths({ waypoints: [a, b] as never }, { draftM: 1.5, sampler: async () => 5 }), survey: null, quality: null }));
    expect(button('Land or obstruction')).toBeUndefined();
  });
});
