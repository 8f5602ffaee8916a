// The stays and services screens as Home Port's routes draw them: each takes the root's
// route properties and finds the marina names among the user's places.

import type { Place } from '../../../core/store/places';
import type { RequestsScreenProps, ServicesScreenProps, SlipRequestFormProps as PortSlipProps, StaysScreenProps } from '../portRouteProps';
import { isRealVessel } from '../portVessel';
import { MarinaServices } from '../../services/ui/MarinaServices';
import { MyRequestsScreen } from '../../services/ui/MyRequestsScreen';
import { MyStaysScreen } from '../../stays/ui/MyStaysScreen';
import { SlipRequestForm } from '../../stays/ui/SlipRequestForm';

/** Marina id → name, for every marina among the places. */
export function marinaNamesOf(places: readonly Place[]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const p of places) {
    if (p.kind === 'marina' && p.label) out[p.id] = p.label;
    else if (p.kind === 'dock' && p.marinaId && p.marinaName && !out[p.marinaId]) out[p.marinaId] = p.marinaName;
  }
  return out;
}

export function StaysRoute({ vid, places, go }: StaysScreenProps) {
  return (
    <MyStaysScreen
      vid={vid}
      marinaNames={marinaNamesOf(places)}
      onBack={() => go({ at: 'port' })}
      onOpenServices={isRealVessel(vid) ? (marinaId) => go({ at: 'services', marinaId }) : undefined}
    />
  );
}

export function ServicesRoute({ vid, places, marinaId, go }: ServicesScreenProps) {
  return <MarinaServices vid={vid} marinaId={marinaId} marinaName={marinaNamesOf(places)[marinaId] ?? ''} variant="screen" onOpenRequests={() => go({ at: 'requests' })} />;
}

export function RequestsRoute({ vid, places, marinaId, requestId, go }: RequestsScreenProps) {
  return (
    <MyRequestsScreen
      vid={vid}
      marinaNames={marinaNamesOf(places)}
      focus={marinaId && requestId ? { marinaId, requestId } : null}
      onBack={() => go({ at: 'port' })}
    />
  );
}

export function FinderSlipRequest({ vid, marinaId, marinaName, onClose, go, user = null }: PortSlipProps) {
  return <SlipRequestForm vid={vid} marinaId={marinaId} marinaName={marinaName} startOpen onClose={onClose} onOpenStays={() => go({ at: 'stays' })} user={user} />;
}
