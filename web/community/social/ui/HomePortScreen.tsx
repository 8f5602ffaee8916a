// Home Port: the social hub's first section, for the active vessel. It follows the user's
// places, picks what the route shows (a place, the finder, the stays and services screens)
// and runs the actions started from its screens one at a time with one outcome line.

import { useEffect, useState, type ReactNode } from 'react';

import type { SocialRoute } from '../../../core/alerts/index';
import { WINDOW_EVENTS, onWindowEvent } from '../../../core/base/windowEvents';
import { userMarinas } from '../../../core/store/places';
import type { CommunityUser } from '../../base/hubSection';
import { OutcomeLine } from '../../ui/OutcomeLine';
import { useCardAction } from '../../ui/useCardAction';
import { homePortView } from '../../port/homePortRoute';
import { PlaceView } from '../../place/ui/PlaceView';
import { RequestsRoute, ServicesRoute, StaysRoute } from '../../port/ui/portRoutes';
import type { PortAction, PortRouteProps } from '../../port/portRouteProps';
import { PORT_TEXTS as T } from '../../port/portTexts';
import { readPortVessel, type PortVessel } from '../../port/portVessel';
import { usePlaces } from '../../port/usePlaces';
import { MarinaFinder } from '../../port/ui/MarinaFinder';

export interface HomePortScreenProps {
  route: SocialRoute;
  go(route: SocialRoute): void;
  /** The signed-in user as the frame knows it; null when signed out. */
  user?: CommunityUser | null;
}

function usePortVessel(): PortVessel {
  const [vessel, setVessel] = useState(readPortVessel);
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setVessel(readPortVessel())), []);
  return vessel;
}

function RefusalCard({ text, go }: { text: string; go(route: SocialRoute): void }) {
  return (
    <section className="glass-card community-card">
      <p>{text}</p>
      <div className="community-row">
        <button type="button" className="btn-secondary" onClick={() => go({ at: 'port' })}>
          {T.backToHomePort}
        </button>
      </div>
    </section>
  );
}

export function HomePortScreen({ route, go, user = null }: HomePortScreenProps) {
  const vessel = usePortVessel();
  const places = usePlaces(user?.uid ?? null);
  const { busy, line, run: runAction } = useCardAction();
  const action: PortAction = {
    busy,
    line,
    run: (fn) =>
      runAction(async () => {
        // null: the action changed the screen instead of leaving a sentence.
        const result = await fn();
        if (result && !result.ok && !result.text) return { ok: false, text: T.somethingWentWrong };
        return result;
      }),
  };
  const known = places ?? [];
  const view = homePortView(route, vessel, known);
  // Until the places have been read, a screen that depends on them would show the wrong one.
  if (places === null && (view.show === 'finder' || view.show === 'place' || view.show === 'not-yours')) return null;

  const props: PortRouteProps = { vid: vessel.vid, vesselName: vessel.name, places: known, user, go, action };
  let content: ReactNode;
  switch (view.show) {
    case 'no-vessel':
      content = (
        <section className="glass-card community-card">
          <h3>{T.noVesselTitle}</h3>
          <p className="note">{T.noVesselBody}</p>
        </section>
      );
      break;
    case 'finder':
      content = <MarinaFinder {...props} />;
      break;
    case 'place':
      content = <PlaceView key={`${view.place.kind}/${view.place.id}`} {...props} place={view.place} section={view.section} />;
      break;
    case 'not-yours':
      content = <RefusalCard text={T.notYours(view.kind)} go={go} />;
      break;
    case 'stays':
      content = <StaysRoute {...props} marinaNames={userMarinas(known, vessel.vid).map((m) => m.label)} />;
      break;
    case 'stays-refused':
      content = <RefusalCard text={T.staysRefused(view.demo)} go={go} />;
      break;
    case 'services':
      content = (
        <section className="glass-card community-card">
          <div className="community-row">
            <button type="button" className="btn-secondary" onClick={() => go({ at: 'port' })}>
              {T.homePortBack}
            </button>
          </div>
          <ServicesRoute {...props} marinaId={view.marinaId} />
        </section>
      );
      break;
    case 'requests':
      content = <RequestsRoute {...props} marinaId={view.marinaId} requestId={view.requestId} />;
      break;
    case 'services-refused':
      content = <RefusalCard text={T.servicesRefused(view.demo)} go={go} />;
      break;
  }
  return (
    <div className="community-page home-port">
      {content}
      <OutcomeLine line={line} />
    </div>
  );
}
