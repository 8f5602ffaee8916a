// The stored watch settings: the anchor watch (`lt_anchor_watch`) and the away zone
// (`lt_security_zone`), both vessel keys that travel with the configuration, with their
// bounds applied on every read and write; the last zone radius used on this device; and
// the anchor's track since it was dropped.

import { isPlainObject } from '../../core/base/guards';
import { announceSettingsUpdated } from '../../core/base/windowEvents';
import { readKey, writeKey } from '../../core/base/webStorage';
import { validCoordinates } from '../../core/store/gpsLiveFeed';
import { getActiveVehicleId, getDevices } from '../../core/store/VehicleManager';
import {
  isPositionSourceKind,
  readVehicleLocation,
  type PositionSourceKind,
  type VesselPosition,
} from '../../core/store/vehicleLocation';
import { vesselHasPositionSource } from '../position/sources';
import { ANCHOR_WATCH_KEY, SECURITY_ZONE_KEY } from '../position/watchState';

export { ANCHOR_WATCH_KEY, SECURITY_ZONE_KEY };
export const ZONE_LAST_RADIUS_KEY = 'lt_zone_last_radius';
export const ANCHOR_TRACK_KEY = 'lt_anchor_track';

export interface AnchorWatchConfig {
  lat: number;
  lon: number;
  radiusM: number;
  warnRadiusM?: number;
  armedTs: number;
  src: PositionSourceKind;
}

export interface SecurityZone {
  lat: number;
  lon: number;
  radiusM: number;
  armedTs: number;
  src: PositionSourceKind;
}

const clamp = (n: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, n));
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export const ANCHOR_RADIUS_DEFAULT_M = 30;
export const ZONE_RADIUS_DEFAULT_M = 100;

export const clampAnchorRadius = (v: unknown): number => (finite(v) ? clamp(Math.round(v), 10, 500) : ANCHOR_RADIUS_DEFAULT_M);
export const clampZoneRadius = (v: unknown): number => (finite(v) ? clamp(Math.round(v), 25, 2000) : ZONE_RADIUS_DEFAULT_M);

/** The warning ring: kept only when above 0 and the alarm ring leaves room (ring − 5 ≥ 10). */
export function clampWarnRadius(v: unknown, radiusM: number): number | undefined {
  if (!finite(v) || v <= 0 || radiusM - 5 < 10) return undefined;
  return clamp(Math.round(v), 10, radiusM - 5);
}

function parse(raw: string | null): Record<string, unknown> | null {
  if (!raw) return null;
  try {
    const v = JSON.parse(raw) as unknown;
    if (!isPlainObject(v) || !finite(v.lat) || !finite(v.lon) || !validCoordinates(v.lat, v.lon)) return null;
    return v;
  } catch {
    return null;
  }
}

export function normalizeAnchorWatch(v: Record<string, unknown>): AnchorWatchConfig {
  const radiusM = clampAnchorRadius(v.radiusM);
  const out: AnchorWatchConfig = {
    lat: v.lat as number,
    lon: v.lon as number,
    radiusM,
    armedTs: finite(v.armedTs) ? v.armedTs : 0,
    src: isPositionSourceKind(v.src) ? v.src : 'device',
  };
  const warn = clampWarnRadius(v.warnRadiusM, radiusM);
  if (warn !== undefined) out.warnRadiusM = warn;
  return out;
}

export function readAnchorWatch(): AnchorWatchConfig | null {
  const v = parse(readKey(ANCHOR_WATCH_KEY));
  return v ? normalizeAnchorWatch(v) : null;
}

export function armAnchorWatch(config: Omit<AnchorWatchConfig, 'src'> & { src?: PositionSourceKind }): AnchorWatchConfig | null {
  if (!validCoordinates(config.lat, config.lon)) return null;
  const stored = normalizeAnchorWatch(config as unknown as Record<string, unknown>);
  writeKey(ANCHOR_WATCH_KEY, JSON.stringify(stored));
  announceSettingsUpdated();
  return stored;
}

