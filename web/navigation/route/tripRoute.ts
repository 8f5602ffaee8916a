// A planned route as the Trips tab keeps it: its record rules (a stored route with one bad
// waypoint is unreadable as a whole, repeated waypoint ids are renewed), its legs and totals,
// the sampling the depth check walks, and the formats of distances, speeds and durations in
// the planner's units. Pure: ids come from an injectable maker.

import { randomId } from '../../core/base/secureRandom';
import { haversineM, NAUTICAL_MILE_M } from './geo';
import { newWaypointId } from './vocabulary';

export { newWaypointId };

export type WaypointVia = 'placed' | 'routed';

export interface TripWaypoint {
  id: string;
  name: string;
  lat: number;
  lon: number;
  via: WaypointVia;
}

export interface TripRoute {
  id: string;
  name: string;
  waypoints: TripWaypoint[];
  plannedSpeedKts: number | null;
  departAt: number | null;
  updatedAt: number;
}

export type DistanceUnit = 'nautical' | 'statute' | 'metric';

export const DISTANCE_UNITS: readonly DistanceUnit[] = Object.freeze(['nautical', 'statute', 'metric']);

export const UNIT_LABELS: Readonly<Record<DistanceUnit, { label: string; distance: string; speed: string }>> = Object.freeze({
  nautical: { label: 'Nautical', distance: 'nm', speed: 'kn' },
  statute: { label: 'Statute', distance: 'mi', speed: 'mph' },
  metric: { label: 'Metric', distance: 'km', speed: 'km/h' },
});

const METRES_PER_UNIT: Record<DistanceUnit, number> = { nautical: NAUTICAL_MILE_M, statute: 1609.344, metric: 1000 };

/** A new route id: 10 characters from a to z and 0 to 9. */
export const newRouteId = (): string => randomId(10);

/** The id of a place chosen from search: 8 characters. */
export const newPlaceId = (): string => randomId(8);

function coordinate(v: unknown, limit: number): number | null {
  let n: number;
  if (typeof v === 'number') n = v;
  else if (typeof v === 'string' && v.trim() !== '') n = Number(v);
  else return null;
  return Number.isFinite(n) && Math.abs(n) <= limit ? n : null;
}

function parseValue(value: unknown): unknown {
  if (typeof value !== 'string') return value;
  if (value.trim() === '') return null;
  try {
    return JSON.parse(value) as unknown;
  } catch {
    return null;
  }
}

const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

/**
 * A route from stored JSON text or an object, or null when it is not a route: waypoints that
 * are not a list, or any one waypoint without a valid position, make the whole route
 * unreadable (a route missing one of its points would be a different route).
 */
export function readRoute(value: unknown, makeId: () => string = newWaypointId): TripRoute | null {
  const o = parseValue(value);
  if (!isRecord(o) || !Array.isArray(o.waypoints)) return null;
  const seen = new Set<string>();
  const waypoints: TripWaypoint[] = [];
  for (const w of o.waypoints) {
    if (!isRecord(w)) return null;
    const lat = coordinate(w.lat, 90), lon = coordinate(w.lon, 180);
    if (lat === null || lon === null) return null;
    let id = typeof w.id === 'string' && w.id !== '' ? w.id : '';
    while (id === '' || seen.has(id)) id = makeId();
    seen.add(id);
    waypoints.push({ id, name: typeof w.name === 'string' ? w.name : '', lat, lon, via: w.via === 'routed' ? 'routed' : 'placed' });
  }
  const speed = typeof o.plannedSpeedKts === 'number' && Number.isFinite(o.plannedSpeedKts) && o.plannedSpeedKts > 0 ? o.plannedSpeedKts : null;
  const depart = typeof o.departAt === 'number' && Number.isFinite(o.departAt) ? o.departAt : null;
  return {
    id: typeof o.id === 'string' && o.id !== '' ? o.id : newRouteId(),
    name: typeof o.name === 'string' ? o.name : '',
    waypoints,
    plannedSpeedKts: speed,
    departAt: depart,
    updatedAt: typeof o.updatedAt === 'number' && Number.isFinite(o.updatedAt) ? o.updatedAt : 0,
  };
}

export function emptyRoute(now: number, defaultSpeedKts: number | null = null): TripRoute {
  return { id: newRouteId(), name: '', waypoints: [], plannedSpeedKts: defaultSpeedKts, departAt: null, updatedAt: now };
}

// ---- Legs and totals ----------------------------------------------------------------------------

