import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, readKey, setWebStorage, writeKey } from '../../core/base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { formatPlannerLength, lengthUnitFor, normalisePlannerSettings, plannerLengthUnit, readPlannerSettings, savePlannerSettings } from './plannerSettings';
import { packRoute, plannerRouteLink, routeCheckRuns, textOfBase64Url } from './plannerLink';
import {
  CURRENT_ROUTE_KEY,
  parseTripLibrary,
  readTripLibrary,
  resolveTrip,
  routeDisplayName,
  saveCurrentRoute,
  saveTripLibrary,
  TRIP_LIBRARY_KEY,
  tripAsRoute,
  tripDisplayName,
  tripTotals,
  upsertRoute,
} from './tripLibrary';
import {
  formatRouteDistance,
  formatRouteDuration,
  formatRouteSpeed,
  readRoute,
  routeLegs,
  routeSummary,
  sampleRoute,
  speedInputToKnots,
  type TripRoute,
  type TripWaypoint,
} from '../route/tripRoute';

const wp = (id: string, lat: number, lon: number, name = '', via: TripWaypoint['via'] = 'placed'): TripWaypoint => ({ id, name, lat, lon, via });
const route = (over: Partial<TripRoute> = {}): TripRoute => ({
  id: 'r1',
  name: '',
  waypoints: [wp('a', 42, -80), wp('b', 42.1, -80)],
  plannedSpeedKts: null,
  departAt: null,
  updatedAt: 0,
  ...over,
});
/** Metres of latitude per degree at the haversine radius. */
const M_PER_DEG_LAT = (Math.PI * 6_371_000) / 180;

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
});
afterEach(() => setWebStorage(null));

describe('route records', () => {
  it('one invalid waypoint makes the whole route unreadable', () => {
    expect(readRoute({ waypoints: [{ lat: 42, lon: -80 }, { lat: 91, lon: -80 }] })).toBeNull();
    expect(readRoute({ waypoints: [{ lat: '42.5', lon: '-80' }] })?.waypoints[0]).toMatchObject({ lat: 42.5, lon: -80, via: 'placed' });
    expect(readRoute('not json')).toBeNull();
  });

  it('a repeated or missing waypoint id gets a new one; the other fields fall back', () => {
    let n = 0;
    const r = readRoute(
      { waypoints: [{ id: 'x', lat: 1, lon: 1 }, { id: 'x', lat: 2, lon: 2, via: 'routed' }, { lat: 3, lon: 3 }], plannedSpeedKts: 0, departAt: 'soon' },
      () => `new${++n}`,
    )!;
    expect(r.waypoints.map((w) => w.id)).toEqual(['x', 'new1', 'new2']);
    expect(r.waypoints[1].via).toBe('routed');
    expect(r).toMatchObject({ name: '', plannedSpeedKts: null, departAt: null, updatedAt: 0 });
    expect(r.id).toMatch(/^[a-z0-9]{10}$/);
  });

  it('legs carry the running time and arrival only while every leg has one', () => {
    const r = route({ plannedSpeedKts: 6, departAt: 1_000_000, waypoints: [wp('a', 0, 0), wp('b', 0.1, 0), wp('c', 0.1, 0.1)] });
    const legs = routeLegs(r);
    expect(legs[0].bearingDeg).toBeCloseTo(0, 6);
    expect(legs[1].bearingDeg).toBeCloseTo(90, 1);
    expect(legs[0].durationSec!).toBeCloseTo(legs[0].distanceM / ((6 * 1852) / 3600), 6);
    expect(legs[1].arriveAt).toBe(Math.round(1_000_000 + (legs[0].durationSec! + legs[1].durationSec!) * 1000));
    const s = routeSummary({ ...r, plannedSpeedKts: null });
    expect(s).toMatchObject({ durationSec: null, arriveAt: null, legCount: 2, waypointCount: 3 });
    expect(routeSummary({ ...r, waypoints: [r.waypoints[0]] })).toMatchObject({ durationSec: 0, arriveAt: 1_000_000 });
  });

  it('a 300 nm leg is sampled about every 557 m, short legs every 100 m with both ends', () => {
    const long = sampleRoute(route({ waypoints: [wp('a', 0, 0), wp('b', 555_600 / M_PER_DEG_LAT, 0)] }), 100);
    expect(long.length).toBe(999);
    expect(555_600 / (long.length - 1)).toBeCloseTo(556.7, 0);
    const short = sampleRoute(route({ waypoints: [wp('a', 0, 0), wp('b', 990 / M_PER_DEG_LAT, 0), wp('c', 990 / M_PER_DEG_LAT, 250 / M_PER_DEG_LAT)] }), 100);
    expect(short.length).toBe(1 + 10 + 3);
    expect(short.filter((s) => s.waypointIndex !== null).map((s) => s.waypointIndex)).toEqual([0, 1, 2]);
  });

  it.each([
    { m: 1852 * 0.5, unit: 'nautical' as const, want: '0.50 nm' },
    { m: 1852 * 12.34, unit: 'nautical' as const, want: '12.3 nm' },
    { m: 1609.344 * 3, unit: 'statute' as const, want: '3.0 mi' },
    { m: 999, unit: 'metric' as const, want: '1.00 km' },
  ])('$m m in $unit reads $want', ({ m, unit, want }) => expect(formatRouteDistance(m, unit)).toBe(want));

  it.each([
    { s: 45 * 60, want: '45m' },
    { s: 3 * 3600 + 5 * 60, want: '3h 5m' },
    { s: 2 * 86400 + 7 * 3600 + 59 * 60, want: '2d 7h' },
  ])('$s s runs $want', ({ s, want }) => expect(formatRouteDuration(s)).toBe(want));

  it('speeds convert between the units and knots', () => {
    expect(formatRouteSpeed(10, 'metric')).toBe('18.5 km/h');
    expect(formatRouteSpeed(10, 'statute')).toBe('11.5 mph');
    expect(speedInputToKnots('18.52', 'metric')).toBeCloseTo(10, 6);
    expect(speedInputToKnots('0', 'nautical')).toBeNull();
    expect(speedInputToKnots('fast', 'nautical')).toBeNull();
  });
});

