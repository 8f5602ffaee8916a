// The People section: one column with "Friends" (the Friends card) and "Shared with me"
// (what friends share with the user, the active vessel's own location shares, and the
// float plans friends share).

import { useActiveVessel } from '../../base/activeVessel';
import type { HubSectionProps } from '../../base/hubSection';
import { SharedWithMe } from '../../sharedWithMe/ui/SharedWithMe';
import { FriendsCard } from './FriendsCard';

export function PeoplePage({ user, go }: HubSectionProps) {
  const active = useActiveVessel();
  return (
    <div className="community-page people-page">
      <section className="community-block" aria-labelledby="people-friends">
        <h2 id="people-friends" className="people-heading">
          Friends
        </h2>
        <FriendsCard signedIn={!!user} vid={active.vid || null} vesselName={active.name} go={go} />
      </section>
      <section className="community-block" aria-labelledby="people-shared">
        <h2 id="people-shared" className="people-heading">
          Shared with me
        </h2>
        <SharedWithMe signedIn={!!user} vid={active.vid || null} />
      </section>
    </div>
  );
}
