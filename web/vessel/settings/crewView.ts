// What the crew panel shows, worked out from the vessel documents: the vessels the user
// administers, their standing on the active one, the people listed and the invitation
// message to send.

import type { DocumentData } from '../../core/cloud/cloudSnapshots';
import {
  membersOfVesselDoc,
  roleLabel,
  standingOnVessel,
  type MemberEntry,
  type VesselStandingOf,
} from '../../core/members';

export interface CloudVesselLike {
  id: string;
  data: DocumentData;
}

/** The cloud vessels on which the user may invite and remove people. */
export function administeredVessels(vessels: readonly CloudVesselLike[], uid: string | null | undefined): string[] {
  return vessels.filter((v) => standingOnVessel(v.data, uid).administers).map((v) => v.id);
}

/** The document's name, else the local one, else the fallback. */
export function vesselNameOf(doc: DocumentData | null | undefined, localName: string, fallback: string): string {
  const fromDoc = doc && typeof doc.lt_vessel_name === 'string' ? doc.lt_vessel_name.trim() : '';
  return fromDoc || localName.trim() || fallback;
}

export interface ShownMember extends MemberEntry {
  isOwner: boolean;
  isYou: boolean;
}

/**
 * The people with access: the document's members, with the user first as a co-owner when
 * they administer the vessel without being listed.
 */
export function shownMembers(
  doc: DocumentData | null | undefined,
  user: { uid: string; email: string | null },
  standing: VesselStandingOf,
): ShownMember[] {
  const listed = membersOfVesselDoc(doc);
  const rows: MemberEntry[] =
    standing.administers && !listed.some((m) => m.uid === user.uid)
      ? [{ uid: user.uid, role: 'coowner', email: user.email || '(you)' }, ...listed]
      : listed;
  return rows.map((m) => ({ ...m, isOwner: m.uid === standing.owner, isYou: m.uid === user.uid }));
}

/** What a member row offers the viewer. The owner's row never has "Revoke": the owner leaves only by handing over. */
export function memberActions(member: ShownMember, standing: VesselStandingOf): { revoke: boolean; makeOwner: boolean } {
  return {
    revoke: standing.administers && !member.isYou && !member.isOwner,
    makeOwner: standing.isOwner && !member.isOwner && !member.isYou,
  };
}

export function memberLine(member: ShownMember): string {
  return `${member.isOwner ? '👑 ' : ''}${member.email}${member.isYou ? ' (you)' : ''} — ${member.isOwner ? 'Owner' : roleLabel(member.role)}`;
}

/** The invitation text the user sends themselves (the page sends no e-mail). */
export function invitationMessage(address: string, vesselName: string, role: string): string {
  return (
    `You've been invited to "${vesselName}" on Quaybright as "${roleLabel(role)}". ` +
    `To accept: 1) Install Quaybright, 2) Sign in with ${address}, 3) open Account → Crew Sharing and accept the pending invitation.`
  );
}

export function transferQuestion(vesselName: string, address: string): string {
  return `Transfer ownership of "${vesselName}" to ${address}? They become the owner (Full Admin); you stay an admin until removed.`;
}

export const CREW_TEXTS = Object.freeze({
  notAdminCreate: 'You must be an admin of the active vessel to share it.',
  created: 'Invite created — share the message below with your friend.',
  createFailed: 'Failed to create invite',
  copied: 'Invitation message copied to clipboard.',
  removeFailed: 'Failed to remove',
  transferFailed: 'Failed to transfer ownership',
  notAdmin: 'Only an admin of the active vessel can share it.',
  notSynced: 'The active vessel isn’t synced to the cloud yet. Sign in and sync it to share.',
  signedOutTitle: 'Crew Access',
  signedOutBody: 'Sign in to give crew access to this vessel — the people who help you run it.',
});
