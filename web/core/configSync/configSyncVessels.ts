// The local vessel list against the cloud's: vessels shared with the user are added, the
// start vessel is chosen once per sign-in, vessels that left the cloud are removed, and
// the user's role on the active vessel is stored for every screen that gates on it.

import { ACTIVE_VEHICLE_ID_KEY, DEMO_VEHICLE_ID, IS_OWNER_KEY, MY_ROLE_KEY } from '../base/constants';
import type { VesselDoc } from './configSyncBase';
import { configSyncSeams } from './configSyncSeams';
import { mayViewSecrets } from '../store/secretAccess';
import { resolveDevicePassword } from '../store/vehicleSecretsClient';
import { parseRole, type Role } from '../store/vehicleCapabilities';
import {
  getActiveVehicleId,
  getDeletedVehicleIds,
  getPendingCreateIds,
  getVehiclesMap,
  isLocalProfileFresh,
  resetFlatVehicleConfig,
  saveVehiclesMap,
  switchVehicle,
} from '../store/VehicleManager';
import type { CloudCallOptions } from '../cloud/cloudClient';
import { WINDOW_EVENTS, announceSettingsUpdated, raiseWindowEvent } from '../base/windowEvents';
import { isPlainObject } from '../base/guards';
import { readKey, writeKey } from '../base/webStorage';

export interface CloudVessel {
  id: string;
  data: VesselDoc;
}

const NAME_KEY = 'lt_vessel_name';

/** Adds every listed cloud vessel to `lt_vehicles`; answers whether the map changed. */
export function addCloudVesselsToLocal(vessels: readonly CloudVessel[]): boolean {
  const deleted = new Set(getDeletedVehicleIds());
  const map = getVehiclesMap();
  let changed = false;
  for (const { id, data } of vessels) {
    if (deleted.has(id)) continue;
    const record = map[id];
    if (!record) {
      map[id] = { id, config: { ...(data as Record<string, string>) } };
      changed = true;
    } else if (typeof data[NAME_KEY] === 'string' && record.config[NAME_KEY] !== data[NAME_KEY]) {
      map[id] = { ...record, config: { ...record.config, [NAME_KEY]: data[NAME_KEY] as string } };
      changed = true;
    }
  }
  if (changed) saveVehiclesMap(map);
  return changed;
}

export interface StartVesselInput {
  /** The user document's fields (an empty object when it is missing). */
  user: Record<string, unknown>;
  cloudIds: readonly string[];
}

/**
 * Chooses the vessel to start on and switches to it; answers whether it switched. A vessel
 * left behind that exists only here and was never set up (everything but its name at the
 * defaults) is removed: it is the placeholder made at first start.
 */
export function applyStartVessel({ user, cloudIds }: StartVesselInput): boolean {
  const mode = user.startupMode === 'default' ? 'default' : 'last';
  const local = getVehiclesMap();
  const isValid = (id: unknown): id is string => typeof id === 'string' && id !== '' && (cloudIds.includes(id) || !!local[id]);
  const active = getActiveVehicleId();

  let start: string | null = null;
  if (mode === 'default' && isValid(user.activeVehicleId)) start = user.activeVehicleId;
  else if (!cloudIds.includes(active)) {
    // A vessel deleted here may still be listed until the cloud catches up.
    const deleted = new Set(getDeletedVehicleIds());
    start = cloudIds.find((id) => !deleted.has(id)) ?? null;
  }
  if (!isValid(start) || start === active || !local[start]) return false;

  const leftBehind = active;
  const placeholder = leftBehind !== '' && !cloudIds.includes(leftBehind) && !!local[leftBehind] && isLocalProfileFresh();
  switchVehicle(start);
  if (placeholder) {
    const map = getVehiclesMap();
    delete map[leftBehind];
    saveVehiclesMap(map);
  }
  return true;
}

