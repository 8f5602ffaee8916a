// Who may read and change what, as the cloud decides it. A vessel document carries `owner`
// (uid), `allowedUsers` (uids) and `members` (uid → {role, email}); the owner holds every
// capability, a member the capabilities of their role. The page reads an unknown role as
// co-owner for display; the cloud does not: a member entry with an unknown role grants
// nothing, so refusals can be tested.

import { DocumentStore, isRecord, type Doc } from './documents';
import { placeMayRead } from './routes/place';

export const ROLE_CAPABILITIES: Readonly<Record<string, readonly string[]>> = (() => {
  const monitorQuiet = ['view'];
  const monitor = [...monitorQuiet, 'receive_alerts', 'edit_own_alert_categories'];
  const control = [...monitor, 'control_devices'];
  const admin = [...control, 'change_settings', 'remove_device'];
  const coowner = [
    ...admin,
    'add_device',
    'add_friend',
    'manage_members',
    'view_secrets',
    'change_secrets',
    'change_router_lan',
    'change_wifi_ssid',
    'change_hub_settings',
  ];
  return { monitor_quiet: monitorQuiet, monitor, control, admin, coowner };
})();

export interface VesselAccess {
  /** The caller may see the vessel at all. */
  member: boolean;
  owner: boolean;
  role: string | null;
  can(capability: string): boolean;
}

const NO_ACCESS: VesselAccess = { member: false, owner: false, role: null, can: () => false };

export function vesselAccess(vessel: Doc | undefined, uid: string): VesselAccess {
  if (!vessel) return NO_ACCESS;
  const owner = vessel.owner === uid;
  const allowed = Array.isArray(vessel.allowedUsers) && vessel.allowedUsers.includes(uid);
  const entry = isRecord(vessel.members) ? vessel.members[uid] : undefined;
  let role: string | null = null;
  let caps: readonly string[] = [];
  if (isRecord(entry)) {
    role = typeof entry.role === 'string' ? entry.role : null;
    caps = (role !== null && ROLE_CAPABILITIES[role]) || [];
  } else if (allowed) {
    // Vessels from before member entries existed: every allowed user is a co-owner.
    role = 'coowner';
    caps = ROLE_CAPABILITIES.coowner;
  }
  const member = owner || allowed || isRecord(entry);
  if (!member) return NO_ACCESS;
  return {
    member,
    owner,
    role,
    can: (capability) => owner || (capability !== 'transfer_ownership' && caps.includes(capability)),
  };
}

/**
 * Read rule for one document path: a user's own document and everything below it; a
 * vessel and everything below it for its members (and a few documents for its friends,
 * see `friendMayRead`); a friend invitation or watch request for its two sides; an invitation for its sender and for
 * the account whose address it was sent to; any other top-level document for the uids in
 * its `allowedUsers`, its `owner`, its `uid`, (a support ticket) its `reporterUid` or (a
 * marina, dock or group thread) its `participants`; read marks and mutes by their uid.
 */
export function mayRead(store: DocumentStore, path: string, uid: string, email: string | null = null, now: number = Date.now()): boolean {
  const [collection, id] = path.split('/');
  const placeRecord = mayReadPlaceRecord(store, path, uid);
  if (placeRecord !== null) return placeRecord;
  if (collection === 'users' || collection === 'messageReads' || collection === 'messageMutes') return id === uid;
  const inPlace = placeMayRead(store, path, uid);
  if (inPlace !== null) return inPlace;
  const top = store.get(`${collection}/${id}`);
  if (collection === 'vehicles') return vesselAccess(top, uid).member || friendMayRead(store, path, uid, now);
  if (!top) return false;
  if (collection === 'invites') {
    return top.invitedBy === uid || (!!email && top.inviteeEmail === email.trim().toLowerCase());
  }
  if (collection === 'friendInvites') return top.friendUid === uid || top.invitedBy === uid;
  if (collection === 'friendWatchAsks') return top.friendUid === uid || top.askedBy === uid;
  if (collection === 'messageThreads') return Array.isArray(top.participants) && top.participants.includes(uid);
  return (
    (Array.isArray(top.allowedUsers) && top.allowedUsers.includes(uid)) ||
    top.owner === uid ||
    top.uid === uid ||
    top.reporterUid === uid ||
    // Marinas, docks and group threads: the crews of their vessels and their staff.
    (Array.isArray(top.participants) && top.participants.includes(uid))
  );
}

