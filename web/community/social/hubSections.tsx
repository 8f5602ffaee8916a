// What each of the social hub's sections draws.

import type { ComponentType } from 'react';

import { useActiveVessel } from '../base/activeVessel';
import type { CommunityUser, HubSectionProps } from '../base/hubSection';
import { usePersonPhoto, useVesselPhoto } from '../profile/photoCache';
import { CommunitySettingsPage } from '../profile/ui/CommunitySettingsPage';
import { PeopleMapSection } from '../sharedWithMe/ui/PeopleMap';
import { PeoplePage } from './ui/PeoplePage';
import { HomePortScreen } from './ui/HomePortScreen';
import { ChatsScreen } from '../chats/ui/ChatsScreen';
import type { HubSection } from './hubRoute';

const PortSection = ({ route, go, user }: HubSectionProps) => <HomePortScreen route={route} go={go} user={user} />;
const YouSection = ({ user }: HubSectionProps) => <CommunitySettingsPage user={user} />;
const ChatsSection = ({ route, go, frame }: HubSectionProps) => <ChatsScreen route={route} go={go} frame={frame} />;

export const HUB_SECTIONS: Readonly<Record<HubSection, ComponentType<HubSectionProps>>> = Object.freeze({
  port: PortSection,
  chats: ChatsSection,
  people: PeoplePage,
  map: PeopleMapSection,
  you: YouSection,
});

/** The "You" button's picture: the active vessel's own photo, else (no vessel) the person's. */
export function useYouPhoto(user: CommunityUser | null): string | null {
  const active = useActiveVessel();
  const vessel = useVesselPhoto(active.vid || null, active.vid || null);
  const person = usePersonPhoto(active.vid ? null : (user?.uid ?? null));
  return active.vid ? vessel : person;
}
