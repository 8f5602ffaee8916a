import { describe, expect, it } from 'vitest';

import { emptyByCellClass, emptyByVerdict, type RouteLeg, type RoutePlan, type RouteResult, type RouteWaypoint } from '../route/vocabulary';
import {
  canalNote,
  dangerCard,
  formatBearing,
  gestureOf,
  markCard,
  mergeBadges,
  nextSelection,
  planInputKey,
  refusalLines,
  routedLines,
  runsFromSamples,
} from './routeView';

const fmt = (m: number) => `${(m / 1000).toFixed(1)} km`;
const depth = (m: number) => `${m.toFixed(2)} m`;

function result(over: Partial<RouteResult> = {}): RouteResult {
  return {
    waypoints: [],
    segments: [],
    distanceM: 10_000,
    directDistanceM: 8_000,
    distanceByVerdict: emptyByVerdict(),
    distanceByCellClass: emptyByCellClass(),
    outcome: 'routed',
    chartCoverage: 'complete',
    endpointGapM: { start: 0, goal: 0 },
    failures: [],
    bbox: null,
    cellM: null,
    requiredDepthM: 2,
    graphComparison: null,
    routedBy: 'graph',
    canalDistanceM: 0,
    canalLanes: [],
    canalSections: [],
    log: [],
    ...over,
  };
}

const w = (name: string, lat = 42, lon = -80): RouteWaypoint => ({ id: name || `${lat}`, name, lat, lon });
const leg = (from: RouteWaypoint, to: RouteWaypoint, over: Partial<RouteLeg> = {}, r: Partial<RouteResult> = {}): RouteLeg => ({
  from,
  to,
  result: result(r),
  midRouteLandM: 0,
  refusal: null,
  ...over,
});

describe('map gestures', () => {
  it.each([
    { dx: 0, dy: 0, on: false, want: 'add-waypoint' },
    { dx: 8, dy: 0, on: false, want: 'add-waypoint' },
    { dx: 6, dy: 6, on: false, want: 'pan' },
    { dx: 9, dy: 0, on: false, want: 'pan' },
    { dx: 0, dy: 8, on: true, want: 'select-waypoint' },
    { dx: 0, dy: 9, on: true, want: 'move-waypoint' },
  ])('a pointer moved ($dx, $dy) px, on a waypoint: $on → $want', ({ dx, dy, on, want }) =>
    expect(gestureOf({ x: 100, y: 100 }, { x: 100 + dx, y: 100 + dy }, on)).toBe(want));

  it('tapping the selected waypoint clears the selection', () => {
    expect(nextSelection(null, 'a')).toBe('a');
    expect(nextSelection('a', 'a')).toBeNull();
    expect(nextSelection('a', 'b')).toBe('b');
  });
});

describe('depth marks', () => {
  it.each([
    { gap: 47, verdicts: ['shallow', 'shallow'], badges: 1 },
    { gap: 49, verdicts: ['shallow', 'shallow'], badges: 2 },
    { gap: 10, verdicts: ['shallow', 'unknown'], badges: 2 },
  ])('$verdicts badges $gap px apart make $badges', ({ gap, verdicts, badges }) => {
    const merged = mergeBadges(verdicts.map((v, i) => ({ verdict: v as 'shallow', at: { x: i * gap, y: 0 }, item: i })));
    expect(merged.length).toBe(badges);
  });

  it('runs are the consecutive non-clear samples of one verdict, with their least depth', () => {
    const s = (verdict: 'clear' | 'shallow' | 'unknown', depthM: number | null, lat: number) => ({ lat, lon: 0, depthM, verdict });
    const runs = runsFromSamples([s('clear', 5, 0), s('shallow', 1.2, 0.001), s('shallow', 0.9, 0.002), s('unknown', null, 0.003), s('clear', 4, 0.004)]);
    expect(runs.map((r) => [r.verdict, r.points.length, r.leastDepthM])).toEqual([['shallow', 2, 0.9], ['unknown', 1, null]]);
    const card = markCard(runs[0], false, fmt, depth);
    expect(card).toMatchObject({ chip: 'Too shallow', title: 'Shallower than your boat needs' });
    expect(card.body).toMatch(/ This stretch: about 0\.1 km\. Shallowest charted depth: 0\.90 m\.$/);
    expect(markCard(runs[1], false, fmt, depth).body).not.toContain('This stretch');
    expect(markCard({ ...runs[0], verdict: 'hazard' }, true, fmt, depth).chip).toBe('Land or obstruction');
  });

  it.each([
    { d: { objectClass: 'WRECKS', distanceM: 40.4, valsouM: 1.5, watlev: 3 }, want: 'A wreck is charted at this spot, 40 m from your route. Charted depth over it: 1.50 m. It is always underwater. Your route passes close to it — check this spot on an official chart.' },
    { d: { objectClass: 'UWTROC', distanceM: 60, valsouM: null, watlev: 4 }, want: 'An underwater rock is charted at this spot, 60 m from your route. The chart records no depth over it. It covers and uncovers with the water level. Your route does not pass within 50 m of it, so the route is not marked.' },
  ])('danger card: $d.objectClass', ({ d, want }) => expect(dangerCard(d, depth).body).toBe(want));

  it('bearings read as three digits', () => {
    expect([5.2, 89.6, 359.7].map(formatBearing)).toEqual(['005°', '090°', '000°']);
  });
});

