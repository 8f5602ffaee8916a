// Members and invitations:
//   POST   /api/vehicles/:vid/members/ensure-owner   records the owner as a co-owner member
//   POST   /api/invites                              {vehicleId, vehicleName, inviteeEmail, role}
//   POST   /api/invites/:id/accept|decline|cancel    settles an invitation
//   DELETE /api/vehicles/:vid/members/:uid           needs manage_members; never the owner
//   DELETE /api/vehicles/:vid/me                     leave; refused to the owner of a shared vessel
//   POST   /api/vehicles/:vid/owner                  {newOwnerUid, newOwnerEmail}, owner only
//   POST   /api/sharing/notify, /api/messaging/sync-crew   recorded
// Invitation ids are 128 random bits; an invitation is pending for a week. An ownership
// invitation (kind "ownership", seeded by a test as a marina would send it) moves `owner`.

import { randomBytes } from 'node:crypto';

import { ROLE_CAPABILITIES, vesselAccess } from '../access';
import { isRecord, type Doc } from '../documents';
import { CloudError, refuse, requireObject, requireText, type RequestContext, type Router } from '../http';
import type { FakeCloudState } from '../state';

export const INVITE_LIFETIME_MS = 7 * 24 * 60 * 60 * 1000;

export interface FakeCloudMembers {
  /** Every POST /api/sharing/notify body, in order. */
  readonly notified: { uid: string; inviteId: string; event: string }[];
  /** Every vessel id POST /api/messaging/sync-crew was asked for, in order. */
  readonly crewSyncs: string[];
  /** Brings the vessel's conversations up to date with its crew (set by the messaging routes). */
  onCrewSync?: (vid: string) => void;
}

const refuseState = (message: string) => new CloudError(409, 'failed_precondition', message);

function vesselOf(state: FakeCloudState, vid: string): Doc {
  const doc = state.docs.get(`vehicles/${vid}`);
  if (!doc) throw refuse.notFound('No such vessel.');
  return doc;
}

function allowedOf(doc: Doc): string[] {
  return Array.isArray(doc.allowedUsers) ? doc.allowedUsers.filter((u): u is string => typeof u === 'string') : [];
}

function ownerOf(doc: Doc): string | null {
  if (typeof doc.owner === 'string' && doc.owner !== '') return doc.owner;
  const allowed = allowedOf(doc);
  return allowed.length === 1 ? allowed[0] : null;
}

function membersOf(doc: Doc): Record<string, unknown> {
  return isRecord(doc.members) ? { ...doc.members } : {};
}

function addMember(state: FakeCloudState, vid: string, uid: string, role: string, email: string | null): void {
  const doc = vesselOf(state, vid);
  const members = membersOf(doc);
  members[uid] = { role, email: email ?? '' };
  const allowed = allowedOf(doc);
  if (!allowed.includes(uid)) allowed.push(uid);
  state.docs.merge(`vehicles/${vid}`, { members, allowedUsers: allowed });
}

function dropMember(state: FakeCloudState, vid: string, uid: string): void {
  const doc = vesselOf(state, vid);
  const members = membersOf(doc);
  delete members[uid];
  state.docs.merge(`vehicles/${vid}`, { members, allowedUsers: allowedOf(doc).filter((u) => u !== uid) });
}

function inviteOf(state: FakeCloudState, id: string): Doc {
  const doc = state.docs.get(`invites/${id}`);
  if (!doc) throw refuse.notFound('No such invitation.');
  return doc;
}

function requireInvitee(invite: Doc, ctx: RequestContext): void {
  const email = (ctx.user!.email ?? '').toLowerCase();
  if (email === '' || invite.inviteeEmail !== email) throw refuse.denied('This invitation was sent to another address.');
}

function requirePending(state: FakeCloudState, invite: Doc): void {
  const expires = typeof invite.expiresAt === 'number' ? invite.expiresAt : 0;
  if (invite.status !== 'pending') throw refuseState('This invitation was already settled.');
  if (expires <= state.now()) throw refuseState('This invitation has expired.');
}

