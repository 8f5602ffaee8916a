import { describe, expect, it, vi } from 'vitest';

import { emptyByCellClass, emptyByVerdict, type RoutePlan, type RouteWaypoint } from '../route/vocabulary';
import { RouteRunner, type RunnerInputs } from './routeRunner';
import type { TripRoute, TripWaypoint } from '../route/tripRoute';

const wp = (id: string, lat: number, via: TripWaypoint['via'] = 'placed'): TripWaypoint => ({ id, name: '', lat, lon: -80, via });
const start: TripRoute = { id: 'r', name: '', waypoints: [wp('a', 42), wp('b', 42.1)], plannedSpeedKts: null, departAt: null, updatedAt: 0 };

function planOf(waypoints: readonly TripWaypoint[]): RoutePlan {
  const joined: RouteWaypoint[] = [{ ...waypoints[0] }, { id: 'mid', name: '', lat: (waypoints[0].lat + waypoints[1].lat) / 2, lon: -80.01, via: 'routed' }, { ...waypoints[1] }];
  const combined = {
    waypoints: joined, segments: [], distanceM: 1, directDistanceM: 1, distanceByVerdict: emptyByVerdict(), distanceByCellClass: emptyByCellClass(),
    outcome: 'routed' as const, chartCoverage: 'complete' as const, endpointGapM: { start: 0, goal: 0 }, failures: [], bbox: null, cellM: null,
    requiredDepthM: 2, graphComparison: null, routedBy: 'graph' as const, canalDistanceM: 0, canalLanes: [], canalSections: [], log: [],
  };
  return { legs: [], failedLegs: [], routers: ['graph'], combined };
}

function harness() {
  let inputs: RunnerInputs = { route: start, draftM: 1.5, keelClearanceM: null };
  const builds: { waypoints: TripWaypoint[]; resolve: (p: RoutePlan) => void }[] = [];
  const checks: RunnerInputs[] = [];
  const applied: TripRoute[] = [];
  const runner = new RouteRunner<string>({
    current: () => inputs,
    plan: (waypoints) => new Promise((resolve) => builds.push({ waypoints, resolve })),
    check: async (i) => (checks.push(i), 'checked'),
    apply: (r) => {
      applied.push(r);
      inputs = { ...inputs, route: r };
    },
    onState: () => {},
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  });
  return { runner, builds, checks, applied, get: () => inputs, set: (r: TripRoute) => (inputs = { ...inputs, route: r }) };
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

describe('the route runner', () => {
  it('an edit during a build keeps the edit: the late answer is dropped and the next build follows', async () => {
    const h = harness();
    void h.runner.build();
    expect(h.builds.length).toBe(1);
    const moved = { ...start, waypoints: [wp('a', 42), wp('b', 42.2)] };
    h.set(moved);
    h.builds[0].resolve(planOf(h.builds[0].waypoints));
    await flush();
    expect(h.applied).toEqual([]);
    expect(h.builds.length).toBe(2);
    expect(h.builds[1].waypoints[1].lat).toBe(42.2);
    h.builds[1].resolve(planOf(h.builds[1].waypoints));
    await flush();
    expect(h.applied.length).toBe(1);
    expect(h.applied[0].waypoints.map((w) => [w.id, w.via])).toEqual([['a', 'placed'], ['mid', 'routed'], ['b', 'placed']]);
    expect(h.get().route.waypoints[2].lat).toBe(42.2);
    expect(h.runner.state.check).toBe('checked');
  });

  it('a draft changed during a build drops the answer too', async () => {
    const h = harness();
    void h.runner.build();
    Object.assign(h.get(), { draftM: 2 });
    h.builds[0].resolve(planOf(h.builds[0].waypoints));
    await flush();
    expect(h.applied).toEqual([]);
    expect(h.builds.length).toBe(2);
  });

  it('moving an engine-added point checks 700 ms after the last edit, without building', async () => {
    vi.useFakeTimers();
    try {
      const h = harness();
      const withMid: TripRoute = { ...start, waypoints: [wp('a', 42), wp('m', 42.05, 'routed'), wp('b', 42.1)] };
      h.set(withMid);
      const moved = (lat: number): TripRoute => ({ ...withMid, waypoints: withMid.waypoints.map((w) => (w.id === 'm' ? { ...w, lat } : w)) });
      h.runner.edited(withMid, moved(42.06));
      h.set(moved(42.06));
      vi.advanceTimersByTime(500);
      h.runner.edited(moved(42.06), moved(42.07));
      h.set(moved(42.07));
      vi.advanceTimersByTime(699);
      expect(h.checks.length).toBe(0);
      await vi.advanceTimersByTimeAsync(1);
      expect(h.checks.length).toBe(1);
      expect(h.builds.length).toBe(0);
      h.runner.edited(moved(42.07), { ...moved(42.07), waypoints: [...moved(42.07).waypoints, wp('c', 42.2)] });
      expect(h.builds.length).toBe(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
