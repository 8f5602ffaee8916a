// What the Home Port root shows for a route, decided from the active vessel and the user's
// places alone, so every branch can be tested without drawing.

import type { PlaceSection, SocialRoute } from '../../core/alerts/index';
import { findPlace, userMarinas, type Place, type PlaceKind } from '../../core/store/places';
import type { PortVessel } from './portVessel';

export type HomePortView =
  | { show: 'no-vessel' }
  | { show: 'finder' }
  | { show: 'place'; place: Place; section: PlaceSection }
  | { show: 'not-yours'; kind: PlaceKind }
  | { show: 'stays' }
  | { show: 'stays-refused'; demo: boolean }
  | { show: 'services'; marinaId: string }
  | { show: 'requests'; marinaId?: string; requestId?: string }
  | { show: 'services-refused'; demo: boolean };

export function homePortView(route: SocialRoute, vessel: PortVessel, places: readonly Place[]): HomePortView {
  switch (route.at) {
    case 'stays':
      return vessel.vid && !vessel.demo ? { show: 'stays' } : { show: 'stays-refused', demo: vessel.demo };
    case 'services':
    case 'requests': {
      if (!vessel.vid || vessel.demo || vessel.facility) return { show: 'services-refused', demo: vessel.demo };
      if (route.at === 'services') return { show: 'services', marinaId: route.marinaId };
      const out: HomePortView = { show: 'requests' };
      if (route.marinaId) out.marinaId = route.marinaId;
      if (route.requestId) out.requestId = route.requestId;
      return out;
    }
    case 'place': {
      const place = findPlace(places, route.kind, route.id);
      return place ? { show: 'place', place, section: route.section } : { show: 'not-yours', kind: route.kind };
    }
    default: {
      if (!vessel.vid) return { show: 'no-vessel' };
      const first = userMarinas(places, vessel.vid)[0];
      return first ? { show: 'place', place: first, section: 'board' } : { show: 'finder' };
    }
  }
}
