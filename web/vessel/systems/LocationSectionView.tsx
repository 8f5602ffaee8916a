// The Location section's cards, drawn from the watch ports, with the voyage card loaded on
// demand (the map comes with it).
import { lazy, Suspense } from 'react';

import { LocationSection, type WatchPorts } from '../../navigation/screens';

const VoyageCard = lazy(() => import('./VoyageCardPart'));

export default function LocationSectionView({ ports }: { ports: WatchPorts }) {
  return (
    <LocationSection
      ports={ports}
      voyageCard={
        <Suspense fallback={null}>
          <VoyageCard />
        </Suspense>
      }
    />
  );
}
