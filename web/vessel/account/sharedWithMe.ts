// The "Shared with me" list and muting: the cloud vessels where the user has a role and is
// not the owner, and this member's push destination on each, emptied to mute it.

import {
  ALL_CATEGORY_KEYS,
  endpointId,
  ensureOwnPushEndpoint,
  parseNotifyEndpoints,
  setEndpointCategories,
  type NotifyEndpoint,
} from '../../core/alerts';
import type { DocumentData } from '../../core/cloud/cloudSnapshots';
import { membersOfVesselDoc, ownerOfVesselDoc, roleFromVesselDoc, roleLabel } from '../../core/members';

export interface SharedVessel {
  vid: string;
  name: string;
  role: string;
  muted: boolean;
}

const endpointsOf = (doc: DocumentData): NotifyEndpoint[] =>
  parseNotifyEndpoints(typeof doc.sh_notify_endpoints === 'string' ? doc.sh_notify_endpoints : '');

/** Muted: this member's push destination on the vessel has no categories. */
export function isMutedOn(doc: DocumentData, uid: string): boolean {
  const own = endpointsOf(doc).find((e) => e.id === endpointId('push', uid));
  return !!own && own.categories.length === 0;
}

export function sharedWithMe(vessels: readonly { id: string; data: DocumentData }[], uid: string): SharedVessel[] {
  return vessels
    .filter((v) => roleFromVesselDoc(v.data, uid) !== null && ownerOfVesselDoc(v.data) !== uid)
    .map((v) => ({
      vid: v.id,
      name: typeof v.data.lt_vessel_name === 'string' && v.data.lt_vessel_name !== '' ? v.data.lt_vessel_name : v.id,
      role: roleLabel(roleFromVesselDoc(v.data, uid) ?? ''),
      muted: isMutedOn(v.data, uid),
    }));
}

/**
 * The vessel's destination list with this member's push destination muted (no categories)
 * or unmuted (every category). Muting a vessel whose list is empty first creates its
 * members' default push destinations, so muting one member does not silence the others.
 */
export function withMuted(doc: DocumentData, uid: string, mute: boolean): NotifyEndpoint[] {
  let list = endpointsOf(doc);
  if (mute && list.length === 0) {
    const owner = ownerOfVesselDoc(doc);
    const uids = new Set([...membersOfVesselDoc(doc).map((m) => m.uid), ...(Array.isArray(doc.allowedUsers) ? doc.allowedUsers : [])]);
    for (const member of uids) {
      if (typeof member !== 'string' || member === '') continue;
      const all = member === owner || roleFromVesselDoc(doc, member) === 'coowner';
      list = ensureOwnPushEndpoint(list, member, all) ?? list;
    }
  }
  list = ensureOwnPushEndpoint(list, uid, !mute) ?? list;
  return setEndpointCategories(list, endpointId('push', uid), mute ? [] : [...ALL_CATEGORY_KEYS]);
}
