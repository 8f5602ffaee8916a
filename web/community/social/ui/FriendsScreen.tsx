// The social hub: the Community tab. The route in the address picks the section.

import type { ReactNode } from 'react';

import type { CommunityUser } from '../../base/hubSection';
import { useUnreadMessages } from '../../chats/useUnreadMessages';
import { DEFAULT_SOCIAL_ROUTE, hubSection, type SocialRoute } from '../hubRoute';
import { useSocialRoute } from '../useSocialRoute';
import { HUB_SECTIONS, useYouPhoto } from '../hubSections';
import { SocialHubFrame } from './SocialHubFrame';

/** `user`: the signed-in user as the frame knows it (null when signed out). */
export function FriendsScreen({ user = null }: { user?: CommunityUser | null }) {
  const { route, go } = useSocialRoute();
  const unread = useUnreadMessages();
  const youPhoto = useYouPhoto(user);
  const section = hubSection(route);
  const frame = (content: ReactNode) => (
    <SocialHubFrame route={route} go={go} unread={unread} youPhoto={youPhoto}>
      {content}
    </SocialHubFrame>
  );

  if (section === 'map') {
    const Map = HUB_SECTIONS.map;
    return (
      <div className="social-hub-map">
        <button type="button" className="btn-secondary" onClick={() => go(DEFAULT_SOCIAL_ROUTE)}>
          ← Back
        </button>
        <Map route={route} go={go} user={user} frame={frame} />
      </div>
    );
  }

  const Section = HUB_SECTIONS[section];
  const content: ReactNode = <Section route={route} go={go} user={user} frame={frame} />;
  // The Chats root places its content inside the frame itself.
  if (section === 'chats') return content;
  return frame(content);
}

export default FriendsScreen;

export type { SocialRoute };