/**
 * With no active vessel, a cloud vessel that just arrived (an accepted invitation) becomes
 * active: the first listed one that is now local. Answers whether it switched.
 */
export function activateArrivedVessel(cloudIds: readonly string[]): boolean {
  if (getActiveVehicleId() !== '') return false;
  const local = getVehiclesMap();
  const first = cloudIds.find((id) => !!local[id]);
  if (!first) return false;
  switchVehicle(first);
  return true;
}

/**
 * Removes local vessels the cloud no longer lists (not the demo vessel, not one waiting to
 * be created or just created, not one deleted here). Only called with a complete list from
 * the live feed.
 * Answers the removed ids.
 */
export function removeVanishedVessels(cloudIds: ReadonlySet<string>, alsoKeep: ReadonlySet<string> = new Set()): string[] {
  const pending = new Set([...getPendingCreateIds(), ...alsoKeep]);
  const deleted = new Set(getDeletedVehicleIds());
  const map = getVehiclesMap();
  const removed = Object.keys(map).filter(
    (id) => id !== DEMO_VEHICLE_ID && !cloudIds.has(id) && !pending.has(id) && !deleted.has(id),
  );
  if (removed.length === 0) return removed;
  for (const id of removed) delete map[id];
  saveVehiclesMap(map);

  const active = getActiveVehicleId();
  if (!removed.includes(active)) {
    announceSettingsUpdated({ fromSync: true });
    return removed;
  }
  const first = Object.keys(map)[0];
  if (first) {
    // Switching saves the flat keys into the current record first; that record is gone,
    // so nothing of the vanished vessel is written back.
    switchVehicle(first);
  } else {
    resetFlatVehicleConfig();
    writeKey(ACTIVE_VEHICLE_ID_KEY, '');
    announceSettingsUpdated({ fromSync: true });
  }
  return removed;
}

export interface VesselStanding {
  role: Role;
  isOwner: boolean;
  owner: string | null;
}

/** The user's role on a vessel as its document says. */
export function standingFromVesselDoc(doc: VesselDoc | null, uid: string | null | undefined): VesselStanding {
  const allowed = doc && Array.isArray(doc.allowedUsers) ? doc.allowedUsers.filter((u): u is string => typeof u === 'string') : [];
  let role: Role | null = null;
  if (uid && doc) {
    const entry = isPlainObject(doc.members) ? doc.members[uid] : undefined;
    role = isPlainObject(entry) ? parseRole(entry.role) : null;
    if (!role && allowed.includes(uid)) role = 'coowner';
  }
  const owner = doc && typeof doc.owner === 'string' && doc.owner !== '' ? doc.owner : allowed.length === 1 ? allowed[0] : null;
  return { role: role ?? 'coowner', isOwner: !!uid && owner === uid, owner };
}

export interface RoleContext {
  uid: string | null | undefined;
  email?: string | null;
  cloud?: CloudCallOptions;
}

/**
 * Stores the user's standing on the active vessel `vid` and announces a change; when the
 * role allows secrets, fetches the device password and the web-hook secret in the background.
 */
export function storeRoleFromVesselDoc(vid: string, doc: VesselDoc | null, ctx: RoleContext): VesselStanding {
  const standing = standingFromVesselDoc(doc, ctx.uid);
  const ownerText = standing.isOwner ? '1' : '';
  if (readKey(MY_ROLE_KEY) !== standing.role || (readKey(IS_OWNER_KEY) ?? '') !== ownerText) {
    writeKey(MY_ROLE_KEY, standing.role);
    writeKey(IS_OWNER_KEY, ownerText);
    raiseWindowEvent(WINDOW_EVENTS.roleUpdated);
  }
  if (mayViewSecrets({ vid, email: ctx.email, role: standing.role, isOwner: standing.isOwner })) {
    void resolveDevicePassword(vid, ctx.cloud);
    configSyncSeams.hub.fetchWebhookSecret(vid);
  }
  return standing;
}
