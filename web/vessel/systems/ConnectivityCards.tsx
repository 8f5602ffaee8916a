// The Connectivity section's cards that do not depend on a router's status: the hub's card
// (drawn from hubCardView's texts) and the card shown while the vessel has no router.

import { WINDOW_EVENTS, raiseWindowEvent } from '../../core/base/windowEvents';
import { setPendingDeviceLink } from '../../hub';
import { NO_ROUTER, type HubCardView } from './tiles';

export function HubCard({ view }: { view: HubCardView }) {
  return (
    <section className="glass-card hub-card" aria-label={view.title}>
      <div className="hub-card-head">
        <span className="metric-icon" aria-hidden="true">
          {view.icon}
        </span>
        <strong>{view.title}</strong>
        <span className="metric-badge">{view.tag}</span>
      </div>
      <p className="form-hint">{view.details}</p>
      <p className="hub-card-headline">{view.headline}</p>
      <p className="form-hint">{view.note}</p>
      <p className="form-hint">{view.heartbeat}</p>
    </section>
  );
}

/** "+ Add a device" with the router wizard open. */
function openAddRouter() {
  setPendingDeviceLink({ add: 'router' });
  raiseWindowEvent(WINDOW_EVENTS.navigateView, 'devices');
}

export function NoRouterCard() {
  return (
    <section className="glass-card no-router" aria-label={NO_ROUTER.title}>
      <span className="metric-icon" aria-hidden="true">
        {NO_ROUTER.icon}
      </span>
      <h3>{NO_ROUTER.title}</h3>
      <p>{NO_ROUTER.text}</p>
      <button type="button" className="btn-secondary" onClick={openAddRouter}>
        {NO_ROUTER.path}
      </button>
    </section>
  );
}
