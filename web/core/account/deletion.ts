// Removing things for good: a vessel (deleted in the cloud when the user is its only member,
// otherwise left) and the whole account. Deletion in the cloud is two-step: a DELETE without
// confirmation only describes what would happen, so the page always sends the confirming
// form and checks that the answer says the deletion really happened.

import { DEMO_VEHICLE_ID } from '../base/constants';
import { isPlainObject, messageOf } from '../base/guards';
import { CloudWriteError, cloudWrite, isCloudWriteError, type CloudCallOptions } from '../cloud/cloudClient';
import { cloudQuery } from '../cloud/cloudRead';
import type { DocumentData } from '../cloud/cloudSnapshots';

export const DESTRUCTIVE_QUERY = 'dryRun=false';
export const DRY_RUN_ANSWER = 'qb_client_dry_run_answer';

export const DELETION_TEXTS = Object.freeze({
  dryRunAnswer: 'The server only described this deletion and deleted nothing. Nothing was removed.',
  demo: 'The demo boat is shared with everyone and cannot be deleted. Use "Remove demo boat" to take it off your list.',
  ownerWithCrew:
    "You own this vessel and other people are aboard, so you can't leave or delete it yet. Make one of them the owner first (Settings → Crew Sharing → Make owner), or revoke the crew and then delete it.",
  someoneAboard: "Someone else is aboard this vessel now, or it belongs to a marina, so it can't be deleted here.",
  incomplete: 'The deletion did not finish. The vessel was kept so it can be finished — please try again.',
});

export const hubCopyDeletionText = (host: string) =>
  `Deleting a vessel can't be done from the hub's copy of the app. Use the online app at ${host}.`;

export type DeletionKind = 'delete' | 'leave';

export interface DeletionResult {
  kind: DeletionKind;
  done: boolean;
  errors: string[];
}

function uidsOf(doc: DocumentData): Set<string> {
  const out = new Set<string>();
  if (Array.isArray(doc.allowedUsers)) for (const u of doc.allowedUsers) if (typeof u === 'string' && u !== '') out.add(u);
  if (isPlainObject(doc.members)) for (const u of Object.keys(doc.members)) out.add(u);
  return out;
}

/**
 * `delete` only when the user is listed (in `allowedUsers` or `members`) and nobody else
 * is; a document listing no one is left, never deleted, since who else is aboard is unknown.
 */
export function vesselDeletionKind(doc: DocumentData | null | undefined, uid: string): DeletionKind {
  if (!doc) return 'leave';
  const uids = uidsOf(doc);
  return uids.has(uid) && uids.size === 1 ? 'delete' : 'leave';
}

const vehiclePath = (vid: string) => `/api/vehicles/${encodeURIComponent(vid)}`;

/** A confirming DELETE; any answer but one saying `dryRun` false is a failure. */
async function confirmingDelete(path: string, cloud?: CloudCallOptions): Promise<unknown> {
  const answer = await cloudWrite(`${path}?${DESTRUCTIVE_QUERY}`, undefined, 'DELETE', cloud);
  if (!isPlainObject(answer) || answer.dryRun !== false) {
    throw new CloudWriteError(DELETION_TEXTS.dryRunAnswer, { code: DRY_RUN_ANSWER, status: 200, path });
  }
  return answer;
}

export const deleteVehicleViaRoute = (vid: string, cloud?: CloudCallOptions) => confirmingDelete(vehiclePath(vid), cloud);
export const leaveVehicleViaRoute = (vid: string, cloud?: CloudCallOptions) =>
  cloudWrite(`${vehiclePath(vid)}/me`, {}, 'DELETE', cloud);
export const deleteAccountDataViaRoute = (cloud?: CloudCallOptions) => confirmingDelete('/api/me', cloud);

export interface VehicleRemovalDeps {
  deleteVehicleOnWorker(vid: string): Promise<unknown>;
  leaveVehicleOnWorker(vid: string): Promise<unknown>;
}

export function workerVehicleRemovalDeps(cloud?: CloudCallOptions): VehicleRemovalDeps {
  return {
    deleteVehicleOnWorker: (vid) => deleteVehicleViaRoute(vid, cloud),
    leaveVehicleOnWorker: (vid) => leaveVehicleViaRoute(vid, cloud),
  };
}

/** The options of `removeVessel` with the cloud calls of this page. */
export function workerRemovalOptions(o: Omit<RemoveVesselOptions, 'worker'>, cloud?: CloudCallOptions): RemoveVesselOptions {
  return { ...o, worker: workerVehicleRemovalDeps(cloud) };
}

