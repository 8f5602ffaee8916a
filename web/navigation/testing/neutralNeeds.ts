// Navigation's needs in their neutral form, for tests: a vessel with no friends.

import { navigationNeeds, type NavigationNeeds } from '../needs';

export function neutralNavigationNeeds(): NavigationNeeds {
  return { plannerFriends: async () => [] };
}

export function resetNavigationNeeds(): void {
  navigationNeeds.provide(neutralNavigationNeeds());
}
