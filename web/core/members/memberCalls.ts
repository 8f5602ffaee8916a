// The invitation and membership calls. Every change of who is aboard is followed by two
// requests the operation does not wait on the success of: the vessel's hub keys are
// refreshed and its crew chat brought up to date.

import { cloudWrite, isCloudWriteError, type CloudCallOptions } from '../cloud/cloudClient';
import { cloudQuery } from '../cloud/cloudRead';
import { inviteFromDoc, type Invite } from './memberDocs';
import { messageOf } from '../base/guards';

/** The signed-in user as these calls need them. */
export interface MemberCallUser {
  uid: string;
  email: string | null;
}

export interface MemberCallOptions {
  /** The signed-in user, or null when signed out. */
  user: MemberCallUser | null;
  cloud?: CloudCallOptions;
  log?: (line: string) => void;
}

export const MEMBER_TEXTS = Object.freeze({
  signedOut: 'Must be logged in',
  badAddress: 'Enter a valid email address',
  self: "You can't invite yourself",
});

const quietly = (p: Promise<unknown>): Promise<void> => p.then(() => undefined, () => undefined);

/** After a membership change: the hub keys and the crew chat follow; failures ignored. */
export async function afterMembershipChange(vid: string, opts: MemberCallOptions): Promise<void> {
  await Promise.all([
    quietly(cloudWrite('/api/hub/keys/refresh', { vid }, 'POST', opts.cloud)),
    quietly(cloudWrite('/api/messaging/sync-crew', { vid }, 'POST', opts.cloud)),
  ]);
}

/** Tells the cloud an invitation event; logged on failure, never raised. */
export async function notifySharing(inviteId: string, event: string, opts: MemberCallOptions): Promise<void> {
  const log = opts.log ?? ((line: string) => console.warn(line));
  try {
    await cloudWrite('/api/sharing/notify', { inviteId, event }, 'POST', opts.cloud);
  } catch (e) {
    if (isCloudWriteError(e) && e.status > 0) log(`sharing notify (${event}) failed: HTTP ${e.status}`);
    else log(`sharing notify (${event}) failed: ${messageOf(e)}`);
  }
}

/** Records the owner as a member before anything else is shared; an unknown vessel is fine. */
export async function ensureOwnerMember(vid: string, opts: MemberCallOptions): Promise<void> {
  try {
    await cloudWrite(`/api/vehicles/${encodeURIComponent(vid)}/members/ensure-owner`, {}, 'POST', opts.cloud);
  } catch (e) {
    if (isCloudWriteError(e) && e.code === 'not_found') return;
    throw e;
  }
}

function requireUser(opts: MemberCallOptions): MemberCallUser {
  if (!opts.user) throw new Error(MEMBER_TEXTS.signedOut);
  return opts.user;
}

export interface CreateInviteInput {
  vid: string;
  vehicleName: string;
  email: string;
  role: string;
}

export async function createInvite(input: CreateInviteInput, opts: MemberCallOptions): Promise<Invite> {
  const user = requireUser(opts);
  const address = input.email.trim().toLowerCase();
  if (!address.includes('@')) throw new Error(MEMBER_TEXTS.badAddress);
  if (user.email && address === user.email.trim().toLowerCase()) throw new Error(MEMBER_TEXTS.self);

  await ensureOwnerMember(input.vid, opts);
  const answer = await cloudWrite<{ invite?: { id?: unknown; createdAt?: unknown; expiresAt?: unknown } }>(
    '/api/invites',
    { vehicleId: input.vid, vehicleName: input.vehicleName, inviteeEmail: address, role: input.role },
    'POST',
    opts.cloud,
  );
  const made = answer?.invite ?? {};
  const invite = inviteFromDoc(String(made.id ?? ''), {
    vehicleId: input.vid,
    vehicleName: input.vehicleName,
    role: input.role,
    invitedBy: user.uid,
    invitedByEmail: user.email ?? '',
    inviteeEmail: address,
    status: 'pending',
    createdAt: made.createdAt,
    expiresAt: made.expiresAt,
  });
  await notifySharing(invite.id, 'created', opts);
  return invite;
}

