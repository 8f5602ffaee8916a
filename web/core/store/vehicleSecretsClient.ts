// The vessel's secrets in the cloud: the shared LAN-device password and the router
// settings snapshots. Both hold credentials, so they live only under their own storage
// keys here and in the cloud's secret store, and no call here logs what it carries.
// Every call answers null / false / 0 on failure and never throws: a missing secret is an
// ordinary state the screens explain.

import { DEMO_VEHICLE_ID, LOCAL_PASSWORD_KEY, LOCAL_PASSWORD_VID_KEY } from '../base/constants';
import { cloudWrite, type CloudCallOptions } from '../cloud/cloudClient';
import { isSecretDenied, markSecretDenied } from './secretAccess';
import { isPlainObject } from '../base/guards';
import { readJsonKey, readKey, removeKey, writeKey } from '../base/webStorage';

/** The cloud call's own options (a fake fetch, another base, a token source) for tests. */
export type SecretCallOptions = CloudCallOptions;

const statusOf = (err: unknown): number =>
  typeof err === 'object' && err !== null && typeof (err as { status?: unknown }).status === 'number'
    ? (err as { status: number }).status
    : 0;

// ---- Device password ---------------------------------------------------------------------

export function cacheDevicePassword(vid: string, password: string): void {
  writeKey(LOCAL_PASSWORD_KEY, password);
  writeKey(LOCAL_PASSWORD_VID_KEY, vid);
}

/**
 * Drops the cached password when it belongs to another vessel. A cached password with no
 * recorded vessel is kept: it predates the binding and is adopted by the next vessel asking.
 */
export function clearDevicePasswordCacheIfNot(vid: string): void {
  const owner = readKey(LOCAL_PASSWORD_VID_KEY);
  if (owner && owner !== vid) {
    removeKey(LOCAL_PASSWORD_KEY);
    removeKey(LOCAL_PASSWORD_VID_KEY);
  }
}

/** The vessel's device password: from the cache when it is this vessel's, else from the cloud. */
export async function resolveDevicePassword(vid: string, opts: SecretCallOptions = {}): Promise<string | null> {
  if (!vid) return null;
  const cached = readKey(LOCAL_PASSWORD_KEY) ?? '';
  const cachedVid = readKey(LOCAL_PASSWORD_VID_KEY) ?? '';
  if (cached && cachedVid === vid) return cached;
  if (vid === DEMO_VEHICLE_ID) return null;
  if (cached && !cachedVid) {
    // Stored before passwords were bound to a vessel: it was the active vessel's.
    writeKey(LOCAL_PASSWORD_VID_KEY, vid);
    return cached;
  }
  if (isSecretDenied('devicepw', vid)) return null;
  try {
    const answer = await cloudWrite(`/api/devicepw?vid=${encodeURIComponent(vid)}`, undefined, 'GET', opts);
    const password = isPlainObject(answer) ? answer.password : undefined;
    if (typeof password !== 'string' || password === '') return null;
    cacheDevicePassword(vid, password);
    return password;
  } catch (err) {
    if (statusOf(err) === 403) markSecretDenied('devicepw', vid);
    return null;
  }
}

/** Stores the vessel's device password in the cloud; answers whether the cloud took it. */
export async function storeDevicePassword(
  vid: string,
  password: string,
  { cacheLocally = false }: { cacheLocally?: boolean } = {},
  opts: SecretCallOptions = {},
): Promise<boolean> {
  if (cacheLocally) cacheDevicePassword(vid, password);
  try {
    await cloudWrite('/api/devicepw', { vid, password }, 'POST', opts);
    return true;
  } catch {
    return false;
  }
}

// ---- Router settings snapshots -----------------------------------------------------------

/** Device id → snapshot (the snapshot's own format belongs to the router panel). */
export const ROUTER_BACKUPS_KEY = 'lt_router_backups';

export interface RouterBackupLike {
  deviceId: string;
  capturedAt: number;
  [field: string]: unknown;
}

function readLocalBackups(): Record<string, unknown> {
  const v = readJsonKey(ROUTER_BACKUPS_KEY);
  return isPlainObject(v) ? v : {};
}

const capturedAtOf = (v: unknown): number | null =>
  isPlainObject(v) && typeof v.capturedAt === 'number' && Number.isFinite(v.capturedAt) ? v.capturedAt : null;

function isBackup(v: unknown): v is RouterBackupLike {
  return isPlainObject(v) && typeof v.deviceId === 'string' && v.deviceId !== '' && capturedAtOf(v) !== null;
}

const usableVid = (vid: string) => !!vid && vid !== DEMO_VEHICLE_ID;

export async function pushRouterBackup(
  vid: string,
  snapshot: RouterBackupLike,
  opts: SecretCallOptions = {},
): Promise<boolean> {
  if (!usableVid(vid) || !isBackup(snapshot)) return false;
  try {
    await cloudWrite(
      '/api/routerbackup',
      { vid, deviceId: snapshot.deviceId, backup: JSON.stringify(snapshot) },
      'POST',
      opts,
    );
    return true;
  } catch {
    return false;
  }
}

/**
 * Pulls the vessel's snapshots from the cloud and keeps each one that is newer than the
 * local copy of the same router (and that `accept` takes: the snapshot format is the
 * router panel's, so it says which copies it can use); answers how many were stored.
 */
export async function syncRouterBackups(
  vid: string,
  opts: SecretCallOptions = {},
  accept: (snapshot: RouterBackupLike) => boolean = () => true,
): Promise<number> {
  if (!usableVid(vid)) return 0;
  let answer: unknown;
  try {
    answer = await cloudWrite(`/api/routerbackup?vid=${encodeURIComponent(vid)}`, undefined, 'GET', opts);
  } catch {
    return 0;
  }
  const backups = isPlainObject(answer) ? answer.backups : undefined;
  if (!isPlainObject(backups)) return 0;
  // Device ids come from the cloud's answer: a map without a prototype keeps an id such as
  // "__proto__" an ordinary key instead of swapping the map's prototype, which would drop
  // that snapshot and let its fields pose as other routers' local copies.
  const local: Record<string, unknown> = Object.assign(Object.create(null) as Record<string, unknown>, readLocalBackups());
  let stored = 0;
  for (const text of Object.values(backups)) {
    if (typeof text !== 'string') continue;
    let snapshot: unknown;
    try {
      snapshot = JSON.parse(text);
    } catch {
      continue;
    }
    if (!isBackup(snapshot) || !accept(snapshot)) continue;
    const localAt = capturedAtOf(local[snapshot.deviceId]);
    if (localAt !== null && localAt >= snapshot.capturedAt) continue;
    local[snapshot.deviceId] = snapshot;
    stored++;
  }
  if (stored > 0 && !writeKey(ROUTER_BACKUPS_KEY, JSON.stringify(local))) return 0;
  return stored;
}

/** Pushes every local snapshot, one request at a time; answers how many the cloud took. */
export async function pushAllRouterBackups(vid: string, opts: SecretCallOptions = {}): Promise<number> {
  if (!usableVid(vid)) return 0;
  let accepted = 0;
  for (const snapshot of Object.values(readLocalBackups())) {
    if (!isBackup(snapshot)) continue;
    if (await pushRouterBackup(vid, snapshot, opts)) accepted++;
  }
  return accepted;
}
