// Which door the hub's live GPS feed is asked at (the hub itself, or a router's agent), and
// what a fix from it does to the position record: a fix not later than the stored one is
// dropped, so a late or repeated answer never moves the position back in time.

import { DEMO_VEHICLE_ID } from '../../core/base/constants';
import { isDeviceEnabled, type DeviceRecord } from '../../core/store/VehicleManager';
import type { LiveFix } from '../../core/store/position';
import {
  isPositionSourceKind,
  notAfterNow,
  readVehicleLocation,
  writeVehicleLocation,
  type PositionSourceKind,
} from '../../core/store/vehicleLocation';
import { hubLiteTarget, type HubContext } from '../../hub';
import { listGpsSources } from '../position/sources';

export const LIVE_FEED_VIEWS: readonly string[] = Object.freeze(['anchor', 'away', 'underway']);
export const WATCH_LEASE_VIEWS: readonly string[] = Object.freeze(['systems', 'anchor', 'underway', 'away', 'hub']);

export const isHubDevice = (d: DeviceRecord): boolean =>
  isDeviceEnabled(d) && (d.hubRole === true || (typeof d.id === 'string' && d.id.startsWith('hub_')));

const isAgentRouter = (d: DeviceRecord): boolean =>
  d.type === 'network_device' && isDeviceEnabled(d) && d.netAgentEnrolled === true;

export const isRealVessel = (vid: string): boolean => vid !== '' && vid !== DEMO_VEHICLE_ID;

export interface LiveTargetInput {
  view: string;
  vid: string;
  devices: readonly DeviceRecord[];
  canDialLan: boolean;
  hubServed: boolean;
}

/** The hub call context to long-poll through, or null when there is no target. */
export function hubLiveFeedTarget({ view, vid, devices, canDialLan, hubServed }: LiveTargetInput): HubContext | null {
  if (!isRealVessel(vid) || !LIVE_FEED_VIEWS.includes(view)) return null;
  if (devices.some(isHubDevice) && (canDialLan || hubServed)) return {};
  if (!canDialLan) return null;
  for (const d of devices) {
    if (!isAgentRouter(d)) continue;
    const target = hubLiteTarget(d as Parameters<typeof hubLiteTarget>[0]);
    if (target) return { hubLite: target };
  }
  return null;
}

/** The lease is worth holding on these screens, for a real vessel with a hub or an agent router. */
export function watchLeaseWanted(view: string, vid: string, devices: readonly DeviceRecord[]): boolean {
  return WATCH_LEASE_VIEWS.includes(view) && isRealVessel(vid) && devices.some((d) => isHubDevice(d) || isAgentRouter(d));
}

/** The kind a hub fix is stored with: the first source the hub or an agent reads, else NMEA. */
export function liveFixKind(devices: readonly DeviceRecord[]): PositionSourceKind {
  const s = listGpsSources(devices).find((x) => x.gpsViaHub === true || (x.type === 'network_device' && x.netAgentEnrolled === true));
  return s && isPositionSourceKind(s.gpsSource) ? s.gpsSource : 'nmea';
}

/** Writes a live fix when it is later than the stored position; answers whether it did. */
export function applyLiveFix(fix: LiveFix, devices: readonly DeviceRecord[], now: number): boolean {
  const ts = notAfterNow(fix.at, now);
  const stored = readVehicleLocation();
  if (stored && ts <= stored.ts) return false;
  writeVehicleLocation({ lat: fix.lat, lon: fix.lon, ...(fix.acc !== undefined ? { acc: fix.acc } : {}), ts, src: liveFixKind(devices) });
  return true;
}
