// What the social hub hands each of its sections: the route, a way to move to another, the
// signed-in user and the hub's frame. The sections' screens take these without knowing the
// hub that draws them.

import type { ReactNode } from 'react';

import type { SocialRoute } from '../../core/alerts/index';

/** Home Port: the route an absent or unreadable `social` parameter opens. */
export const DEFAULT_SOCIAL_ROUTE: SocialRoute = Object.freeze({ at: 'port' }) as SocialRoute;

/** The part of the signed-in user the community screens read. */
export interface CommunityUser {
  uid: string;
  email: string | null;
  displayName: string | null;
}

export interface HubSectionProps {
  route: SocialRoute;
  go(route: SocialRoute): void;
  user: CommunityUser | null;
  /** Puts content inside the hub's frame (for a section that places its content itself). */
  frame(content: ReactNode): ReactNode;
}
