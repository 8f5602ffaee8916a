// The Location section's cards, drawn from the watch ports and the section-card slots.
import { Suspense } from 'react';

import { LocationSection } from '../../navigation/screens';
import { SECTION_CARDS } from '../screenRegistry';
import { appWatchPorts } from '../watchPorts';

export default function LocationSectionView() {
  const VoyageCard = SECTION_CARDS.voyageCard;
  return (
    <LocationSection
      ports={appWatchPorts()}
      voyageCard={
        VoyageCard ? (
          <Suspense fallback={null}>
            <VoyageCard />
          </Suspense>
        ) : null
      }
    />
  );
}
