// What navigation must call at run time on a higher floor: the float plan panel lists the
// active vessel's friends, whom the community knows. The composition root provides it.

import { needsHolder } from '../core/base/needs';

export interface PlannerFriend {
  uid: string;
  name: string;
  email: string | null;
}

export type FriendsSource = (vid: string) => Promise<PlannerFriend[]>;

export interface NavigationNeeds {
  /** The friends a vessel's float plan may be shared with. */
  plannerFriends: FriendsSource;
}

export const navigationNeeds = needsHolder<NavigationNeeds>('navigation');

/** Provides every need (the composition root); answers the function that puts back what was there. */
export function installNavigationNeeds(given: NavigationNeeds): () => void {
  return navigationNeeds.provide(given);
}