describe('planner settings', () => {
  it.each([
    { unit: 'metric' as const, want: '1.50 m' },
    { unit: 'nautical' as const, want: '4.9 ft' },
    { unit: 'statute' as const, want: '4.9 ft' },
  ])('a 1.5 m draft with the $unit unit reads $want', ({ unit, want }) => expect(formatPlannerLength(1.5, lengthUnitFor(unit))).toBe(want));

  it('without a planner unit the vessel unit decides feet or metres', () => {
    expect(plannerLengthUnit(null, 'imperial')).toBe('ft');
    expect(plannerLengthUnit(null, 'metric')).toBe('m');
    expect(plannerLengthUnit({ distanceUnit: 'metric' }, 'imperial')).toBe('m');
  });

  it('values out of bounds are not set; saving normalises and announces', () => {
    expect(normalisePlannerSettings({ draftM: 31, defaultSpeedKts: 0, keelClearanceM: 10, vesselHeightM: 60, distanceUnit: 'furlongs', routingModel: 'magic' })).toEqual({
      draftM: null,
      keelClearanceM: 10,
      distanceUnit: 'nautical',
      routingModel: 'auto',
      defaultSpeedKts: null,
      vesselHeightM: 60,
    });
    let heard = 0;
    const off = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => heard++);
    savePlannerSettings({ draftM: 1.2, defaultSpeedKts: 81 });
    off();
    expect(heard).toBe(1);
    expect(readPlannerSettings()).toMatchObject({ draftM: 1.2, defaultSpeedKts: null });
  });
});

