// Router settings snapshots (version 1): a copy of what the router panel last read from a
// router (APN, LAN, Wi-Fi, reservations, port forwards, uplink policy, the GPS choice), kept
// per router on this device under `lt_router_backups` and in the cloud's secret store, so
// the settings can be put back on a replaced or reset router. They hold secrets (Wi-Fi
// keys, the APN password): nothing here logs them.

import { isPlainObject } from '../core/base/guards';
import { announceSettingsUpdated } from '../core/base/windowEvents';
import { readJsonKey, readKey, writeKey } from '../core/base/webStorage';
import type { CloudCallOptions } from '../core/cloud/cloudClient';
import {
  ROUTER_BACKUPS_KEY,
  pushAllRouterBackups,
  pushRouterBackup,
  syncRouterBackups,
} from '../core/store/vehicleSecretsClient';
import type { ApnSettings, PortForward, Reservation, UplinkPolicy, WifiNetwork, WifiRadio } from './drivers/types';

export const SNAPSHOT_VERSION = 1;
export const BACKUPS_SEEDED_KEY = 'sh_backups_seeded';

export interface RouterBackupSnapshot {
  v: 1;
  capturedAt: number;
  deviceId: string;
  vendor?: string;
  model?: string;
  firmware?: string;
  apn?: ApnSettings;
  lan?: { ip: string; netmask: string; dhcpStart?: string | number; dhcpEnd?: string | number };
  wifi?: WifiRadio[];
  reservations?: Reservation[];
  portForwards?: PortForward[];
  uplinkPolicy?: UplinkPolicy;
  gps?: { provides: boolean };
  localAdminOff?: boolean;
  [field: string]: unknown;
}

/** What one capture supplies: the record's identity and the fields just read. */
export type SnapshotInput = Partial<Omit<RouterBackupSnapshot, 'v' | 'capturedAt'>> & { deviceId: string };

function clean(input: SnapshotInput): Partial<RouterBackupSnapshot> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(input)) {
    if (v === undefined) continue;
    if ((k === 'wifi' || k === 'reservations' || k === 'portForwards') && Array.isArray(v) && v.length === 0) continue;
    out[k] = v;
  }
  return out as Partial<RouterBackupSnapshot>;
}

export function buildSnapshot(input: SnapshotInput, capturedAt: number): RouterBackupSnapshot {
  return { ...clean(input), v: 1, capturedAt, deviceId: input.deviceId } as RouterBackupSnapshot;
}

export function mergeSnapshot(previous: RouterBackupSnapshot | null, input: SnapshotInput, capturedAt: number): RouterBackupSnapshot {
  return { ...(previous ?? {}), ...clean(input), v: 1, capturedAt, deviceId: input.deviceId } as RouterBackupSnapshot;
}

function sortDeep(v: unknown): unknown {
  if (Array.isArray(v)) return v.map(sortDeep);
  if (isPlainObject(v)) return Object.fromEntries(Object.keys(v).sort().map((k) => [k, sortDeep(v[k])]));
  return v;
}

const withoutTime = (s: RouterBackupSnapshot): string => {
  const { capturedAt: _capturedAt, ...rest } = s;
  return JSON.stringify(sortDeep(rest));
};

/** True with no previous snapshot; otherwise whether anything but the time differs. */
export function snapshotChanged(previous: RouterBackupSnapshot | null, next: RouterBackupSnapshot): boolean {
  return !previous || withoutTime(previous) !== withoutTime(next);
}

export const isSnapshot = (v: unknown): v is RouterBackupSnapshot =>
  isPlainObject(v) && v.v === SNAPSHOT_VERSION && typeof v.deviceId === 'string' && v.deviceId !== '' && typeof v.capturedAt === 'number';

export function snapshotWifiNetworks(snapshot: RouterBackupSnapshot): WifiNetwork[] {
  return (snapshot.wifi ?? []).flatMap((r) => (Array.isArray(r.networks) ? r.networks : []));
}

export function snapshotSummary(snapshot: RouterBackupSnapshot): string {
  const parts: string[] = [];
  if (snapshot.apn) parts.push('APN');
  if (snapshot.lan) parts.push('LAN');
  if (snapshot.wifi?.length) parts.push(`Wi-Fi (${snapshotWifiNetworks(snapshot).length})`);
  if (snapshot.reservations?.length) parts.push(`reservations (${snapshot.reservations.length})`);
  if (snapshot.portForwards?.length) parts.push(`port forwards (${snapshot.portForwards.length})`);
  if (snapshot.gps) parts.push('GPS');
  return parts.join(', ');
}

function readMap(): Record<string, unknown> {
  const v = readJsonKey(ROUTER_BACKUPS_KEY);
  return isPlainObject(v) ? v : {};
}

export function readAllSnapshots(): Record<string, RouterBackupSnapshot> {
  const out: Record<string, RouterBackupSnapshot> = Object.create(null) as Record<string, RouterBackupSnapshot>;
  for (const [id, s] of Object.entries(readMap())) if (isSnapshot(s) && s.deviceId === id) out[id] = s;
  return out;
}

export function readSnapshot(deviceId: string): RouterBackupSnapshot | null {
  const s = readMap()[deviceId];
  return isSnapshot(s) ? s : null;
}

/** Stores the snapshot when it differs from the stored one apart from its time; answers whether it wrote. */
export function saveSnapshot(snapshot: RouterBackupSnapshot): boolean {
  if (!snapshotChanged(readSnapshot(snapshot.deviceId), snapshot)) return false;
  const map = Object.assign(Object.create(null) as Record<string, unknown>, readMap());
  map[snapshot.deviceId] = snapshot;
  return writeKey(ROUTER_BACKUPS_KEY, JSON.stringify(map));
}

/**
 * After a successful read by the router panel: merges what was read into the router's
 * snapshot; when that changed anything but the time, stores it, announces the change and
 * pushes it to the cloud copy (a failed push is left for the next capture).
 */
export async function captureSnapshot(vid: string, input: SnapshotInput, now: number, opts: CloudCallOptions = {}): Promise<boolean> {
  const next = mergeSnapshot(readSnapshot(input.deviceId), input, now);
  if (!saveSnapshot(next)) return false;
  announceSettingsUpdated();
  await pushRouterBackup(vid, next, opts).catch(() => false);
  return true;
}

/** When a router panel opens: the cloud's newer copies come in, and this device's go up once. */
export async function syncSnapshotsOnOpen(vid: string, opts: CloudCallOptions = {}): Promise<void> {
  await syncRouterBackups(vid, opts, (s) => isSnapshot(s));
  if (readKey(BACKUPS_SEEDED_KEY) === '1') return;
  await pushAllRouterBackups(vid, opts);
  writeKey(BACKUPS_SEEDED_KEY, '1');
}
