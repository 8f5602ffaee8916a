// The underway trip (`lt_underway`) and its track (`lt_underway_track`): device-local
// records that feed the Underway screen and the trip banner. Speed and course come from the
// track's last point and the newest point at least 5 s before it.

import { isPlainObject } from '../../core/base/guards';
import { readKey, removeKey, writeKey } from '../../core/base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../../core/base/windowEvents';
import { haversineMetres } from '../../core/store/gpsSmart';
import type { VoyageFix } from './voyage';
import { readActiveVoyage } from './voyageState';

export const UNDERWAY_KEY = 'lt_underway';
export const UNDERWAY_TRACK_KEY = 'lt_underway_track';
export const TRIP_UPDATED = WINDOW_EVENTS.tripUpdated;
export const MAX_TRACK_POINTS = 5_000;
/** A fix this much older than the trip's start belongs to before it. */
export const TRACK_LEAD_MS = 60_000;
export const SPEED_BASE_MS = 5_000;
/** Below this the course is noise. */
export const MIN_COURSE_M = 5;

export interface UnderwayTrip {
  vid: string;
  startedAt: number;
  name: string;
  voyageId: string | null;
}

export interface CurrentTrip extends UnderwayTrip {
  /** True for an underway trip, false for a voyage recording without one. */
  underway: boolean;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function readUnderway(): UnderwayTrip | null {
  let v: unknown;
  try {
    v = JSON.parse(readKey(UNDERWAY_KEY) ?? '');
  } catch {
    return null;
  }
  if (!isPlainObject(v) || typeof v.vid !== 'string' || !finite(v.startedAt)) return null;
  return {
    vid: v.vid,
    startedAt: v.startedAt,
    name: typeof v.name === 'string' ? v.name : '',
    voyageId: typeof v.voyageId === 'string' && v.voyageId !== '' ? v.voyageId : null,
  };
}

export function writeUnderway(trip: UnderwayTrip): void {
  writeKey(UNDERWAY_KEY, JSON.stringify({ vid: trip.vid, startedAt: trip.startedAt, name: trip.name, voyageId: trip.voyageId }));
  raiseWindowEvent(TRIP_UPDATED);
}

export function clearUnderway(): void {
  removeKey(UNDERWAY_KEY);
  removeKey(UNDERWAY_TRACK_KEY);
  raiseWindowEvent(TRIP_UPDATED);
}

/** The underway trip, else the voyage being recorded as a trip, else null. */
export function currentTrip(): CurrentTrip | null {
  const trip = readUnderway();
  if (trip) return { ...trip, underway: true };
  const v = readActiveVoyage();
  if (v) return { vid: v.vid, startedAt: v.startedAt, name: v.name, voyageId: v.id, underway: false };
  return null;
}

function readTrackPoints(trip: Pick<UnderwayTrip, 'startedAt'>): VoyageFix[] {
  let v: unknown;
  try {
    v = JSON.parse(readKey(UNDERWAY_TRACK_KEY) ?? '');
  } catch {
    return [];
  }
  if (!isPlainObject(v) || v.startedAt !== trip.startedAt || !Array.isArray(v.pts)) return [];
  const out: VoyageFix[] = [];
  for (const p of v.pts) {
    if (Array.isArray(p) && p.length === 3 && p.every(finite)) out.push({ ts: p[0], lat: p[1], lon: p[2] });
  }
  return out;
}

/** The trip's points, oldest first; another trip's track reads as empty. */
export const readTripTrack = (trip: Pick<UnderwayTrip, 'startedAt'>): VoyageFix[] => readTrackPoints(trip);

/** Adds a fix later than the last point (and not from more than 60 s before the start); answers whether it was added. */
export function appendTripTrack(trip: Pick<UnderwayTrip, 'startedAt'>, fix: VoyageFix): boolean {
  if (fix.ts < trip.startedAt - TRACK_LEAD_MS) return false;
  const pts = readTrackPoints(trip);
  const last = pts[pts.length - 1];
  if (last && fix.ts <= last.ts) return false;
  pts.push({ ts: fix.ts, lat: fix.lat, lon: fix.lon });
  const kept = pts.slice(-MAX_TRACK_POINTS);
  if (!writeKey(UNDERWAY_TRACK_KEY, JSON.stringify({ startedAt: trip.startedAt, pts: kept.map((p) => [p.ts, p.lat, p.lon]) }))) return false;
  raiseWindowEvent(TRIP_UPDATED);
  return true;
}

function speedPair(track: readonly VoyageFix[]): [VoyageFix, VoyageFix] | null {
  const last = track[track.length - 1];
  if (!last) return null;
  for (let i = track.length - 2; i >= 0; i--) {
    if (last.ts - track[i].ts >= SPEED_BASE_MS) return [track[i], last];
  }
  return null;
}

/** m/s over the last leg of at least 5 s, or null. */
export function lastLegSpeed(track: readonly VoyageFix[]): number | null {
  const pair = speedPair(track);
  if (!pair) return null;
  const [a, b] = pair;
  return haversineMetres(a, b) / ((b.ts - a.ts) / 1000);
}

const rad = (d: number) => (d * Math.PI) / 180;

/** The initial great-circle bearing over the same leg, 0..360; null under 5 m. */
export function tripCourse(track: readonly VoyageFix[]): number | null {
  const pair = speedPair(track);
  if (!pair) return null;
  const [a, b] = pair;
  if (haversineMetres(a, b) < MIN_COURSE_M) return null;
  const φ1 = rad(a.lat);
  const φ2 = rad(b.lat);
  const Δλ = rad(b.lon - a.lon);
  const y = Math.sin(Δλ) * Math.cos(φ2);
  const x = Math.cos(φ1) * Math.sin(φ2) - Math.sin(φ1) * Math.cos(φ2) * Math.cos(Δλ);
  return ((Math.atan2(y, x) * 180) / Math.PI + 360) % 360;
}

export function formatCourse(degrees: number): string {
  const d = ((Math.round(degrees) % 360) + 360) % 360;
  return `${String(d).padStart(3, '0')}°`;
}

export interface RunningTripView {
  kind: 'underway' | 'voyage';
  name: string;
  startedAt: number;
  speed: string | null;
}

/** The running trip as the banner at the top of every page shows it; the speed from the track's last leg. */
export function runningTripView(formatSpeed: (mps: number) => string): RunningTripView | null {
  const t = currentTrip();
  if (!t) return null;
  const speed = lastLegSpeed(readTripTrack(t));
  return { kind: t.underway ? 'underway' : 'voyage', name: t.name, startedAt: t.startedAt, speed: speed === null ? null : formatSpeed(speed) };
}