describe('planner links', () => {
  const unpack = (link: string) => {
    const packed = link.split('#r=')[1];
    expect(packed.startsWith('1.')).toBe(true);
    expect(packed).not.toMatch(/[+/=]/);
    return JSON.parse(textOfBase64Url(packed.slice(2))) as Record<string, unknown>;
  };

  it('201 waypoints give no link, 200 do; an empty route none', () => {
    const many = (n: number) => route({ waypoints: Array.from({ length: n }, (_, i) => wp(`w${i}`, 40 + i / 1000, -80)) });
    expect(plannerRouteLink(many(201), null, 'https://p.example')).toBeNull();
    expect(plannerRouteLink(many(200), null, 'https://p.example')).toMatch(/^https:\/\/p\.example\/#r=1\./);
    expect(plannerRouteLink(many(0), null, 'https://p.example')).toBeNull();
  });

  it('names are cut to 60 characters and a name outside Latin-1 survives', () => {
    const body = unpack(plannerRouteLink(route({ name: 'x'.repeat(70), waypoints: [wp('a', 42.123456789, -80, '⛵ Marina 北'), wp('b', 42.2, -80, 'r', 'routed')] }), null, 'https://p')!);
    expect(body.n).toBe('x'.repeat(60));
    expect(body.w).toEqual([[42.12346, -80, '⛵ Marina 北'], [42.2, -80, 'r', 1]]);
  });

  it.each([
    { s: 80, packed: 80 },
    { s: 81, packed: undefined },
    { s: 5.555, packed: 5.56 },
  ])('a speed of $s kn packs as $packed', ({ s, packed }) => expect(unpack(plannerRouteLink(route({ plannedSpeedKts: s }), null, 'https://p')!).s).toBe(packed));

  it('the check packs its non-clear runs and dangers; none without a draft', () => {
    const samples = [
      { lat: 1, lon: 1, depthM: 5, verdict: 'clear' as const },
      { lat: 2, lon: 2, depthM: 1.234, verdict: 'shallow' as const },
      { lat: 3, lon: 3, depthM: 1.1, verdict: 'shallow' as const },
      { lat: 4, lon: 4, depthM: null, verdict: 'unknown' as const },
    ];
    const check = {
      draftM: 1.5,
      keelClearanceM: null,
      checkedAt: 77,
      samples,
      hazardCheck: { hazards: [{ lat: 2.000001, lon: 2, objectClass: 'WRECKS', watlev: 3, valsouM: 0.5 }] },
    };
    expect(routeCheckRuns(check, 99)).toEqual({
      d: 1.5,
      k: null,
      t: 77,
      r: [['s', 1.1, 2, 2, 3, 3], ['u', null, 4, 4]],
      z: [[2, 2, 'WRECKS', 3, 0.5]],
    });
    expect(routeCheckRuns({ ...check, draftM: null }, 99)).toBeNull();
    const body = JSON.parse(textOfBase64Url(packRoute(route(), { ...check, draftM: null }).slice(2)));
    expect(body.c).toBeUndefined();
  });
});

describe('the trip library', () => {
  const r2 = (offsetM: number) =>
    route({ id: 'r2', waypoints: [wp('c', 42.1 + offsetM / M_PER_DEG_LAT, -80, 'Dock'), wp('d', 42.3, -80, 'Bay')], plannedSpeedKts: 5 });

  it.each([
    { offset: 60, gaps: 1, points: 4 },
    { offset: 40, gaps: 0, points: 3 },
  ])('route ends $offset m apart leave $gaps gap(s) and $points points in the trip', ({ offset, gaps, points }) => {
    const trip = { id: 't', name: '', routeIds: ['r1', 'r2', 'gone'], updatedAt: 0 };
    const resolved = resolveTrip(trip, [route({ waypoints: [wp('a', 42, -80, 'Home'), wp('b', 42.1, -80)] }), r2(offset)]);
    expect(resolved.gaps.length).toBe(gaps);
    if (gaps) expect(resolved.gaps[0]).toMatchObject({ afterIndex: 0, fromRouteId: 'r1', toRouteId: 'r2' });
    if (gaps) expect(resolved.gaps[0].distanceM).toBeCloseTo(offset, 0);
    expect(resolved.missingIds).toEqual(['gone']);
    const asRoute = tripAsRoute(resolved);
    expect(asRoute).toMatchObject({ id: 'trip:t', plannedSpeedKts: null });
    expect(asRoute.waypoints.length).toBe(points);
    expect(tripTotals(resolved)).toMatchObject({ routeCount: 2, durationSec: null, hasHoles: true });
    expect(tripDisplayName(resolved)).toBe('Home → Bay');
  });

  it.each([
    { r: route({ name: 'Mine' }), want: 'Mine' },
    { r: route({ waypoints: [wp('a', 1, 1, 'A'), wp('b', 1, 2), wp('c', 1, 3, 'C')] }), want: 'A → C' },
    { r: route({ waypoints: [wp('a', 1, 1, 'A'), wp('b', 1, 2, 'A')] }), want: 'A' },
    { r: route({ waypoints: [] }), want: 'Empty route' },
    { r: route({ waypoints: [wp('a', 1, 1)] }), want: 'Unnamed route (1 point)' },
    { r: route(), want: 'Unnamed route (2 points)' },
  ])('a route reads as $want', ({ r, want }) => expect(routeDisplayName(r)).toBe(want));

  it('unreadable and repeated entries are counted, and saving writes the unreadable ones back', () => {
    const bad = { id: 'bad', waypoints: [{ lat: 'north', lon: 0 }] };
    writeKey(TRIP_LIBRARY_KEY, JSON.stringify({ routes: [route(), route(), bad], trips: [{ id: 't' }], other: 1 }));
    const lib = readTripLibrary();
    expect(lib).toMatchObject({ droppedRoutes: 2, droppedTrips: 1, writable: true });
    expect(lib.routes.length).toBe(1);
    expect(saveTripLibrary(upsertRoute(lib, route({ id: 'r9' })))).toBe(true);
    const stored = JSON.parse(readKey(TRIP_LIBRARY_KEY)!);
    expect(stored.routes.map((r: { id: string }) => r.id)).toEqual(['r9', 'r1', 'bad']);
    expect(stored.trips).toEqual([{ id: 't' }]);
  });

  it.each([
    { raw: JSON.stringify({ routes: { r1: {} } }) },
    { raw: JSON.stringify({ routes: [], trips: 'none' }) },
    { raw: '{not json' },
  ])('a library of $raw is never written over', ({ raw }) => {
    writeKey(TRIP_LIBRARY_KEY, raw);
    expect(parseTripLibrary(raw).writable).toBe(false);
    expect(saveCurrentRoute(route())).toBe('library-unreadable');
    expect(readKey(TRIP_LIBRARY_KEY)).toBe(raw);
    expect(readRoute(readKey(CURRENT_ROUTE_KEY))?.id).toBe('r1');
  });

  it('saving the current route stores it and puts it first in the library, announced once', () => {
    writeKey(TRIP_LIBRARY_KEY, JSON.stringify({ routes: [route({ id: 'old' }), route({ name: 'before' })], trips: [] }));
    let heard = 0;
    const off = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => heard++);
    expect(saveCurrentRoute(route({ name: 'after' }))).toBe('saved');
    off();
    expect(heard).toBe(1);
    expect(readTripLibrary().routes.map((r) => [r.id, r.name])).toEqual([['r1', 'after'], ['old', '']]);
  });
});
