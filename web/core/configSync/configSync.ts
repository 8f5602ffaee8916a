// Vessel configuration sync: the active vessel's flat keys against its cloud document.
// Cloud changes are applied with a per-key three-way merge against the stored base, so an
// edit made here survives a change of another key elsewhere; local edits are pushed
// through the configuration transaction, and when the cloud moved meanwhile the fresh
// document is merged in and the push tried again (at most three passes).
//
// What a member pushes follows their role: restricted keys only with `change_settings`,
// the presence alarm matrix only with `change_hub_settings`, and a member who may edit
// only their own alert categories pushes exactly those category changes and nothing else.

import { DEMO_VEHICLE_ID } from '../base/constants';
import { mergeConfigValue, canonicalJson } from './configMerge';
import {
  StaleBaseError,
  configRevOf,
  docConfigValues,
  docValueText,
  hasField,
  readConfigBase,
  writeConfigBase,
  type ConfigBase,
  type ConfigCallContext,
  type VesselDoc,
} from './configSyncBase';
import { configSyncSeams } from './configSyncSeams';
import { updateVehicleConfig } from './configSyncTxn';
import { getActiveVehicleId, getVehiclesMap, migrateFlatThresholds, readFlatVehicleConfig, saveVehiclesMap } from '../store/VehicleManager';
import { getMyRole, hasCapability } from '../store/vehicleCapabilities';
import {
  NOTIFICATION_KEYS,
  VEHICLE_KEYS,
  defaultFor,
  isCoownerVehicleKey,
  isRestrictedVehicleKey,
} from '../store/vehicleKeys';
import { announceSettingsUpdated, withSyncingCloud } from '../base/windowEvents';
import { readKey, writeKey } from '../base/webStorage';

export * from './configSyncBase';
export * from './configSyncTxn';

export const ACTIVE_VESSEL_CHANGED_TEXT = 'The active vessel changed during sync.';
export const PUSH_MAX_PASSES = 3;
const DESTINATIONS_KEY = 'sh_notify_endpoints';

const isNotificationKey = (key: string) => NOTIFICATION_KEYS.includes(key);

/** A flat key's value, or its default when the key is absent. */
function localValue(key: string): string {
  return readKey(key) ?? defaultFor(key);
}

// ---- Applying a cloud document -----------------------------------------------------------

/**
 * Applies a vessel document to the active vessel's flat keys; answers the keys whose
 * local edit lost against a different cloud edit. A document older than the base is
 * ignored: it is a late echo of something already merged.
 */
export function applyCloudVehicleConfig(doc: VesselDoc): string[] {
  const vid = getActiveVehicleId();
  if (!vid) return [];
  const base = readConfigBase(vid);
  const rev = configRevOf(doc);
  if (base && rev < base.rev) return [];

  const notifications = configSyncSeams.notifications;
  const syncOn = notifications.isSyncOn();
  const cloudValues = docConfigValues(doc);
  if (!syncOn) {
    const shadow: Record<string, string> = {};
    for (const key of NOTIFICATION_KEYS) shadow[key] = cloudValues[key];
    notifications.storeShadow(vid, shadow);
  }
  // A pending push of this device's notification settings must not be overwritten by the
  // cloud's older copy before it goes out.
  const skipNotifications = !syncOn || notifications.isPushPending(vid);
  const demo = vid === DEMO_VEHICLE_ID;

  const conflicts: string[] = [];
  for (const key of VEHICLE_KEYS) {
    const notification = isNotificationKey(key);
    if (notification && skipNotifications) continue;
    const flat = readKey(key);
    if (!hasField(doc, key) && flat !== null && (demo || notification)) continue;
    const cloud = cloudValues[key];
    const baseValue = base?.values[key];
    if (baseValue !== undefined) {
      const merged = mergeConfigValue(key, baseValue, flat ?? defaultFor(key), cloud);
      writeKey(key, merged.value);
      if (merged.conflict) conflicts.push(key);
    } else {
      writeKey(key, cloud);
    }
  }

  writeConfigBase(vid, { rev, values: cloudValues });
  migrateFlatThresholds();

  const map = getVehiclesMap();
  const record = map[vid];
  if (record) {
    map[vid] = { ...record, config: { ...record.config, ...readFlatVehicleConfig() } };
    saveVehiclesMap(map);
  }
  announceSettingsUpdated({ fromSync: true });
  return conflicts;
}

