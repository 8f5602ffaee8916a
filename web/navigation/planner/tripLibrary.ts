// The trip library (vessel key `lt_trip_library`: {routes, trips}) and the current route
// (`lt_trip_route`). Entries that cannot be read are not shown but are written back as they
// were, so saving never loses what another version of the app (or a hand edit) stored; and
// a `routes` or `trips` that is not a list at all is never written over.

import { readKey, writeKey } from '../../core/base/webStorage';
import { announceSettingsUpdated } from '../../core/base/windowEvents';
import { syncRootToActiveVehicle } from '../../core/store/VehicleManager';
import { haversineM } from '../route/geo';
import { newRouteId, readRoute, routeSummary, type TripRoute, type TripWaypoint } from '../route/tripRoute';

export const TRIP_LIBRARY_KEY = 'lt_trip_library';
export const CURRENT_ROUTE_KEY = 'lt_trip_route';

/** Consecutive routes whose ends lie farther apart than this leave a gap in a trip. */
export const TRIP_GAP_M = 50;

export interface Trip {
  id: string;
  name: string;
  routeIds: string[];
  updatedAt: number;
}

export interface TripLibrary {
  routes: TripRoute[];
  trips: Trip[];
  droppedRoutes: number;
  droppedTrips: number;
  /** Stored entries that could not be read, written back unchanged. */
  keptRoutes: unknown[];
  keptTrips: unknown[];
  /** False when `routes` or `trips` (or the whole value) is there but not readable as a list. */
  writable: boolean;
}

export const emptyLibrary = (): TripLibrary => ({
  routes: [],
  trips: [],
  droppedRoutes: 0,
  droppedTrips: 0,
  keptRoutes: [],
  keptTrips: [],
  writable: true,
});

export function readTrip(v: unknown): Trip | null {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  if (!Array.isArray(o.routeIds)) return null;
  const routeIds: string[] = [];
  for (const id of o.routeIds) if (typeof id === 'string' && id !== '' && !routeIds.includes(id)) routeIds.push(id);
  return {
    id: typeof o.id === 'string' && o.id !== '' ? o.id : newRouteId(),
    name: typeof o.name === 'string' ? o.name : '',
    routeIds,
    updatedAt: typeof o.updatedAt === 'number' && Number.isFinite(o.updatedAt) ? o.updatedAt : 0,
  };
}

/** The library from its stored text. */
export function parseTripLibrary(raw: string | null): TripLibrary {
  const lib = emptyLibrary();
  if (raw === null || raw.trim() === '') return lib;
  let o: unknown;
  try {
    o = JSON.parse(raw) as unknown;
  } catch {
    return { ...lib, writable: false };
  }
  if (!o || typeof o !== 'object' || Array.isArray(o)) return { ...lib, writable: false };
  const rec = o as Record<string, unknown>;
  if (rec.routes !== undefined && !Array.isArray(rec.routes)) return { ...lib, writable: false };
  if (rec.trips !== undefined && !Array.isArray(rec.trips)) lib.writable = false;
  for (const r of (rec.routes as unknown[] | undefined) ?? []) {
    const route = readRoute(r);
    if (!route) {
      lib.droppedRoutes++;
      lib.keptRoutes.push(r);
    } else if (lib.routes.some((x) => x.id === route.id)) lib.droppedRoutes++;
    else lib.routes.push(route);
  }
  for (const t of Array.isArray(rec.trips) ? rec.trips : []) {
    const trip = readTrip(t);
    if (!trip) {
      lib.droppedTrips++;
      lib.keptTrips.push(t);
    } else if (lib.trips.some((x) => x.id === trip.id)) lib.droppedTrips++;
    else lib.trips.push(trip);
  }
  return lib;
}

export function readTripLibrary(): TripLibrary {
  return parseTripLibrary(readKey(TRIP_LIBRARY_KEY));
}

export function serialiseTripLibrary(lib: TripLibrary): string {
  return JSON.stringify({ routes: [...lib.routes, ...lib.keptRoutes], trips: [...lib.trips, ...lib.keptTrips] });
}

/** Stores the library and announces it; false (nothing written) when it is not writable. */
export function saveTripLibrary(lib: TripLibrary, opts: { announce?: boolean } = {}): boolean {
  if (!lib.writable) return false;
  writeKey(TRIP_LIBRARY_KEY, serialiseTripLibrary(lib));
  syncRootToActiveVehicle();
  if (opts.announce !== false) announceSettingsUpdated();
  return true;
}

export function upsertRoute(lib: TripLibrary, route: TripRoute): TripLibrary {
  return { ...lib, routes: [route, ...lib.routes.filter((r) => r.id !== route.id)] };
}

export function deleteRoute(lib: TripLibrary, id: string): TripLibrary {
  return { ...lib, routes: lib.routes.filter((r) => r.id !== id) };
}

export function upsertTrip(lib: TripLibrary, trip: Trip): TripLibrary {
  return { ...lib, trips: [trip, ...lib.trips.filter((t) => t.id !== trip.id)] };
}

export function deleteTrip(lib: TripLibrary, id: string): TripLibrary {
  return { ...lib, trips: lib.trips.filter((t) => t.id !== id) };
}

