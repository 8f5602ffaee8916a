// When a hub or device counts as offline. Hubs and battery-powered sensors (which sleep
// and report rarely) use the vessel's hub threshold; every other device the device
// threshold, which may never be set below 6 hours so that a mains device's routine
// reconnects do not raise alarms.

import { getWebStorage, type StorageLike } from '../base/webStorage';

export type OfflineKind = 'hub' | 'device';

export const OFFLINE_HUB_MINS_KEY = 'sh_offline_hub_mins';
export const OFFLINE_DEVICE_MINS_KEY = 'sh_offline_device_mins';

export const NOT_CONNECTED_TEXT = 'Not connected';

export const OFFLINE_MIN_MINS: Readonly<Record<OfflineKind, number>> = Object.freeze({ hub: 10, device: 360 });
export const OFFLINE_DEFAULT_MINS = 360;
export const OFFLINE_MAX_MINS = 10080; // 7 days
/** A battery sensor that has not sent a reading for a day is offline whatever the threshold. */
export const BATTERY_SENSOR_SILENCE_MS = 24 * 60 * 60 * 1000;

/** The fields of a device record that decide its kind. */
export interface OfflineDevice {
  id?: unknown;
  type?: unknown;
  role?: unknown;
  hubRole?: unknown;
  batteryPowered?: unknown;
}

/** A Shelly sensor that runs on batteries: flagged so, or a flood or environmental sensor. */
export function isBatterySensor(device: OfflineDevice): boolean {
  if (device.type !== 'shelly_sensor') return false;
  return device.batteryPowered === true || device.role === 'Flood Sensor' || device.role === 'Environmental Sensor';
}

export function offlineKind(device: OfflineDevice): OfflineKind {
  const isHub = device.hubRole === true || (typeof device.id === 'string' && device.id.startsWith('hub_'));
  return isHub || isBatterySensor(device) ? 'hub' : 'device';
}

/** Minutes from a stored text: not a positive number → 360; else rounded into the kind's range. */
export function clampOfflineMins(value: unknown, kind: OfflineKind = 'device'): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n) || n <= 0) return OFFLINE_DEFAULT_MINS;
  return Math.min(OFFLINE_MAX_MINS, Math.max(OFFLINE_MIN_MINS[kind], Math.round(n)));
}

export function getOfflineThresholdMs(kind: OfflineKind, storage: StorageLike = getWebStorage()): number {
  let raw: string | null = null;
  try {
    raw = storage.getItem(kind === 'hub' ? OFFLINE_HUB_MINS_KEY : OFFLINE_DEVICE_MINS_KEY);
  } catch {
    raw = null;
  }
  return clampOfflineMins(raw, kind) * 60_000;
}

const isPositive = (t: unknown): t is number => typeof t === 'number' && Number.isFinite(t) && t > 0;

/** `time` is a real moment and more than `limitMs` before `now`. */
export function isOlderThan(time: unknown, now: number, limitMs: number): boolean {
  return isPositive(time) && now - time > limitMs;
}

export function isDeviceOffline(
  device: OfflineDevice,
  lastUpdate: unknown,
  lastReport: unknown,
  now: number,
  limitMs: number = getOfflineThresholdMs(offlineKind(device)),
): boolean {
  const battery = isBatterySensor(device);
  let lastSeen: number | null = isPositive(lastUpdate) ? lastUpdate : null;
  if (battery && isPositive(lastReport)) lastSeen = Math.max(lastSeen ?? 0, lastReport);
  if (isOlderThan(lastSeen, now, limitMs)) return true;
  return battery && isOlderThan(lastUpdate, now, BATTERY_SENSOR_SILENCE_MS);
}