export interface TripLeg {
  from: TripWaypoint;
  to: TripWaypoint;
  distanceM: number;
  bearingDeg: number;
  durationSec: number | null;
  arriveAt: number | null;
}

const RAD = Math.PI / 180;

/** The initial great-circle bearing from a to b, 0 up to (not including) 360. */
export function initialBearingDeg(aLat: number, aLon: number, bLat: number, bLon: number): number {
  const φ1 = aLat * RAD, φ2 = bLat * RAD, Δλ = (bLon - aLon) * RAD;
  const y = Math.sin(Δλ) * Math.cos(φ2);
  const x = Math.cos(φ1) * Math.sin(φ2) - Math.sin(φ1) * Math.cos(φ2) * Math.cos(Δλ);
  const deg = Math.atan2(y, x) / RAD;
  return (deg + 360) % 360;
}

const speedMps = (kts: number) => (kts * NAUTICAL_MILE_M) / 3600;

export function routeLegs(route: Pick<TripRoute, 'waypoints' | 'plannedSpeedKts' | 'departAt'>): TripLeg[] {
  const legs: TripLeg[] = [];
  const speed = route.plannedSpeedKts;
  let runningSec: number | null = 0;
  for (let i = 1; i < route.waypoints.length; i++) {
    const from = route.waypoints[i - 1], to = route.waypoints[i];
    const distanceM = haversineM(from.lat, from.lon, to.lat, to.lon);
    const durationSec = speed !== null && speed > 0 ? distanceM / speedMps(speed) : null;
    runningSec = runningSec !== null && durationSec !== null ? runningSec + durationSec : null;
    const arriveAt = runningSec !== null && route.departAt !== null ? Math.round(route.departAt + runningSec * 1000) : null;
    legs.push({ from, to, distanceM, bearingDeg: initialBearingDeg(from.lat, from.lon, to.lat, to.lon), durationSec, arriveAt });
  }
  return legs;
}

export interface RouteSummary {
  distanceM: number;
  durationSec: number | null;
  arriveAt: number | null;
  waypointCount: number;
  legCount: number;
}

export function routeSummary(route: Pick<TripRoute, 'waypoints' | 'plannedSpeedKts' | 'departAt'>): RouteSummary {
  const legs = routeLegs(route);
  const hasSpeed = route.plannedSpeedKts !== null && route.plannedSpeedKts > 0;
  let durationSec: number | null = legs.length === 0 ? (hasSpeed ? 0 : null) : 0;
  for (const l of legs) durationSec = durationSec !== null && l.durationSec !== null ? durationSec + l.durationSec : null;
  return {
    distanceM: legs.reduce((s, l) => s + l.distanceM, 0),
    durationSec,
    arriveAt: legs.length ? legs[legs.length - 1].arriveAt : route.departAt,
    waypointCount: route.waypoints.length,
    legCount: legs.length,
  };
}

export const placedWaypoints = (route: Pick<TripRoute, 'waypoints'>): TripWaypoint[] => route.waypoints.filter((w) => w.via !== 'routed');

export const stopCount = (route: Pick<TripRoute, 'waypoints'>): number => Math.max(0, placedWaypoints(route).length - 2);

// ---- Sampling -----------------------------------------------------------------------------------

export const MAX_ROUTE_SAMPLES = 1000;

/** The point a fraction `t` of the way from a to b along the great circle. */
export function greatCirclePoint(a: { lat: number; lon: number }, b: { lat: number; lon: number }, t: number): { lat: number; lon: number } {
  const φ1 = a.lat * RAD, λ1 = a.lon * RAD, φ2 = b.lat * RAD, λ2 = b.lon * RAD;
  const δ = haversineM(a.lat, a.lon, b.lat, b.lon) / 6_371_000;
  if (δ < 1e-12) return { lat: a.lat, lon: a.lon };
  const A = Math.sin((1 - t) * δ) / Math.sin(δ), B = Math.sin(t * δ) / Math.sin(δ);
  const x = A * Math.cos(φ1) * Math.cos(λ1) + B * Math.cos(φ2) * Math.cos(λ2);
  const y = A * Math.cos(φ1) * Math.sin(λ1) + B * Math.cos(φ2) * Math.sin(λ2);
  const z = A * Math.sin(φ1) + B * Math.sin(φ2);
  return { lat: Math.atan2(z, Math.hypot(x, y)) / RAD, lon: Math.atan2(y, x) / RAD };
}