/**
 * What a friend (not crew) reads of another vessel: only their own friend record and float
 * plan share, the vessel's float plan while that share lasts, and its published live
 * position while the friend is still a friend and the vessel's location share with them
 * (`locationShares/<uid>`, open-ended or ending later) lasts.
 */
function friendMayRead(store: DocumentStore, path: string, uid: string, now: number): boolean {
  const [, vid, sub, doc, ...rest] = path.split('/');
  if (rest.length > 0 || !sub || !doc) return false;
  if ((sub === 'friends' || sub === 'floatPlanShares') && doc === uid) return true;
  if (sub === 'floatPlan' && doc === 'current') {
    const share = store.get(`vehicles/${vid}/floatPlanShares/${uid}`);
    return !!share && typeof share.expiresAt === 'number' && share.expiresAt > now;
  }
  if (sub === 'livePosition' && doc === 'current') return locationShareLasts(store, vid, uid, now);
  return false;
}

/** Place collections whose records belong to one vessel: `vid` names it. */
const PLACE_VESSEL_RECORDS = new Set(['stays', 'serviceRequests']);

/**
 * A marina's stays and service requests (with a request's messages) are for the crew of the
 * record's `vid` and the marina's staff only, not for every participant of the marina.
 * Answers null for every other path.
 */
export function mayReadPlaceRecord(store: DocumentStore, path: string, uid: string): boolean | null {
  const [collection, id, sub, recordId] = path.split('/');
  if (collection !== 'marinas' || !PLACE_VESSEL_RECORDS.has(sub ?? '')) return null;
  const marina = store.get(`marinas/${id}`);
  if (Array.isArray(marina?.facilityUids) && marina.facilityUids.includes(uid)) return true;
  if (!recordId) return false;
  const record = store.get(`marinas/${id}/${sub}/${recordId}`);
  return typeof record?.vid === 'string' && vesselAccess(store.get(`vehicles/${record.vid}`), uid).member;
}

/**
 * What a subscription's `vid` parameter narrows: a place's per-vessel records reach a
 * subscriber that named a vessel only when they are that vessel's.
 */
export function vidParamAllows(store: DocumentStore, path: string, params: unknown): boolean {
  const [collection, id, sub, recordId] = path.split('/');
  if (collection !== 'marinas' || !PLACE_VESSEL_RECORDS.has(sub ?? '') || !recordId) return true;
  const vid = isRecord(params) ? params.vid : undefined;
  if (typeof vid !== 'string') return true;
  return store.get(`marinas/${id}/${sub}/${recordId}`)?.vid === vid;
}

/** A subscriber of a marina's topic that is no participant may hold it for its own vessel's records. */
export function maySubscribeForVessel(store: DocumentStore, uid: string, params: unknown): boolean {
  const vid = isRecord(params) ? params.vid : undefined;
  return typeof vid === 'string' && vesselAccess(store.get(`vehicles/${vid}`), uid).member;
}

/** Whether `vid` shares its live position with the friend `uid` at `now`. */
export function locationShareLasts(store: DocumentStore, vid: string, uid: string, now: number): boolean {
  if (!store.get(`vehicles/${vid}/friends/${uid}`)) return false;
  const share = store.get(`vehicles/${vid}/locationShares/${uid}`);
  if (!share || share.kind === 'public') return false;
  return share.expiresAt === null || (typeof share.expiresAt === 'number' && share.expiresAt > now);
}