describe('the build panel', () => {
  const a = w('Erie'), b = w('', 42.5, -80.123), c = w('Dover');

  it('every leg refused: the headline says no usable path could be built', () => {
    const plan: RoutePlan = {
      legs: [leg(a, b, { refusal: 'no-path' }, { outcome: 'no-path' }), leg(b, c, { refusal: 'crosses-land', midRouteLandM: 1200 })],
      failedLegs: [],
      routers: ['graph'],
      combined: null,
    };
    plan.failedLegs = plan.legs;
    const r = refusalLines(plan, fmt);
    expect(r.headline!.startsWith('No usable path could be built. A route is only as good as its worst leg')).toBe(true);
    expect(r.failed).toEqual([
      'Erie → 42.500, -80.123 — no path through charted, deep-enough water',
      '42.500, -80.123 → Dover — the only path found crosses 1.2 km of land',
    ]);
    expect(r.reason).toEqual([]);
  });

  it('one of three legs refused: counted, and its reason block follows', () => {
    const bad = leg(b, c, { refusal: 'no-path' }, { outcome: 'not-built', log: ['CAPPED: 200 km is beyond 185.2 km'] });
    const plan: RoutePlan = { legs: [leg(a, b), bad, leg(c, a)], failedLegs: [bad], routers: ['graph'], combined: null };
    const r = refusalLines(plan, fmt);
    expect(r.headline!.startsWith('1 of 3 legs are not usable, so there is no route to show. ')).toBe(true);
    expect(r.note).toBe('Move the stop at one end of that leg into open water, or drop it.');
    expect((r.reason[0] as { text: string }).text).toBe(
      'These two waypoints are too far apart to auto-route between, so no chart was fetched and no path was worked out — try two waypoints closer together.',
    );
  });

  it('a NO-WATER line names the waypoint that sits on land', () => {
    const plan: RoutePlan = { legs: [leg(a, c, { refusal: 'no-path' }, { outcome: 'no-path', log: ['NO-WATER: the goal is 6 km from water'] })], failedLegs: [], routers: ['raster'], combined: null };
    plan.failedLegs = plan.legs;
    expect((refusalLines(plan, fmt).reason[0] as { text: string }).text).toBe(
      '“Dover” sits on charted land or in water your boat can’t use, with no water deep enough for your boat anywhere near it. No path was computed.',
    );
  });

  it.each([
    { heightFt: 19.5, want: ' Your vessel height (19.5 ft) is 1.5 ft under it on the published figure.' },
    { heightFt: 20.5, want: ' Your vessel height (20.5 ft) does not clear it.' },
  ])('under the lowest canal bridge with a $heightFt ft vessel', ({ heightFt, want }) => {
    const lines = canalNote(result({ canalDistanceM: 30_000, canalLanes: ['OSWEGO CANAL'], canalSections: ['Oswego Canal'] }), heightFt * 0.3048, fmt, 'https://canals.example')!;
    const bridge = (lines[2] as { text: string }).text;
    expect(bridge.startsWith('Lowest fixed bridge at least 21 ft — measure your air draft, not your mast.')).toBe(true);
    expect(bridge.endsWith(want)).toBe(true);
    expect((lines[0] as { text: string }).text.startsWith('30.0 km of this path runs in the Oswego Canal.')).toBe(true);
  });

  it('a canal stretch in an answer without its sections gives no canal note rather than throwing', () => {
    const bare = { ...result({ canalDistanceM: 30_000, canalLanes: ['OSWEGO CANAL'] }), canalSections: undefined } as unknown as Parameters<typeof canalNote>[0];
    expect(canalNote(bare, null, fmt, 'https://canals.example')).toBeNull();
  });

  it('a routed plan: the most severe warning first, one line per verdict, then the totals', () => {
    const r = result({
      distanceByVerdict: { clear: 9000, shallow: 0, hazard: 0, unknown: 1000 },
      chartCoverage: 'incomplete',
      waypoints: [a, b, c],
    });
    const plan: RoutePlan = { legs: [leg(a, b), leg(b, c, {}, { routedBy: 'raster' })], failedLegs: [], routers: ['graph', 'raster'], combined: r };
    const texts = routedLines(plan, r, null, fmt, 'https://x').map((l) => ('text' in l ? l.text : ''));
    expect(texts[0]).toBe(
      'No stretch of this path is reported as charted deep enough for your boat. Nothing is known about the depth there — that is not the same as it being deep enough.',
    );
    expect(texts[1]).toBe('1.0 km not known — part of the chart behind this path went unread');
    expect(texts[2]).toBe('9.0 km charted deep enough');
    expect(texts.at(-2)).toBe(
      '10.0 km in 3 waypoints, against 8.0 km in a straight line. Built as 2 legs, one between each pair of places you chose. Some legs were computed from the prepared routing graph and others from the chart grid, depending on where the graph covers.',
    );
  });
});

describe('late answers', () => {
  it('the key changes with a placed position, the draft or the clearance, not with a routed point', () => {
    const route = {
      waypoints: [
        { id: 'a', name: '', lat: 1, lon: 1, via: 'placed' as const },
        { id: 'r', name: '', lat: 1.5, lon: 1, via: 'routed' as const },
        { id: 'b', name: '', lat: 2, lon: 1, via: 'placed' as const },
      ],
    };
    const key = planInputKey(route, 1.5, null);
    expect(planInputKey({ waypoints: route.waypoints.map((x) => (x.id === 'r' ? { ...x, lat: 1.6 } : x)) }, 1.5, null)).toBe(key);
    expect(planInputKey({ waypoints: route.waypoints.map((x) => (x.id === 'b' ? { ...x, lat: 2.1 } : x)) }, 1.5, null)).not.toBe(key);
    expect(planInputKey(route, 1.6, null)).not.toBe(key);
    expect(planInputKey(route, 1.5, 0.3)).not.toBe(key);
  });
});