export function tripsUsingRoute(lib: TripLibrary, routeId: string): Trip[] {
  return lib.trips.filter((t) => t.routeIds.includes(routeId));
}

// ---- The current route ---------------------------------------------------------------------------

export function readCurrentRoute(): TripRoute | null {
  return readRoute(readKey(CURRENT_ROUTE_KEY));
}

export type SaveRouteOutcome = 'saved' | 'library-unreadable';

/**
 * Stores the route as the current one and puts it first in the library, announced once.
 * With a library that cannot be written the current route is still stored.
 */
export function saveCurrentRoute(route: TripRoute): SaveRouteOutcome {
  writeKey(CURRENT_ROUTE_KEY, JSON.stringify(route));
  const lib = readTripLibrary();
  const saved = saveTripLibrary(upsertRoute(lib, route), { announce: false });
  syncRootToActiveVehicle();
  announceSettingsUpdated();
  return saved ? 'saved' : 'library-unreadable';
}

export function clearCurrentRoute(): void {
  writeKey(CURRENT_ROUTE_KEY, '');
  syncRootToActiveVehicle();
  announceSettingsUpdated();
}

// ---- Trips --------------------------------------------------------------------------------------

export interface TripGap {
  afterIndex: number;
  fromRouteId: string;
  toRouteId: string;
  distanceM: number;
}

export interface ResolvedTrip {
  trip: Trip;
  routes: TripRoute[];
  missingIds: string[];
  gaps: TripGap[];
}

export function resolveTrip(trip: Trip, routes: readonly TripRoute[]): ResolvedTrip {
  const found: TripRoute[] = [];
  const missingIds: string[] = [];
  for (const id of trip.routeIds) {
    const r = routes.find((x) => x.id === id);
    if (r) found.push(r);
    else missingIds.push(id);
  }
  const gaps: TripGap[] = [];
  for (let i = 1; i < found.length; i++) {
    const a = found[i - 1].waypoints.at(-1), b = found[i].waypoints[0];
    if (!a || !b) continue;
    const d = haversineM(a.lat, a.lon, b.lat, b.lon);
    if (d > TRIP_GAP_M) gaps.push({ afterIndex: i - 1, fromRouteId: found[i - 1].id, toRouteId: found[i].id, distanceM: d });
  }
  return { trip, routes: found, missingIds, gaps };
}

export interface TripTotals {
  distanceM: number;
  gapDistanceM: number;
  durationSec: number | null;
  routeCount: number;
  hasHoles: boolean;
}

export function tripTotals(resolved: ResolvedTrip): TripTotals {
  let durationSec: number | null = 0;
  let distanceM = 0;
  for (const r of resolved.routes) {
    const s = routeSummary(r);
    distanceM += s.distanceM;
    durationSec = durationSec !== null && s.durationSec !== null ? durationSec + s.durationSec : null;
  }
  return {
    distanceM,
    gapDistanceM: resolved.gaps.reduce((s, g) => s + g.distanceM, 0),
    durationSec,
    routeCount: resolved.routes.length,
    hasHoles: resolved.gaps.length > 0 || resolved.missingIds.length > 0,
  };
}

/** The trip as one route: every route's waypoints in order, a repeat of the previous point (within 50 m) dropped. */
export function tripAsRoute(resolved: ResolvedTrip): TripRoute {
  const waypoints: TripWaypoint[] = [];
  for (const r of resolved.routes) {
    for (const w of r.waypoints) {
      const prev = waypoints.at(-1);
      if (prev && prev.id !== w.id && haversineM(prev.lat, prev.lon, w.lat, w.lon) <= TRIP_GAP_M) continue;
      if (prev && prev.id === w.id) continue;
      waypoints.push(w);
    }
  }
  return {
    id: 'trip:' + resolved.trip.id,
    name: resolved.trip.name,
    waypoints,
    plannedSpeedKts: null,
    departAt: resolved.routes[0]?.departAt ?? null,
    updatedAt: resolved.trip.updatedAt,
  };
}

// ---- Display names ------------------------------------------------------------------------------

export function routeDisplayName(route: Pick<TripRoute, 'name' | 'waypoints'>): string {
  if (route.name.trim() !== '') return route.name;
  const named = route.waypoints.filter((w) => w.name.trim() !== '');
  const first = named[0]?.name, last = named.at(-1)?.name;
  if (first && last && first !== last) return `${first} → ${last}`;
  if (first) return first;
  const n = route.waypoints.length;
  return n === 0 ? 'Empty route' : `Unnamed route (${n} point${n === 1 ? '' : 's'})`;
}

export function tripDisplayName(resolved: ResolvedTrip): string {
  if (resolved.trip.name.trim() !== '') return resolved.trip.name;
  const routes = resolved.routes;
  if (!routes.length) return 'Empty trip';
  const first = routes[0].waypoints[0]?.name ?? '', last = routes.at(-1)!.waypoints.at(-1)?.name ?? '';
  if (first && last) return first === last ? first : `${first} → ${last}`;
  return routes.length === 1 ? routeDisplayName(routes[0]) : `${routes.length} routes`;
}
