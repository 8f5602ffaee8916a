// The "Shared with me" list and muting: the cloud vessels where the user has a role and is
// not the owner, and this member's push destination on each, emptied to mute it.

import {
  ALL_CATEGORY_KEYS,
  NOTIFY_ENDPOINTS_KEY,
  endpointId,
  ensureOwnPushEndpoint,
  parseEndpointsKeepingRaw,
  parseNotifyEndpoints,
  setEndpointCategories,
  type NotifyEndpoint,
} from '../../core/alerts';
import type { DocumentData } from '../../core/cloud/cloudSnapshots';
import { membersOfVesselDoc, ownerOfVesselDoc, roleFromVesselDoc, roleLabel } from '../../core/members';
import { hasCapability } from '../../core/store/vehicleCapabilities';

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
 * or unmuted (every category), as the text to store. Muting a vessel whose list is empty
 * first creates its members' default push destinations, so muting one member does not
 * silence the others; a member who may change only their own entries (no
 * `change_settings`) creates only their own, since the cloud refuses any other. Entries
 * the change does not touch go back exactly as they were stored.
 */
export function withMuted(doc: DocumentData, uid: string, mute: boolean): string {
  const { list: stored, rawOf } = parseEndpointsKeepingRaw(
    typeof doc.sh_notify_endpoints === 'string' ? doc.sh_notify_endpoints : '',
  );
  let list: NotifyEndpoint[] = stored;
  const owner = ownerOfVesselDoc(doc);
  const mayChangeOthers = hasCapability({ role: roleFromVesselDoc(doc, uid), isOwner: owner === uid }, 'change_settings');
  if (mute && list.length === 0 && mayChangeOthers) {
    const uids = new Set([...membersOfVesselDoc(doc).map((m) => m.uid), ...(Array.isArray(doc.allowedUsers) ? doc.allowedUsers : [])]);
    for (const member of uids) {
      if (typeof member !== 'string' || member === '') continue;
      const all = member === owner || roleFromVesselDoc(doc, member) === 'coowner';
      list = ensureOwnPushEndpoint(list, member, all) ?? list;
    }
  }
  list = ensureOwnPushEndpoint(list, uid, !mute) ?? list;
  const next = setEndpointCategories(list, endpointId('push', uid), mute ? [] : [...ALL_CATEGORY_KEYS]);
  return JSON.stringify(next.map((e) => (rawOf.has(e) ? rawOf.get(e) : e)));
}

/**
 * Mutes or unmutes `uid` on vessel `vid` through the configuration update, built on the
 * document that update reads so a change made meanwhile elsewhere stays; answers the list
 * text written and the document it was built on.
 */
export async function writeMuted(
  vid: string,
  uid: string,
  mute: boolean,
  update: (vid: string, patch: (doc: DocumentData) => Record<string, string>) => Promise<unknown>,
): Promise<{ text: string; doc: DocumentData }> {
  let text = '';
  let doc: DocumentData = {};
  await update(vid, (fresh) => {
    doc = fresh;
    text = withMuted(fresh, uid, mute);
    return { [NOTIFY_ENDPOINTS_KEY]: text };
  });
  return { text, doc };
}
