// The stays and services screens as Home Port's routes draw them: each takes the root's
// route properties and finds the marina names among the user's places.

import type { SocialRoute } from '../../../core/alerts/index';
import type { Place } from '../../../core/store/places';
import type { RequestsScreenProps, ServicesScreenProps, SlipRequestFormProps as PortSlipProps, StaysScreenProps } from '../../port/portSlots';
import { isRealVessel } from '../../port/portVessel';
import { MarinaServices } from '../../services/ui/MarinaServices';
import { MyRequestsScreen } from '../../services/ui/MyRequestsScreen';
import { MyStaysScreen } from './MyStaysScreen';
import { AwayWindows } from './AwayWindows';
import { SlipRequestForm, type SlipAccount } from './SlipRequestForm';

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

/**
 * What a marina's About draws for its services, slip requests and away windows (the About
 * decides which of them a vessel sees).
 */
export function marinaAboutParts(p: { vid: string; marinaId: string; marinaName: string; go(route: SocialRoute): void; user?: SlipAccount | null }) {
  return {
    services: <MarinaServices vid={p.vid} marinaId={p.marinaId} marinaName={p.marinaName} variant="section" />,
    slipRequest: <SlipRequestForm vid={p.vid} marinaId={p.marinaId} marinaName={p.marinaName} onOpenStays={() => p.go({ at: 'stays' })} user={p.user ?? null} />,
    awayWindows: <AwayWindows vid={p.vid} marinaId={p.marinaId} marinaName={p.marinaName} />,
  };
}
