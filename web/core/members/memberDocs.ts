// Who is aboard a vessel, read from its cloud document: the owner, each member with a role,
// and the signed-in user's own role. Invitations as the cloud writes them, with their
// effective status (a pending invitation past its expiry reads as expired).

import { isPlainObject } from '../base/guards';
import type { DocumentData } from '../cloud/cloudSnapshots';
import {
  ROLE_LABELS,
  hasCapability,
  parseRole,
  roleCannotDo,
  type Capability,
  type Role,
} from '../store/vehicleCapabilities';

export interface MemberEntry {
  uid: string;
  role: Role | string;
  email: string;
}

function allowedOf(doc: DocumentData | null | undefined): string[] {
  return doc && Array.isArray(doc.allowedUsers) ? doc.allowedUsers.filter((u): u is string => typeof u === 'string' && u !== '') : [];
}

function membersMapOf(doc: DocumentData | null | undefined): Record<string, unknown> {
  return doc && isPlainObject(doc.members) ? doc.members : {};
}

/** `owner`; without it the only allowed user when there is exactly one; else null. */
export function ownerOfVesselDoc(doc: DocumentData | null | undefined): string | null {
  if (!doc) return null;
  if (typeof doc.owner === 'string' && doc.owner !== '') return doc.owner;
  const allowed = allowedOf(doc);
  return allowed.length === 1 ? allowed[0] : null;
}

/**
 * The user's role on the vessel: the member entry's role (an entry without one reads as
 * `monitor`, as it is shown; a text that is not a role reads as none); else `coowner` for a
 * uid in `allowedUsers`; else none. A uid in neither list has no role at all.
 */
export function roleFromVesselDoc(doc: DocumentData | null | undefined, uid: string | null | undefined): Role | null {
  if (!doc || !uid) return null;
  const entry = membersMapOf(doc)[uid];
  if (isPlainObject(entry)) {
    if (entry.role === undefined || entry.role === null || entry.role === '') return 'monitor';
    const role = parseRole(entry.role);
    if (role) return role;
  }
  return allowedOf(doc).includes(uid) ? 'coowner' : null;
}

/** The members for display, in the document's order. */
export function membersOfVesselDoc(doc: DocumentData | null | undefined): MemberEntry[] {
  const out: MemberEntry[] = [];
  for (const [uid, entry] of Object.entries(membersMapOf(doc))) {
    const e = isPlainObject(entry) ? entry : {};
    out.push({
      uid,
      role: typeof e.role === 'string' && e.role !== '' ? e.role : 'monitor',
      email: typeof e.email === 'string' && e.email !== '' ? e.email : '(unknown)',
    });
  }
  return out;
}

/** A role's label; a text that is not a role is shown as it is. */
export function roleLabel(role: string): string {
  const r = parseRole(role);
  return r ? ROLE_LABELS[r] : role;
}

export interface VesselStandingOf {
  role: Role | null;
  isOwner: boolean;
  /** The user may invite and remove people. */
  administers: boolean;
  owner: string | null;
}

/**
 * The user's standing: owner when the document names them; when no owner is known, a role
 * holding `manage_members` counts as owning.
 */
export function standingOnVessel(doc: DocumentData | null | undefined, uid: string | null | undefined): VesselStandingOf {
  const role = roleFromVesselDoc(doc, uid);
  const owner = ownerOfVesselDoc(doc);
  const isOwner = !!uid && (owner === uid || (owner === null && role !== null && hasCapability({ role }, 'manage_members')));
  const administers = !!uid && (isOwner || (role !== null && hasCapability({ role, isOwner }, 'manage_members')));
  return { role, isOwner, administers, owner };
}

/** The phrase of each capability in the "They won’t be able to" line. */
export const CAPABILITY_PHRASES: Readonly<Partial<Record<Capability, string>>> = Object.freeze({
  transfer_ownership: 'transfer the vessel',
  manage_members: 'invite or remove people',
  add_friend: 'add friends',
  add_device: 'add devices',
  remove_device: 'remove devices',
  view_secrets: 'see passwords',
  change_router_lan: 'change the router’s network',
  change_wifi_ssid: 'rename the Wi-Fi',
  change_settings: 'change settings',
  control_devices: 'operate valves or relays',
});

/** The phrases of what a role cannot do, in the listing order. */
export function cannotDoPhrases(role: Role): string[] {
  return roleCannotDo(role)
    .map((c) => CAPABILITY_PHRASES[c])
    .filter((p): p is string => typeof p === 'string');
}

export function cannotDoLine(role: Role): string {
  const phrases = cannotDoPhrases(role);
  return phrases.length === 0 ? '' : 'They won’t be able to ' + phrases.join(', ') + '.';
}

// ---- Invitations ---------------------------------------------------------------------

export interface Invite {
  id: string;
  vehicleId: string;
  vehicleName: string;
  role: string;
  invitedBy: string;
  invitedByEmail: string;
  inviteeEmail: string;
  status: string;
  createdAt: number;
  expiresAt: number;
  kind?: string;
  marinaId?: string;
  marinaName?: string;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : NaN);

/** An invitation document as the page reads it. */
export function inviteFromDoc(id: string, data: DocumentData): Invite {
  const invite: Invite = {
    id,
    vehicleId: text(data.vehicleId),
    vehicleName: text(data.vehicleName),
    role: text(data.role),
    invitedBy: text(data.invitedBy),
    invitedByEmail: text(data.invitedByEmail),
    inviteeEmail: text(data.inviteeEmail),
    status: text(data.status),
    createdAt: num(data.createdAt),
    expiresAt: num(data.expiresAt),
  };
  if (data.kind === 'ownership') invite.kind = 'ownership';
  if (typeof data.marinaId === 'string') invite.marinaId = data.marinaId;
  if (typeof data.marinaName === 'string') invite.marinaName = data.marinaName;
  return invite;
}

/** Any status but "pending" unchanged; "pending" stays so only before a finite expiry. */
export function effectiveInviteStatus(invite: Pick<Invite, 'status' | 'expiresAt'>, now: number): string {
  if (invite.status !== 'pending') return invite.status;
  return Number.isFinite(invite.expiresAt) && invite.expiresAt > now ? 'pending' : 'expired';
}

export const isOwnershipInvite = (invite: Pick<Invite, 'kind'>): boolean => invite.kind === 'ownership';

/** The marina named in an ownership invitation: its name, else its id. */
export function marinaOf(invite: Pick<Invite, 'marinaName' | 'marinaId'>): string {
  return invite.marinaName || invite.marinaId || '';
}

const INVITE_ID_RE = /^[A-Za-z0-9_-]{1,64}$/;

export function isInviteId(v: unknown): v is string {
  return typeof v === 'string' && INVITE_ID_RE.test(v);
}
