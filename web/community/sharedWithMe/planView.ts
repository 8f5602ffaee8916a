// How a float plan shared with the user reads: its title, its totals and arrival line, and
// the map view that holds its waypoints.

import { formatLatLon } from '../../core/store/vehicleLocation';
import {
  formatRouteDistance,
  formatRouteDuration,
  formatRouteSpeed,
  routeSummary,
  type DistanceUnit,
  type TripRoute,
  type TripWaypoint,
} from '../../navigation/index';

/** A waypoint by its name, else its position. */
export const waypointText = (w: Pick<TripWaypoint, 'name' | 'lat' | 'lon'>): string => (w.name !== '' ? w.name : formatLatLon(w.lat, w.lon));

export function planTitle(route: Pick<TripRoute, 'name' | 'waypoints'>): string {
  if (route.name !== '') return route.name;
  const w = route.waypoints;
  if (w.length > 1) return `${waypointText(w[0])} → ${waypointText(w[w.length - 1])}`;
  if (w.length === 1) return waypointText(w[0]);
  return 'Float plan';
}

/** The distance, the passage time (or that there is none) and the planned speed, in the planner's units. */
export function planTotals(route: TripRoute, unit: DistanceUnit): string[] {
  const s = routeSummary(route);
  const parts = [formatRouteDistance(s.distanceM, unit)];
  parts.push(s.durationSec !== null && s.legCount > 0 ? `${formatRouteDuration(s.durationSec)} running` : 'No passage time in this plan');
  if (route.plannedSpeedKts !== null) parts.push(`at ${formatRouteSpeed(route.plannedSpeedKts, unit)}`);
  return parts;
}

/** "To <last waypoint> · expected …", the arrival in the given date-and-time form when the plan gives one. */
export function planArrivalText(route: TripRoute, formatWhen: (ms: number) => string): string {
  const w = route.waypoints;
  const to = w.length > 0 ? waypointText(w[w.length - 1]) : '—';
  const arriveAt = routeSummary(route).arriveAt;
  return arriveAt !== null && w.length > 1 ? `To ${to} · expected ${formatWhen(arriveAt)}` : `To ${to} · expected arrival not given in this plan`;
}

/**
 * The view that holds the waypoints: the middle of their bounding box, at the zoom whose
 * width shows one and a half times their larger span (a latitude span counts as wide as it
 * is on the map there), between 4 and 17; zoom 10 without waypoints.
 */
export function planMapView(waypoints: readonly { lat: number; lon: number }[]): { lat: number; lon: number; zoom: number } {
  if (waypoints.length === 0) return { lat: 0, lon: 0, zoom: 10 };
  const lats = waypoints.map((w) => w.lat);
  const lons = waypoints.map((w) => w.lon);
  const minLat = Math.min(...lats), maxLat = Math.max(...lats);
  const minLon = Math.min(...lons), maxLon = Math.max(...lons);
  const lat = (minLat + maxLat) / 2;
  const lon = (minLon + maxLon) / 2;
  const cos = Math.max(0.01, Math.cos((lat * Math.PI) / 180));
  const span = Math.max(0.01, maxLon - minLon, (maxLat - minLat) / cos);
  const zoom = Math.min(17, Math.max(4, Math.floor(Math.log2((1.5 * 360) / span))));
  return { lat, lon, zoom };
}