export interface RemoveVesselOptions {
  hubServed: boolean;
  cloudListLoaded: boolean;
  worker: VehicleRemovalDeps;
  /** The web app's host, named when a hub-served copy is asked to delete. */
  webAppHost: string;
}

const failed = (kind: DeletionKind, error: string): DeletionResult => ({ kind, done: false, errors: [error] });

export async function removeVessel(
  vid: string,
  cloudDoc: DocumentData | null,
  uid: string,
  opts: RemoveVesselOptions,
): Promise<DeletionResult> {
  const kind = cloudDoc ? vesselDeletionKind(cloudDoc, uid) : 'leave';
  const isDemo = vid === DEMO_VEHICLE_ID;
  if (!cloudDoc && opts.cloudListLoaded) {
    // Not in the cloud: it exists only on this device.
    return isDemo ? failed(kind, DELETION_TEXTS.demo) : { kind, done: true, errors: [] };
  }
  const owner = cloudDoc && typeof cloudDoc.owner === 'string' ? cloudDoc.owner : null;
  if (kind === 'leave' && owner === uid) return failed(kind, DELETION_TEXTS.ownerWithCrew);
  if (kind === 'delete' && opts.hubServed) return failed(kind, hubCopyDeletionText(opts.webAppHost));
  if (isDemo) return failed(kind, DELETION_TEXTS.demo);

  if (kind === 'leave') {
    try {
      await opts.worker.leaveVehicleOnWorker(vid);
      return { kind, done: true, errors: [] };
    } catch (e) {
      if (isCloudWriteError(e) && e.code === 'not_found' && e.status === 404) return { kind, done: true, errors: [] };
      if (isCloudWriteError(e) && e.code === 'forbidden_role') return failed(kind, DELETION_TEXTS.ownerWithCrew);
      return failed(kind, `could not remove you from this vessel: ${messageOf(e)}`);
    }
  }
  try {
    await opts.worker.deleteVehicleOnWorker(vid);
    return { kind, done: true, errors: [] };
  } catch (e) {
    if (isCloudWriteError(e) && e.code === 'precondition_failed') return failed(kind, DELETION_TEXTS.someoneAboard);
    if (isCloudWriteError(e) && e.code === 'incomplete') return failed(kind, DELETION_TEXTS.incomplete);
    return failed(kind, `could not delete this vessel: ${messageOf(e)}`);
  }
}

/** The Settings dialog's outcome line for a vessel that was not removed. */
export function notDeletedText(result: DeletionResult): string {
  return result.errors.length > 0
    ? 'Nothing was deleted — this vessel and its data are still here. ' + result.errors.join('; ')
    : 'Something went wrong and nothing was deleted. Please try again.';
}

// ---- The account's vessels -----------------------------------------------------------------

export interface VehicleDoc {
  id: string;
  data: DocumentData;
}

const isFacilityDoc = (data: DocumentData) => data.kind === 'facility';

/** The vessels whose `allowedUsers` hold the user (the demo vessel and facilities left out). */
export async function listMyVehicleDocs(uid: string, cloud?: CloudCallOptions): Promise<VehicleDoc[]> {
  const snap = await cloudQuery({ collection: 'vehicles', where: [{ field: 'allowedUsers', op: 'array-contains', value: uid }] }, cloud);
  return snap.docs
    .map((d) => ({ id: d.id, data: d.data() ?? {} }))
    .filter((v) => v.id !== DEMO_VEHICLE_ID && !isFacilityDoc(v.data));
}

export interface AccountVesselClasses {
  /** Vessels whose only member is the user. */
  toDelete: string[];
  /** Vessels the user owns that others are aboard, with those members (addresses, sorted). */
  ownedShared: { id: string; name: string; members: string[] }[];
  toLeave: string[];
}

export function classifyAccountVessels(docs: readonly VehicleDoc[], uid: string): AccountVesselClasses {
  const out: AccountVesselClasses = { toDelete: [], ownedShared: [], toLeave: [] };
  for (const { id, data } of docs) {
    const others = [...uidsOf(data)].filter((u) => u !== uid);
    if (vesselDeletionKind(data, uid) === 'delete') out.toDelete.push(id);
    else if (data.owner === uid && others.length > 0) {
      const members = isPlainObject(data.members) ? data.members : {};
      const names = others.map((u) => {
        const e = members[u];
        return isPlainObject(e) && typeof e.email === 'string' && e.email !== '' ? e.email : u;
      });
      out.ownedShared.push({ id, name: typeof data.lt_vessel_name === 'string' && data.lt_vessel_name ? data.lt_vessel_name : id, members: names.sort() });
    } else out.toLeave.push(id);
  }
  out.toDelete.sort();
  out.toLeave.sort();
  return out;
}
