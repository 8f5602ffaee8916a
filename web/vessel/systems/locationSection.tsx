// The Vessel view's Location section: the GPS health card, the anchor alarm card and the
// voyage card over the page's watch ports. It loads with the map the first time the
// section shows, so the page's first load does not carry the map.
import { lazy, Suspense } from 'react';

import type { WatchPorts } from '../../navigation/screens';

const LocationSectionView = lazy(() => import('./LocationSectionView'));

export function LocationSectionPart({ ports }: { ports: WatchPorts }) {
  return (
    <Suspense fallback={null}>
      <LocationSectionView ports={ports} />
    </Suspense>
  );
}
