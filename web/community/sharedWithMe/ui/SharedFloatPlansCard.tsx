// "Float plans shared with you": the plans friend vessels published and shared with the
// user, read again every five minutes while the page is visible; a plan leaves at the
// first clock tick after the user's access ends. One plan at a time shows its route.

import { useState } from 'react';

import { formatLatLon } from '../../../core/store/vehicleLocation';
import { formatDateTime } from '../../../core/store/vesselTime';
import { getPlannerUnits } from '../../../navigation/index';
import { MiniMap } from '../../../navigation/screens';
import { planArrivalText, planMapView, planTitle, planTotals, waypointText } from '../planView';
import { isSharedFloatPlanActive, loadSharedFloatPlans, type SharedFloatPlan } from '../sharedReads';
import { usePolledList, useTicking } from './sharedHooks';

export const SHARED_PLANS_POLL_MS = 300_000;

export const FLOAT_PLAN_NOTE =
  'A float plan is a snapshot of the route as it was published — not a live position. The plan may have changed since, and this page will not know until it is published again.';

function PlanRoute({ plan }: { plan: SharedFloatPlan }) {
  const view = planMapView(plan.route.waypoints);
  const [zoom, setZoom] = useState(view.zoom);
  const points = plan.route.waypoints.map((w) => ({ lat: w.lat, lon: w.lon }));
  const markers = plan.route.waypoints.map((w, i) => ({
    id: `wp:${w.id}`,
    lat: w.lat,
    lon: w.lon,
    label: `Waypoint ${i + 1}`,
    tooltip: waypointText(w),
    color: '#0b7a4c',
    glyph: String(i + 1),
  }));
  return (
    <div className="community-block">
      <MiniMap lat={view.lat} lon={view.lon} zoom={zoom} onZoom={setZoom} showVessel={false} route={points} markers={markers} />
      <ol className="shared-waypoints">
        {plan.route.waypoints.map((w, i) => (
          <li key={w.id} aria-label={`Waypoint ${i + 1}`}>
            <span className="shared-waypoint-number">{i + 1}</span> {w.name || '—'} <span className="note">{formatLatLon(w.lat, w.lon)}</span>
          </li>
        ))}
      </ol>
    </div>
  );
}

export function SharedFloatPlansCard() {
  const list = usePolledList(loadSharedFloatPlans, SHARED_PLANS_POLL_MS);
  const now = useTicking(30_000);
  const [open, setOpen] = useState<string | null>(null);
  const shown = (list ?? []).filter((p) => isSharedFloatPlanActive(p, now));
  if (shown.length === 0) return null;
  const unit = getPlannerUnits();
  return (
    <section className="glass-card community-card" aria-label="Float plans shared with you">
      <h3>
        Float plans shared with you <span className="community-count">{shown.length}</span>
      </h3>
      <p className="note">{FLOAT_PLAN_NOTE}</p>
      {shown.map((p) => (
        <div key={p.vehicleId} className="community-block shared-plan">
          <div className="community-row">
            <strong>{planTitle(p.route)}</strong>
            <button type="button" className="btn-secondary" onClick={() => setOpen(open === p.vehicleId ? null : p.vehicleId)}>
              {open === p.vehicleId ? 'Hide route' : 'Show route'}
            </button>
          </div>
          <span className="note">
            {`${p.vehicleName || 'A friend’s boat'} · published ${p.updatedAt !== null ? formatDateTime(p.updatedAt) : '—'}`}
          </span>
          <span>{planTotals(p.route, unit).join(' · ')}</span>
          <span>{planArrivalText(p.route, (ms) => formatDateTime(ms))}</span>
          {p.accessEnd !== null && <span className="note">{`Your access to this plan ends ${formatDateTime(p.accessEnd)}.`}</span>}
          {open === p.vehicleId && <PlanRoute key={p.vehicleId} plan={p} />}
        </div>
      ))}
    </section>
  );
}
