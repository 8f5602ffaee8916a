// The frame's crew parts: the invitations waiting for a signed-in account without a vessel.

import { PendingInvitations } from '../core/members';
import type { FramePartProps } from './frameTypes';

export function PendingInvitationsPart({ user }: FramePartProps) {
  return <PendingInvitations user={user} />;
}
