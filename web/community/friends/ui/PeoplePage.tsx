// The People section: the Friends card, then what others share with the user (not built
// yet, so it says so).

import type { HubSectionProps } from '../../hub/hubSections';
import { sectionUnavailableText } from '../../hub/hubRoute';
import { useActiveVessel } from '../../profile/ui/CommunitySettingsPage';
import { FriendsCard } from './FriendsCard';

export function PeoplePage({ user, go }: HubSectionProps) {
  const active = useActiveVessel();
  return (
    <div className="community-page">
      <FriendsCard signedIn={!!user} vid={active.vid || null} vesselName={active.name} go={go} />
      <div className="glass-card social-hub-unavailable">
        <p role="status">{sectionUnavailableText('Shared with me')}</p>
      </div>
    </div>
  );
}
