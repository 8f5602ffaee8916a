// What each of the social hub's sections draws. A section that is not built yet is null,
// and the hub shows its "not available yet" sentence in its place.

import type { ComponentType } from 'react';

import type { HubSection, SocialRoute } from './hubRoute';

export interface HubSectionProps {
  route: SocialRoute;
  go(route: SocialRoute): void;
}

export const HUB_SECTIONS: Readonly<Record<HubSection, ComponentType<HubSectionProps> | null>> = Object.freeze({
  port: null,
  chats: null,
  people: null,
  map: null,
  you: null,
});

/** The "You" button's picture. */
export function useYouPhoto(): string | null {
  return null;
}