export function addMemberRoutes(router: Router, state: FakeCloudState): FakeCloudMembers {
  const record: FakeCloudMembers = { notified: [], crewSyncs: [] };

  router.add('POST', '/api/vehicles/:vid/members/ensure-owner', (ctx) => {
    const vid = ctx.params.vid;
    const doc = vesselOf(state, vid);
    const uid = ctx.user!.uid;
    if (ownerOf(doc) !== uid) throw refuse.role('Only the owner is recorded as owner.');
    const members = membersOf(doc);
    if (!isRecord(members[uid])) {
      members[uid] = { role: 'coowner', email: (ctx.user!.email ?? '').toLowerCase() };
      state.docs.merge(`vehicles/${vid}`, { members, owner: uid });
    } else if (doc.owner !== uid) {
      state.docs.merge(`vehicles/${vid}`, { owner: uid });
    }
    return { json: { ok: true } };
  });

  router.add('POST', '/api/invites', (ctx) => {
    const b = requireObject(ctx.body);
    const vid = requireText(b.vehicleId, 'vehicleId', 200);
    const email = requireText(b.inviteeEmail, 'inviteeEmail', 320).trim().toLowerCase();
    const role = requireText(b.role, 'role', 40);
    if (!email.includes('@')) throw refuse.badRequest('The field inviteeEmail must be an address.', { field: 'inviteeEmail' });
    if (!ROLE_CAPABILITIES[role]) throw refuse.badRequest('Unknown role.', { field: 'role' });
    const access = vesselAccess(vesselOf(state, vid), ctx.user!.uid);
    if (!access.can('manage_members')) throw refuse.role();
    const id = 'inv_' + randomBytes(16).toString('hex');
    const createdAt = state.now();
    const expiresAt = createdAt + INVITE_LIFETIME_MS;
    state.docs.set(`invites/${id}`, {
      vehicleId: vid,
      vehicleName: typeof b.vehicleName === 'string' ? b.vehicleName : '',
      role,
      invitedBy: ctx.user!.uid,
      invitedByEmail: (ctx.user!.email ?? '').toLowerCase(),
      inviteeEmail: email,
      status: 'pending',
      createdAt,
      expiresAt,
    });
    return { json: { invite: { id, createdAt, expiresAt } } };
  });

  router.add('POST', '/api/invites/:id/accept', (ctx) => {
    const id = ctx.params.id;
    const invite = inviteOf(state, id);
    requireInvitee(invite, ctx);
    requirePending(state, invite);
    const vid = String(invite.vehicleId);
    const uid = ctx.user!.uid;
    const email = (ctx.user!.email ?? '').toLowerCase();
    if (invite.kind === 'ownership') {
      const b = isRecord(ctx.body) ? ctx.body : {};
      const shareWithMarina = b.shareWithMarina === true;
      const shareDeviceHealth = shareWithMarina && b.shareDeviceHealth === true;
      // The marina's staff leave; the new owner is the only member.
      state.docs.merge(`vehicles/${vid}`, {
        owner: uid,
        allowedUsers: [uid],
        members: { [uid]: { role: 'coowner', email } },
        sharedWithMarina: shareWithMarina ? invite.marinaId ?? null : null,
        shareDeviceHealth,
      });
      state.docs.merge(`invites/${id}`, { status: 'accepted' });
      return { json: { vehicleId: vid, sharedWithMarina: shareWithMarina, shareDeviceHealth } };
    }
    addMember(state, vid, uid, String(invite.role), email);
    state.docs.merge(`invites/${id}`, { status: 'accepted' });
    return { json: { ok: true, vehicleId: vid } };
  });

  router.add('POST', '/api/invites/:id/decline', (ctx) => {
    const id = ctx.params.id;
    const invite = inviteOf(state, id);
    requireInvitee(invite, ctx);
    if (invite.status !== 'pending') throw refuseState('This invitation was already settled.');
    state.docs.merge(`invites/${id}`, { status: 'declined' });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/invites/:id/cancel', (ctx) => {
    const id = ctx.params.id;
    const invite = inviteOf(state, id);
    const access = vesselAccess(state.docs.get(`vehicles/${String(invite.vehicleId)}`), ctx.user!.uid);
    if (invite.invitedBy !== ctx.user!.uid && !access.can('manage_members')) throw refuse.role();
    if (invite.status !== 'pending') throw refuseState('This invitation was already settled.');
    state.docs.merge(`invites/${id}`, { status: 'cancelled' });
    return { json: { ok: true } };
  });

  router.add('DELETE', '/api/vehicles/:vid/members/:uid', (ctx) => {
    const { vid, uid } = ctx.params;
    const doc = vesselOf(state, vid);
    if (!vesselAccess(doc, ctx.user!.uid).can('manage_members')) throw refuse.role();
    if (ownerOf(doc) === uid) throw refuse.role('The owner cannot be removed; transfer the vessel first.');
    if (!allowedOf(doc).includes(uid) && !isRecord(membersOf(doc)[uid])) throw refuse.notFound('Not a member.');
    dropMember(state, vid, uid);
    return { json: { ok: true } };
  });

  router.add('DELETE', '/api/vehicles/:vid/me', (ctx) => {
    const vid = ctx.params.vid;
    const uid = ctx.user!.uid;
    const doc = vesselOf(state, vid);
    if (!vesselAccess(doc, uid).member) throw refuse.notFound('You are not aboard this vessel.');
    const others = new Set([...allowedOf(doc), ...Object.keys(membersOf(doc))]);
    others.delete(uid);
    if (ownerOf(doc) === uid && others.size > 0) throw refuse.role('The owner of a shared vessel cannot leave it.');
    dropMember(state, vid, uid);
    return { json: { ok: true } };
  });

  router.add('POST', '/api/vehicles/:vid/owner', (ctx) => {
    const vid = ctx.params.vid;
    const b = requireObject(ctx.body);
    const newOwner = requireText(b.newOwnerUid, 'newOwnerUid', 200);
    const doc = vesselOf(state, vid);
    if (ownerOf(doc) !== ctx.user!.uid) throw refuse.role('Only the owner can hand the vessel over.');
    const members = membersOf(doc);
    if (!isRecord(members[newOwner]) && !allowedOf(doc).includes(newOwner)) throw refuse.badRequest('The new owner must be a member.');
    const entry = isRecord(members[newOwner]) ? members[newOwner] : {};
    members[newOwner] = { ...entry, role: 'coowner', email: typeof b.newOwnerEmail === 'string' ? b.newOwnerEmail : entry.email ?? '' };
    state.docs.merge(`vehicles/${vid}`, { owner: newOwner, members });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/sharing/notify', (ctx) => {
    const b = requireObject(ctx.body);
    record.notified.push({ uid: ctx.user!.uid, inviteId: String(b.inviteId ?? ''), event: String(b.event ?? '') });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/messaging/sync-crew', (ctx) => {
    const vid = requireText(requireObject(ctx.body).vid, 'vid', 200);
    record.crewSyncs.push(vid);
    record.onCrewSync?.(vid);
    return { json: { ok: true } };
  });

  return record;
}
