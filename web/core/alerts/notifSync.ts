// Whether this device keeps a vessel's notification settings (who gets alerted, the
// offline-alert timings) in step with the cloud, or local only. While local only the
// cloud's values are set aside per vessel as a shadow; turning sync back on resolves the
// shadows for every vessel at once (keep this device's, or take the cloud's).

import { DEMO_VEHICLE_ID } from '../base/constants';
import { isPlainObject } from '../base/guards';
import { readJsonKey, readKey, removeKey, writeKey } from '../base/webStorage';
import { announceSettingsUpdated } from '../base/windowEvents';
import { clampOfflineMins } from '../alarm/offline';
import { getActiveVehicleId, getVehiclesMap, syncRootToActiveVehicle } from '../store/VehicleManager';
import { NOTIFICATION_KEYS, defaultFor } from '../store/vehicleKeys';
import { NOTIFY_ENDPOINTS_KEY, parseNotifyEndpoints, serializeEndpoints } from './endpoints';

export const NOTIF_SYNC_KEY = 'lt_notif_sync';
export const NOTIF_SHADOW_KEY = 'lt_notif_shadow';
export const NOTIF_PUSH_PENDING_KEY = 'lt_notif_push_pending';

export type NotificationValues = Record<string, string>;

export function isNotifSyncOn(): boolean {
  return readKey(NOTIF_SYNC_KEY) !== 'false';
}

export function setNotifSync(on: boolean): void {
  writeKey(NOTIF_SYNC_KEY, on ? 'true' : 'false');
}

// ---- Shadows -----------------------------------------------------------------------------

type ShadowMap = Record<string, NotificationValues>;

function readShadowMap(): ShadowMap {
  const raw = readJsonKey(NOTIF_SHADOW_KEY);
  if (!isPlainObject(raw)) return {};
  const out: ShadowMap = {};
  for (const [vid, values] of Object.entries(raw)) {
    if (!isPlainObject(values)) continue;
    const kept: NotificationValues = {};
    for (const key of NOTIFICATION_KEYS) if (typeof values[key] === 'string') kept[key] = values[key] as string;
    if (Object.keys(kept).length > 0) out[vid] = kept;
  }
  return out;
}

function writeShadowMap(map: ShadowMap): void {
  if (Object.keys(map).length === 0) removeKey(NOTIF_SHADOW_KEY);
  else writeKey(NOTIF_SHADOW_KEY, JSON.stringify(map));
}

/** Sets a vessel document's notification values aside (a vessel with none has no entry). */
export function storeNotifShadow(vid: string, values: Record<string, string | undefined>): void {
  const kept: NotificationValues = {};
  for (const key of NOTIFICATION_KEYS) if (typeof values[key] === 'string') kept[key] = values[key] as string;
  const map = readShadowMap();
  if (Object.keys(kept).length > 0) map[vid] = kept;
  else delete map[vid];
  writeShadowMap(map);
}

export function readNotifShadow(vid: string): NotificationValues | null {
  return readShadowMap()[vid] ?? null;
}

export function removeAllNotifShadows(): void {
  removeKey(NOTIF_SHADOW_KEY);
}

/** This device's notification values for the active vessel (the flat keys, defaults filled in). */
export function localNotificationValues(): NotificationValues {
  const out: NotificationValues = {};
  for (const key of NOTIFICATION_KEYS) out[key] = readKey(key) || defaultFor(key);
  return out;
}

function comparable(key: string, value: string | undefined): string {
  const v = value ?? defaultFor(key);
  return key === NOTIFY_ENDPOINTS_KEY ? serializeEndpoints(parseNotifyEndpoints(v)) : v;
}

/** Whether the vessel's shadow holds other values than `local` (no shadow: no difference). */
export function shadowDiffers(vid: string, local: NotificationValues = localNotificationValues()): boolean {
  const shadow = readNotifShadow(vid);
  if (!shadow) return false;
  return NOTIFICATION_KEYS.some((key) => key in shadow && comparable(key, shadow[key]) !== comparable(key, local[key]));
}

/** Writes the vessel's shadow into the local notification keys (the active vessel's). */
export function applyNotifShadow(vid: string): void {
  const shadow = readNotifShadow(vid);
  if (!shadow) return;
  for (const key of NOTIFICATION_KEYS) if (key in shadow) writeKey(key, shadow[key]);
}

// ---- Pending pushes ----------------------------------------------------------------------

function readPending(): string[] {
  const raw = readJsonKey(NOTIF_PUSH_PENDING_KEY);
  return Array.isArray(raw) ? raw.filter((v): v is string => typeof v === 'string' && v !== '') : [];
}

function writePending(ids: readonly string[]): void {
  if (ids.length === 0) removeKey(NOTIF_PUSH_PENDING_KEY);
  else writeKey(NOTIF_PUSH_PENDING_KEY, JSON.stringify([...new Set(ids)]));
}

export function addNotifPushPending(ids: readonly string[]): void {
  writePending([...readPending(), ...ids]);
}

export function isNotifPushPending(vid: string): boolean {
  return readPending().includes(vid);
}

export function removeNotifPushPending(vid: string): void {
  writePending(readPending().filter((v) => v !== vid));
}

export function clearNotifPushPending(): void {
  removeKey(NOTIF_PUSH_PENDING_KEY);
}

// ---- The panel's choices -------------------------------------------------------------------

export function goLocalOnly(): void {
  setNotifSync(false);
  clearNotifPushPending();
  announceSettingsUpdated();
}

/** Keeps this device's values: every local vessel but the demo one pushes its own. */
export function keepThisDevicesNotifications(): void {
  syncRootToActiveVehicle();
  addNotifPushPending(Object.keys(getVehiclesMap()).filter((vid) => vid !== DEMO_VEHICLE_ID));
  setNotifSync(true);
  removeAllNotifShadows();
  announceSettingsUpdated();
}

/** Takes the cloud's values that were set aside for the active vessel. */
export function useCloudNotifications(): void {
  applyNotifShadow(getActiveVehicleId());
  syncRootToActiveVehicle();
  setNotifSync(true);
  removeAllNotifShadows();
  clearNotifPushPending();
  announceSettingsUpdated();
}

/**
 * Turning sync back on: answers "choose" when the active vessel's shadow differs from this
 * device's values (the panel then asks); otherwise this device's version is kept at once.
 */
export function turnNotifSyncOn(): 'choose' | 'kept' {
  if (shadowDiffers(getActiveVehicleId())) return 'choose';
  keepThisDevicesNotifications();
  return 'kept';
}

export interface NotificationSummary {
  destinations: string;
  hub: string;
  device: string;
}

export function summarizeNotifications(values: NotificationValues): NotificationSummary {
  const n = parseNotifyEndpoints(values[NOTIFY_ENDPOINTS_KEY]).length;
  return {
    destinations: `${n} notification ${n === 1 ? 'destination' : 'destinations'}`,
    hub: `Hub offline after ${clampOfflineMins(values.sh_offline_hub_mins, 'hub')} min`,
    device: `Device offline after ${clampOfflineMins(values.sh_offline_device_mins, 'device')} min`,
  };
}