/**
 * Applies `doc` only while `vid` is still the active vessel, with the sync flag set so
 * that nothing pushes the applied values back.
 */
export function applyForActiveVessel(vid: string, doc: VesselDoc): string[] {
  if (getActiveVehicleId() !== vid) throw new Error(ACTIVE_VESSEL_CHANGED_TEXT);
  return withSyncingCloud(() => applyCloudVehicleConfig(doc));
}

// ---- What this member pushes -------------------------------------------------------------

function parseObjectList(text: string | undefined): Record<string, unknown>[] | null {
  if (text === undefined) return null;
  try {
    const parsed = JSON.parse(text) as unknown;
    if (!Array.isArray(parsed)) return null;
    return parsed.every((e) => typeof e === 'object' && e !== null && !Array.isArray(e))
      ? (parsed as Record<string, unknown>[])
      : null;
  } catch {
    return null;
  }
}

function withoutCategories(entry: Record<string, unknown>): string {
  const { categories: _ignored, ...rest } = entry;
  return canonicalJson(rest);
}

/**
 * The destination list a member who may edit only their own alert categories pushes, built
 * on the base list: the categories of their own destinations (`memberUid` theirs) taken
 * from the local list, and the destinations that are theirs at an address of their own
 * (their uid, account e-mail or account mobile) added or removed as the local list has
 * them. Every other destination must stay as it is, in its place. Null (push nothing) when
 * anything else differs; unchanged, the base text itself.
 */
export function ownCategoriesPush(baseText: string | undefined, localText: string, uid: string): string | null {
  const parsedBase = parseObjectList(baseText);
  if (!parsedBase || baseText === undefined) return null;
  const seam = configSyncSeams.notifications;
  let localList: unknown;
  try {
    localList = JSON.parse(localText) as unknown;
  } catch {
    return null;
  }
  const normBase = seam.normalizeDestinations(parsedBase);
  const normLocal = seam.normalizeDestinations(localList);
  if (!normBase || !normLocal) return null;
  if (normBase.length !== parsedBase.length || !Array.isArray(localList) || normLocal.length !== localList.length) return null;

  const ownAddresses = new Set([uid, ...seam.ownAddresses(uid)]);
  const ownAddressed = (e: Record<string, unknown>) =>
    e.memberUid === uid && typeof e.address === 'string' && ownAddresses.has(e.address);

  let changed = false;
  const out: Record<string, unknown>[] = [];
  let b = 0;
  for (const local of normLocal) {
    // Own destinations the local list no longer has were removed.
    while (b < normBase.length && ownAddressed(normBase[b]) && withoutCategories(normBase[b]) !== withoutCategories(local)) {
      b++;
      changed = true;
    }
    if (b < normBase.length && withoutCategories(normBase[b]) === withoutCategories(local)) {
      if (canonicalJson(normBase[b].categories) === canonicalJson(local.categories)) out.push(parsedBase[b]);
      else if (local.memberUid === uid) {
        out.push({ ...parsedBase[b], categories: local.categories });
        changed = true;
      } else return null;
      b++;
    } else if (ownAddressed(local)) {
      out.push(local);
      changed = true;
    } else return null;
  }
  for (; b < normBase.length; b++) {
    if (!ownAddressed(normBase[b])) return null;
    changed = true;
  }
  return changed ? JSON.stringify(out) : baseText;
}

