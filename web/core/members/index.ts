// Members and invitations: who is aboard a vessel as its document says, the invitation and
// membership calls, and the pending invitations of the signed-in account.

export {
  CAPABILITY_PHRASES,
  cannotDoLine,
  cannotDoPhrases,
  effectiveInviteStatus,
  inviteFromDoc,
  isInviteId,
  isOwnershipInvite,
  marinaOf,
  membersOfVesselDoc,
  ownerOfVesselDoc,
  roleFromVesselDoc,
  roleLabel,
  standingOnVessel,
  type Invite,
  type MemberEntry,
  type VesselStandingOf,
} from './memberDocs';
export {
  MEMBER_TEXTS,
  acceptInvite,
  acceptOwnershipInvite,
  afterMembershipChange,
  cancelInvite,
  createInvite,
  declineInvite,
  ensureOwnerMember,
  leaveVessel,
  listSentInvites,
  notifySharing,
  removeMember,
  transferOwnership,
  type CreateInviteInput,
  type MemberCallOptions,
  type MemberCallUser,
  type OwnershipAnswer,
  type OwnershipChoice,
} from './memberCalls';
export {
  INVITE_PARAM,
  PENDING_INVITE_KEY,
  PENDING_INVITE_TEXTS,
  defaultPendingInvitesDeps,
  takeInviteLink,
  usePendingInvites,
  type PendingInvites,
  type PendingInvitesDeps,
} from './usePendingInvites';
export { errorText } from './errorText';
export {
  INVITATION_TEXTS,
  OwnershipInviteCard,
  PendingInvitations,
  deviceHealthLabel,
  deviceHealthNote,
  keepSharingQuestion,
  nowOwnText,
  type OwnershipInviteCardProps,
  type PendingInvitationsProps,
} from './PendingInvitations';
