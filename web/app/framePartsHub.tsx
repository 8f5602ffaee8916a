// The hub link's frame parts as the frame draws them: the approval of a hub's sign-in
// request (the online app) and the hub session strip (the hub's own copy).

import { isHubServed } from '../core/cloud/cloudEnvironment';
import { HubSessionBadge, HubSigninApproval } from '../hub/screens';
import { createFrameServices } from './frameServices';
import type { FramePartProps } from './frameTypes';

export const HubSignInApprovalPart = ({ signedIn }: FramePartProps) => <HubSigninApproval signedIn={signedIn} />;

export const HubSessionBadgePart = ({ signedIn }: FramePartProps) =>
  isHubServed() ? <HubSessionBadge signedIn={signedIn} onSignOut={() => createFrameServices().signOut()} /> : null;
