// A marina or dock the vessel belongs to: its header (with the way back to the marina from
// a dock, and to the vessel's own dock from its marina), the section bar, and the section.

import type { SocialRoute } from '../../../core/alerts/index';
import { DEMO_VEHICLE_ID } from '../../../core/store/demoAccount';
import { userDocks, type Place } from '../../../core/store/places';
import { isRealVessel } from '../../port/portVessel';
import { HomeStationSection } from '../../port/ui/HomeStationSection';
import type { PlaceViewProps } from '../../port/portRouteProps';
import type { VesselKind } from '../about';
import { dockDisplayName } from '../docks';
import { PLACE_TEXTS as T } from '../placeTexts';
import { counted } from '../words';
import { PlaceAbout } from './PlaceAbout';
import { PlaceBoard } from './PlaceBoard';
import { PlaceChat } from './PlaceChat';
import { PlaceRoster } from './PlaceRoster';

export function vesselKindOf(vid: string): VesselKind {
  if (!vid) return 'none';
  if (vid === DEMO_VEHICLE_ID) return 'demo';
  return isRealVessel(vid) ? 'real' : 'facility';
}

/** The name the sections say: the marina's name, or a dock's display name. */
export const placeLabel = (p: Place): string => (p.kind === 'marina' ? p.label : dockDisplayName(p.marinaName, p.label));

export const placeThreadId = (p: Pick<Place, 'kind' | 'id'>): string => `group_${p.kind}_${p.id}`;

export function PlaceView({ place, section, vid, places, user, go, action }: PlaceViewProps) {
  const label = placeLabel(place);
  const vessel = vesselKindOf(vid);
  const isAdmin = !!vid && place.adminVids.includes(vid);
  const myDock = place.kind === 'marina' ? (userDocks(places, vid).find((d) => d.marinaId === place.id) ?? null) : null;
  const move = (to: SocialRoute) => go(to);
  const sectionRoute = (s: typeof section): SocialRoute => ({ at: 'place', kind: place.kind, id: place.id, section: s });

  let content;
  switch (section) {
    case 'roster':
      content = <PlaceRoster place={place} vid={vid} demo={vessel === 'demo'} isAdmin={isAdmin} />;
      break;
    case 'chat':
      content = <PlaceChat threadId={placeThreadId(place)} vid={vid} go={go} />;
      break;
    case 'about':
      content = (
        <PlaceAbout
          place={place}
          label={label}
          vid={vid}
          vessel={vessel}
          isAdmin={isAdmin}
          myDock={myDock}
          action={action}
          go={go}
          user={user}
          homeStation={place.kind === 'marina' ? <HomeStationSection vid={vid} homeMarina={{ marinaId: place.id, name: place.label }} /> : undefined}
        />
      );
      break;
    default:
      content = <PlaceBoard kind={place.kind} id={place.id} label={label} vid={vid} uid={user?.uid ?? ''} demo={vessel === 'demo'} isAdmin={isAdmin} />;
  }

  return (
    <section className="glass-card community-card place-view" aria-label={label}>
      <header className="place-header">
        {place.kind === 'dock' && (
          <button
            type="button"
            className="btn-secondary"
            aria-label={T.dockBackLabel(place.marinaName)}
            onClick={() => move({ at: 'place', kind: 'marina', id: place.marinaId, section: 'board' })}
          >
            {T.dockBack(place.marinaName)}
          </button>
        )}
        <h3>{place.kind === 'marina' ? `⚓ ${place.label}` : `🛟 ${place.label}`}</h3>
        <span className="note">{counted(place.vessels, 'vessels')}</span>
        {myDock && (
          <button type="button" className="btn-secondary" onClick={() => move({ at: 'place', kind: 'dock', id: myDock.id, section: 'board' })}>
            {T.yourDock(myDock.label, myDock.vessels)}
          </button>
        )}
      </header>
      <nav className="place-sections" aria-label={T.sectionsLabel(label)}>
        {T.sections.map((s) => (
          <button
            key={s.key}
            type="button"
            className={s.key === section ? 'place-section place-section-current' : 'place-section'}
            aria-current={s.key === section ? 'page' : undefined}
            onClick={() => move(sectionRoute(s.key))}
          >
            {s.label}
          </button>
        ))}
      </nav>
      {content}
    </section>
  );
}
