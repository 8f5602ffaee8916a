// The "You" page: the vessel's cards for one of the user's own vessels, a note for the
// shared demo vessel, else the person's own profile.

import { DEMO_VEHICLE_ID } from '../../../core/store/demoAccount';
import { useActiveVessel } from '../../base/activeVessel';
import type { CommunityUser } from '../../base/hubSection';
import { BlockedAccountsCard } from '../../safety/ui/BlockedAccountsCard';
import { PersonProfilePanel } from './PersonProfilePanel';
import { VesselYouPage } from './VesselYouPage';

export function CommunitySettingsPage({ user }: { user: CommunityUser | null }) {
  const active = useActiveVessel();
  if (active.vid === DEMO_VEHICLE_ID) {
    return (
      <section className="glass-card community-card">
        <h3>The demo vessel is read-only</h3>
        <p className="note">
          Who can see it, how it appears and who can message it are fixed for the shared demo. Add your own boat to set them for yours.
        </p>
      </section>
    );
  }
  if (active.vid && active.local) {
    return <VesselYouPage key={active.vid} vid={active.vid} vesselName={active.name} displayName={user?.displayName ?? ''} />;
  }
  if (!user) return null;
  return (
    <div className="community-page">
      <PersonProfilePanel uid={user.uid} />
      <BlockedAccountsCard />
    </div>
  );
}
