// Router admin credentials: on this device under `net_cred_<deviceId>` (the only place
// they are kept here: never among the synced configuration keys, never logged) and in the
// cloud's credential store for the vessel's admins. These functions never throw: loading
// falls back to the local copy, saving answers whether the cloud took it.

import { DEMO_VEHICLE_ID } from '../core/base/constants';
import { isPlainObject } from '../core/base/guards';
import { readJsonKey, removeKey, writeKey } from '../core/base/webStorage';
import { cloudWrite, type CloudCallOptions } from '../core/cloud/cloudClient';
import { getActiveVehicleId } from '../core/store/VehicleManager';
import type { RouterCredential } from './drivers/types';

export const ROUTER_CREDENTIAL_PREFIX = 'net_cred_';

const keyOf = (deviceId: string) => ROUTER_CREDENTIAL_PREFIX + deviceId;

/** What this device keeps for the router (possibly empty). */
export function readLocalRouterCredential(deviceId: string): RouterCredential {
  const v = readJsonKey(keyOf(deviceId));
  if (!isPlainObject(v)) return {};
  const out: RouterCredential = {};
  if (typeof v.username === 'string' && v.username !== '') out.username = v.username;
  if (typeof v.password === 'string' && v.password !== '') out.password = v.password;
  return out;
}

/** Keeps the credential on this device; both fields empty removes it. */
export function writeLocalRouterCredential(deviceId: string, credential: RouterCredential): void {
  const username = credential.username ?? '';
  const password = credential.password ?? '';
  if (!username && !password) {
    removeKey(keyOf(deviceId));
    return;
  }
  const stored: RouterCredential = { password };
  if (username) stored.username = username;
  writeKey(keyOf(deviceId), JSON.stringify(stored));
}

const cloudVid = (): string => {
  const vid = getActiveVehicleId();
  return vid && vid !== DEMO_VEHICLE_ID ? vid : '';
};

const query = (vid: string, deviceId: string) => `vid=${encodeURIComponent(vid)}&device=${encodeURIComponent(deviceId)}`;

/** The local credential when it has a password; else the cloud's copy (then kept here); else the local one. */
export async function loadRouterCredential(deviceId: string, opts: CloudCallOptions = {}): Promise<RouterCredential> {
  const local = readLocalRouterCredential(deviceId);
  if (local.password) return local;
  const vid = cloudVid();
  if (!vid || !deviceId) return local;
  try {
    const answer = await cloudWrite(`/api/netcred?${query(vid, deviceId)}`, undefined, 'GET', opts);
    if (!isPlainObject(answer) || typeof answer.password !== 'string') return local;
    const fetched: RouterCredential = { password: answer.password };
    if (typeof answer.username === 'string' && answer.username !== '') fetched.username = answer.username;
    writeLocalRouterCredential(deviceId, fetched);
    return fetched;
  } catch {
    return local;
  }
}

/** Keeps the credential here, then in the cloud; answers whether the cloud took it. */
export async function saveRouterCredential(deviceId: string, credential: RouterCredential, opts: CloudCallOptions = {}): Promise<boolean> {
  writeLocalRouterCredential(deviceId, credential);
  const vid = cloudVid();
  if (!vid || !deviceId) return false;
  try {
    await cloudWrite('/api/netcred', { vid, deviceId, username: credential.username ?? '', password: credential.password ?? '' }, 'POST', opts);
    return true;
  } catch {
    return false;
  }
}

/** Forgets the credential here and asks the cloud to forget it (its failure is ignored). */
export async function deleteRouterCredential(deviceId: string, opts: CloudCallOptions = {}): Promise<void> {
  removeKey(keyOf(deviceId));
  const vid = cloudVid();
  if (!vid || !deviceId) return;
  try {
    await cloudWrite(`/api/netcred?${query(vid, deviceId)}`, undefined, 'DELETE', opts);
  } catch {
    // The local copy is gone; the cloud's is the admins' to remove later.
  }
}