export function disarmAnchorWatch(): void {
  writeKey(ANCHOR_WATCH_KEY, '');
  announceSettingsUpdated();
}

/** A position an anchor watch may be armed from: one a live source gave. */
export const isLiveFix = (position: VesselPosition | null | undefined): boolean =>
  !!position && position.src !== 'manual' && position.src !== 'device';

export function normalizeSecurityZone(v: Record<string, unknown>): SecurityZone {
  return {
    lat: v.lat as number,
    lon: v.lon as number,
    radiusM: clampZoneRadius(v.radiusM),
    armedTs: finite(v.armedTs) ? v.armedTs : 0,
    src: isPositionSourceKind(v.src) ? v.src : 'manual',
  };
}

export function readSecurityZone(): SecurityZone | null {
  const v = parse(readKey(SECURITY_ZONE_KEY));
  return v ? normalizeSecurityZone(v) : null;
}

export function armSecurityZone(zone: Omit<SecurityZone, 'src'> & { src?: PositionSourceKind }): SecurityZone | null {
  if (!validCoordinates(zone.lat, zone.lon)) return null;
  const stored = normalizeSecurityZone(zone as unknown as Record<string, unknown>);
  writeKey(SECURITY_ZONE_KEY, JSON.stringify(stored));
  announceSettingsUpdated();
  return stored;
}

export function disarmSecurityZone(): void {
  writeKey(SECURITY_ZONE_KEY, '');
  announceSettingsUpdated();
}

export function lastZoneRadius(): number {
  const n = Number(readKey(ZONE_LAST_RADIUS_KEY) ?? '');
  return finite(n) && n !== 0 ? clampZoneRadius(n) : ZONE_RADIUS_DEFAULT_M;
}

export function rememberZoneRadius(radiusM: number): void {
  writeKey(ZONE_LAST_RADIUS_KEY, String(clampZoneRadius(radiusM)));
}

/** The zone can be armed here: the vessel has a position source and a stored position. */
export function canArmZoneHere(): boolean {
  return vesselHasPositionSource(getDevices(), getActiveVehicleId()) && readVehicleLocation() !== null;
}

// ---- The anchor track ---------------------------------------------------------------------

export const ANCHOR_TRACK_LIMIT = 2_000;

export interface TrackPoint {
  lat: number;
  lon: number;
  ts: number;
}

function readTrackRaw(): { armedTs: number; pts: Array<[number, number, number]> } | null {
  try {
    const v = JSON.parse(readKey(ANCHOR_TRACK_KEY) ?? '') as unknown;
    if (!isPlainObject(v) || !finite(v.armedTs) || !Array.isArray(v.pts)) return null;
    const pts = v.pts.filter(
      (p): p is [number, number, number] => Array.isArray(p) && p.length === 3 && p.every(finite),
    );
    return { armedTs: v.armedTs, pts };
  } catch {
    return null;
  }
}

/** The track of the watch armed at `config.armedTs`; another watch's track reads as empty. */
export function readAnchorTrack(config: Pick<AnchorWatchConfig, 'armedTs'>): TrackPoint[] {
  const t = readTrackRaw();
  if (!t || t.armedTs !== config.armedTs) return [];
  return t.pts.map(([lat, lon, ts]) => ({ lat, lon, ts }));
}

export function appendAnchorTrack(config: Pick<AnchorWatchConfig, 'armedTs'>, fix: TrackPoint): void {
  const t = readTrackRaw();
  const pts = t && t.armedTs === config.armedTs ? t.pts : [];
  if (pts.length > 0 && pts[pts.length - 1][2] === fix.ts) return;
  pts.push([fix.lat, fix.lon, fix.ts]);
  // Storage failures are ignored: the track is a convenience, the watch does not need it.
  writeKey(ANCHOR_TRACK_KEY, JSON.stringify({ armedTs: config.armedTs, pts: pts.slice(-ANCHOR_TRACK_LIMIT) }));
}