/** The key → text map this member may push for the active vessel. */
export function getLocalVehicleConfig(uid: string): Record<string, string> {
  const standing = getMyRole();
  const syncOn = configSyncSeams.notifications.isSyncOn();
  const out: Record<string, string> = {};
  for (const key of VEHICLE_KEYS) {
    if (!syncOn && isNotificationKey(key)) continue;
    if (isCoownerVehicleKey(key) && !hasCapability(standing, 'change_hub_settings')) continue;
    if (isRestrictedVehicleKey(key) && !hasCapability(standing, 'change_settings')) {
      if (key === DESTINATIONS_KEY && hasCapability(standing, 'edit_own_alert_categories')) {
        const base = readConfigBase(getActiveVehicleId());
        const own = ownCategoriesPush(base?.values[key], localValue(key), uid);
        if (own !== null) out[key] = own;
      }
      continue;
    }
    out[key] = localValue(key);
  }
  return out;
}

// ---- Comparisons -------------------------------------------------------------------------

/** Some local key has a defined document value that differs (compared as stored). */
export function cloudConfigDiffers(local: Record<string, unknown>, doc: VesselDoc): boolean {
  return Object.keys(local).some((key) => doc[key] !== undefined && doc[key] !== local[key]);
}

/** The document moved away from the base: another revision, or a key the base lacks or holds otherwise. */
export function cloudDiffersFromBase(base: ConfigBase, doc: VesselDoc): boolean {
  if (configRevOf(doc) !== base.rev) return true;
  return VEHICLE_KEYS.some((key) => {
    const b = base.values[key];
    return b === undefined || docValueText(doc, key) !== b;
  });
}

/** The keys this member would push whose local value differs from the base. */
export function localChangesAgainstBase(uid: string, base: ConfigBase | null): string[] {
  if (!base) return [];
  const local = getLocalVehicleConfig(uid);
  return Object.keys(local).filter((key) => base.values[key] !== undefined && local[key] !== base.values[key]);
}

// ---- Pushing local edits -----------------------------------------------------------------

export type PushStatus = 'no-base' | 'clean' | 'pushed' | 'gave-up';

export interface PushResult {
  status: PushStatus;
  /** Keys whose local edit lost while rebasing onto a fresh document. */
  conflicts: string[];
  /** The new revision, when pushed. */
  rev?: number;
  /** The keys sent in the successful pass, when pushed. */
  pushed?: string[];
}

/** Pushes this device's edits of the active vessel `vid`. */
export async function pushLocalConfig(vid: string, ctx: ConfigCallContext): Promise<PushResult> {
  const uid = ctx.uid ?? '';
  const conflicts: string[] = [];
  for (let pass = 0; pass < PUSH_MAX_PASSES; pass++) {
    // The flat keys are the active vessel's: after a switch they must not go to `vid`.
    if (getActiveVehicleId() !== vid) throw new Error(ACTIVE_VESSEL_CHANGED_TEXT);
    const base = readConfigBase(vid);
    if (!base) return { status: 'no-base', conflicts };
    const keys = localChangesAgainstBase(uid, base);
    if (keys.length === 0) return { status: 'clean', conflicts };
    const local = getLocalVehicleConfig(uid);
    const patch: Record<string, string> = {};
    for (const key of keys) patch[key] = local[key];

    let update;
    try {
      update = await updateVehicleConfig(
        vid,
        (doc) => {
          const rev = configRevOf(doc);
          const drifted = keys.filter((key) => docValueText(doc, key) !== base.values[key]);
          if (rev !== base.rev || drifted.length > 0) throw new StaleBaseError(doc, rev, drifted);
          return patch;
        },
        ctx,
      );
    } catch (e) {
      if (!(e instanceof StaleBaseError)) throw e;
      // The fresh document may leave out fields it did not change; those read as the base's.
      const fresh: VesselDoc = { ...base.values, ...e.fresh };
      conflicts.push(...applyForActiveVessel(vid, fresh));
      continue;
    }

    const rev = update ? update.configRev : base.rev;
    const stored = readConfigBase(vid);
    // An apply that ran while we waited may already have stored this revision or a later one.
    const newerStored = stored !== null && stored.rev >= rev && stored.rev !== base.rev;
    if (!newerStored) {
      const values = stored && stored.rev === base.rev ? stored.values : base.values;
      writeConfigBase(vid, { rev, values: { ...values, ...patch } });
    }
    return { status: 'pushed', conflicts, rev, pushed: keys };
  }
  return { status: 'gave-up', conflicts };
}