export async function listSentInvites(vid: string, opts: MemberCallOptions): Promise<Invite[]> {
  if (!opts.user) return [];
  const snap = await cloudQuery(
    {
      collection: 'invites',
      where: [
        { field: 'vehicleId', op: '==', value: vid },
        { field: 'invitedBy', op: '==', value: opts.user.uid },
      ],
    },
    opts.cloud,
  );
  return snap.docs.map((d) => inviteFromDoc(d.id, d.data() ?? {}));
}

const invitePath = (id: string, what: string) => `/api/invites/${encodeURIComponent(id)}/${what}`;

export async function acceptInvite(invite: Pick<Invite, 'id' | 'vehicleId'>, opts: MemberCallOptions): Promise<void> {
  await cloudWrite(invitePath(invite.id, 'accept'), {}, 'POST', opts.cloud);
  await afterMembershipChange(invite.vehicleId, opts);
  await notifySharing(invite.id, 'accepted', opts);
}

export interface OwnershipChoice {
  shareWithMarina: boolean;
  shareDeviceHealth: boolean;
}

export interface OwnershipAnswer {
  vehicleId: string;
  sharedWithMarina: boolean;
  shareDeviceHealth: boolean;
}

export async function acceptOwnershipInvite(
  invite: Pick<Invite, 'id' | 'vehicleId'>,
  choice: OwnershipChoice,
  opts: MemberCallOptions,
): Promise<OwnershipAnswer> {
  const body: Record<string, boolean> = { shareWithMarina: choice.shareWithMarina };
  if (choice.shareWithMarina) body.shareDeviceHealth = choice.shareDeviceHealth;
  const answer = await cloudWrite<Record<string, unknown>>(invitePath(invite.id, 'accept'), body, 'POST', opts.cloud);
  const vid = typeof answer?.vehicleId === 'string' && answer.vehicleId !== '' ? answer.vehicleId : invite.vehicleId;
  await afterMembershipChange(vid, opts);
  await notifySharing(invite.id, 'accepted', opts);
  return { vehicleId: vid, sharedWithMarina: answer?.sharedWithMarina === true, shareDeviceHealth: answer?.shareDeviceHealth === true };
}

export async function declineInvite(id: string, opts: MemberCallOptions): Promise<void> {
  await cloudWrite(invitePath(id, 'decline'), {}, 'POST', opts.cloud);
  await notifySharing(id, 'declined', opts);
}

export async function cancelInvite(id: string, opts: MemberCallOptions): Promise<void> {
  await cloudWrite(invitePath(id, 'cancel'), {}, 'POST', opts.cloud);
}

export async function removeMember(vid: string, uid: string, opts: MemberCallOptions): Promise<void> {
  await cloudWrite(`/api/vehicles/${encodeURIComponent(vid)}/members/${encodeURIComponent(uid)}`, {}, 'DELETE', opts.cloud);
  await afterMembershipChange(vid, opts);
}

export async function leaveVessel(vid: string, opts: MemberCallOptions): Promise<void> {
  if (!opts.user) return;
  await cloudWrite(`/api/vehicles/${encodeURIComponent(vid)}/me`, {}, 'DELETE', opts.cloud);
  await afterMembershipChange(vid, opts);
}

export async function transferOwnership(vid: string, newOwnerUid: string, newOwnerEmail: string, opts: MemberCallOptions): Promise<void> {
  await cloudWrite(
    `/api/vehicles/${encodeURIComponent(vid)}/owner`,
    { newOwnerUid, newOwnerEmail: newOwnerEmail.toLowerCase() },
    'POST',
    opts.cloud,
  );
  await quietly(cloudWrite('/api/hub/keys/refresh', { vid }, 'POST', opts.cloud));
}