export interface RouteSample {
  lat: number;
  lon: number;
  /** The leg the point lies on (a waypoint between two legs belongs to the one it ends). */
  legIndex: number;
  /** The index of the route's waypoint at this sample, or null between waypoints. */
  waypointIndex: number | null;
}

/**
 * The first waypoint, then each leg in equal steps of at most `stepM` (its end included);
 * the step widens so that the whole route stays within about 1,000 points.
 */
export function sampleRoute(route: Pick<TripRoute, 'waypoints'>, stepM: number): RouteSample[] {
  const w = route.waypoints;
  if (!w.length) return [];
  const out: RouteSample[] = [{ lat: w[0].lat, lon: w[0].lon, legIndex: 0, waypointIndex: 0 }];
  const legCount = w.length - 1;
  const lengths: number[] = [];
  for (let i = 1; i < w.length; i++) lengths.push(haversineM(w[i - 1].lat, w[i - 1].lon, w[i].lat, w[i].lon));
  const total = lengths.reduce((s, l) => s + l, 0);
  const step = Math.max(stepM, total / Math.max(1, MAX_ROUTE_SAMPLES - 1 - legCount));
  for (let i = 1; i < w.length; i++) {
    // The small allowance keeps rounding noise in the distance from adding a step.
    const n = Math.max(1, Math.ceil(lengths[i - 1] / step - 1e-9));
    for (let k = 1; k <= n; k++) {
      const p = k === n ? { lat: w[i].lat, lon: w[i].lon } : greatCirclePoint(w[i - 1], w[i], k / n);
      out.push({ ...p, legIndex: i - 1, waypointIndex: k === n ? i : null });
    }
  }
  return out;
}

// ---- Edits --------------------------------------------------------------------------------------

export function updateWaypoint(route: TripRoute, id: string, change: { lat?: number; lon?: number; name?: string }): TripRoute {
  const i = route.waypoints.findIndex((w) => w.id === id);
  if (i < 0) return route;
  const w = route.waypoints[i];
  const lat = change.lat ?? w.lat, lon = change.lon ?? w.lon;
  if (!Number.isFinite(lat) || !Number.isFinite(lon) || Math.abs(lat) > 90 || Math.abs(lon) > 180) return route;
  const waypoints = route.waypoints.slice();
  waypoints[i] = { ...w, lat, lon, name: change.name ?? w.name };
  return { ...route, waypoints };
}

export function removeWaypoint(route: TripRoute, id: string): TripRoute {
  const waypoints = route.waypoints.filter((w) => w.id !== id);
  return waypoints.length === route.waypoints.length ? route : { ...route, waypoints };
}

// ---- Formats ------------------------------------------------------------------------------------

export function formatRouteDistance(metres: number, unit: DistanceUnit = 'nautical'): string {
  const v = metres / METRES_PER_UNIT[unit];
  return `${v.toFixed(Math.abs(v) < 1 ? 2 : 1)} ${UNIT_LABELS[unit].distance}`;
}

/** Knots in the unit's speed. */
export function speedInUnit(kts: number, unit: DistanceUnit): number {
  return (kts * NAUTICAL_MILE_M) / METRES_PER_UNIT[unit];
}

export function formatRouteSpeed(kts: number, unit: DistanceUnit = 'nautical'): string {
  return `${speedInUnit(kts, unit).toFixed(1)} ${UNIT_LABELS[unit].speed}`;
}

export function formatRouteDuration(seconds: number): string {
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes}m`;
  if (minutes < 24 * 60) return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
  return `${Math.floor(minutes / 1440)}d ${Math.floor((minutes % 1440) / 60)}h`;
}

/** A speed typed in the unit as knots; null unless a number above 0. */
export function speedInputToKnots(text: string, unit: DistanceUnit): number | null {
  if (text.trim() === '') return null;
  const v = Number(text.trim());
  if (!Number.isFinite(v) || v <= 0) return null;
  return (v * METRES_PER_UNIT[unit]) / NAUTICAL_MILE_M;
}

/** What the speed field shows for a speed in knots: the unit's value with one decimal. */
export function speedInputText(kts: number | null, unit: DistanceUnit): string {
  return kts === null ? '' : speedInUnit(kts, unit).toFixed(1);
}

export function formatLatLon(p: { lat: number; lon: number }, digits = 4): string {
  return `${p.lat.toFixed(digits)}, ${p.lon.toFixed(digits)}`;
}
