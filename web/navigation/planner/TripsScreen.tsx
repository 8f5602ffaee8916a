// The Trips tab: the not-for-navigation notice, the library of routes and trips, the
// new-route form, the trip view and the route view.

import { useEffect, useRef, useState } from 'react';

import { onWindowEvent, WINDOW_EVENTS } from '../../core/base/windowEvents';
import { VesselSwitcher } from '../../core/vesselMenu/index';
import { formatDateTime } from '../../core/store/vesselTime';
import { primaryTabLabel } from '../../core/views/viewWords';
import { PlannerMap } from './plannerMapSlot';
import { PlaceSearchField, readVesselPosition, ShareRouteButton, placeText } from './plannerParts';
import { readPlannerSettings } from './plannerSettings';
import type { ChosenPlace } from './placeSearch';
import { RouteView } from './RouteView';
import {
  clearCurrentRoute,
  deleteRoute,
  deleteTrip,
  readCurrentRoute,
  readTripLibrary,
  resolveTrip,
  routeDisplayName,
  saveCurrentRoute,
  saveTripLibrary,
  tripAsRoute,
  tripDisplayName,
  tripsUsingRoute,
  tripTotals,
  upsertTrip,
  type TripLibrary,
} from './tripLibrary';
import { emptyRoute, formatRouteDistance, formatRouteDuration, newRouteId, routeSummary, stopCount, type TripRoute } from '../route/tripRoute';

export const NAV_ACK_KEY = 'lt_planner_nav_ack';
export const MAX_STOPS = 10;

function sessionAck(): boolean {
  try {
    return globalThis.sessionStorage?.getItem(NAV_ACK_KEY) === '1';
  } catch {
    return false;
  }
}

export function NavigationNotice({ onAcknowledge }: { onAcknowledge(): void }) {
  const ref = useRef<HTMLButtonElement>(null);
  useEffect(() => ref.current?.focus(), []);
  return (
    <div className="planner-notice" role="dialog" aria-modal="true" aria-labelledby="planner-notice-title">
      <h2 id="planner-notice-title">Do not use this for navigation</h2>
      <p>
        This is a planning tool. It is <strong>not a navigation system</strong>, and it is not a substitute for official charts, a chart plotter, or your own judgement on the water.
      </p>
      <p>What it draws comes from chart data that may be wrong, out of date, or missing entirely:</p>
      <ul>
        <li>
          Depths shown are what a chart <em>recorded</em>, not what is under your boat today.
        </li>
        <li>It is not corrected for Notices to Mariners, and knows nothing of recent changes.</li>
        <li>No tides, no currents, no weather, no water levels.</li>
        <li>No traffic, no rules of the road, no local knowledge, no aids that have moved or failed.</li>
        <li>Where no chart data exists it says so — and “nothing known” is never “deep enough”.</li>
      </ul>
      <p>You are responsible for the safety of your vessel and everybody aboard. Verify any route against official charts and current information before you leave the dock.</p>
      <button
        ref={ref}
        type="button"
        className="btn-primary"
        onKeyDown={(e) => e.key === 'Tab' && e.preventDefault()}
        onClick={onAcknowledge}
      >
        I understand — this is not for navigation
      </button>
    </div>
  );
}

// A cleared route is held here, not stored: it reaches the library with its first edit.
type View = { kind: 'list' } | { kind: 'new' } | { kind: 'trip'; id: string } | { kind: 'route'; build: boolean; blank?: TripRoute };

const s = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function NewRouteForm({ onCreate, onCancel, bias }: { onCreate(r: { name: string; departAt: number | null; places: ChosenPlace[] }): void; onCancel(): void; bias: { lat: number; lon: number } | null }) {
  const [name, setName] = useState('');
  const [depart, setDepart] = useState('');
  const [start, setStart] = useState<ChosenPlace | null>(null);
  const [end, setEnd] = useState<ChosenPlace | null>(null);
  const [stops, setStops] = useState<(ChosenPlace | null)[]>([]);
  const [refused, setRefused] = useState(false);
  const place = (label: string, value: ChosenPlace | null, set: (p: ChosenPlace | null) => void, placeholder: string, extra?: React.ReactNode) => (
    <div className="planner-field">
      {value ? (
        <p>
          <span className="form-label">{label}</span> {placeText(value)}{' '}
          <button type="button" className="btn-secondary" onClick={() => set(null)}>
            Change
          </button>
          {extra}
        </p>
      ) : (
        <>
          <PlaceSearchField label={label} placeholder={placeholder} bias={bias} bare onChoose={set} />
          {extra}
        </>
      )}
    </div>
  );
  return (
    <section className="glass-card planner-card" aria-label="New route">
      <label className="form-label">
        Name (optional)
        <input className="form-input" placeholder="Left blank, it is named after its two ends" value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="form-label">
        Departure
        <input className="form-input" type="datetime-local" value={depart} onChange={(e) => setDepart(e.target.value)} />
      </label>
      {!bias && <p className="planner-note">No position for this boat yet, so place results aren’t narrowed to your area.</p>}
      {place('Where are you leaving from?', start, setStart, 'Address or place name')}
      {stops.map((st, i) =>
        place(
          `Stop ${i + 1}`,
          st,
          (p) => setStops(stops.map((x, k) => (k === i ? p : x))),
          'Somewhere along the way',
          <button type="button" className="btn-secondary" onClick={() => setStops(stops.filter((_, k) => k !== i))}>
            {st ? 'Remove' : 'Cancel this stop'}
          </button>,
        ),
      )}
      {stops.length < MAX_STOPS ? (
        <button type="button" className="btn-secondary" onClick={() => setStops([...stops, null])}>
          + Add a stop
        </button>
      ) : (
        <p className="planner-note">{`That is the limit of ${MAX_STOPS} stops. Longer journeys are better as several routes grouped into a trip — each one keeps its own speed and departure.`}</p>
      )}
      {place('Destination', end, setEnd, 'Where are you going?')}
      {refused && (
        <p role="alert" className="planner-warning">
          A route needs somewhere to leave from and somewhere to go.
        </p>
      )}
      <p className="planner-note">
        The path between these places is worked out afterwards, from the charts, one leg at a time — and every stretch it is not sure about is marked. Nothing here is a course.
      </p>
      <div className="planner-actions">
        <button
          type="button"
          className="btn-primary"
          onClick={() => {
            if (!start || !end) return setRefused(true);
            const t = depart ? new Date(depart).getTime() : NaN;
            onCreate({ name: name.trim(), departAt: Number.isFinite(t) ? t : null, places: [start, ...stops.filter((x): x is ChosenPlace => !!x), end] });
          }}
        >
          Create route
        </button>
        <button type="button" className="btn-secondary" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </section>
  );
}

function confirmDelete(text: string): boolean {
  return typeof globalThis.confirm === 'function' ? globalThis.confirm(text) : true;
}

export function TripsScreen({ openSettings }: { openSettings(): void }) {
  const [ack, setAck] = useState(sessionAck);
  const [tick, setTick] = useState(0);
  const [view, setView] = useState<View>({ kind: 'list' });
  const [selected, setSelected] = useState<string[]>([]);
  const [libraryUnreadable, setLibraryUnreadable] = useState(false);
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setTick((n) => n + 1)), []);
  void tick;
  const settings = readPlannerSettings();
  const library = readTripLibrary();
  const current = readCurrentRoute();
  const position = readVesselPosition();
  const unit = settings.distanceUnit;
  const fmt = (m: number) => formatRouteDistance(m, unit);

  if (!ack)
    return (
      <NavigationNotice
        onAcknowledge={() => {
          try {
            globalThis.sessionStorage?.setItem(NAV_ACK_KEY, '1');
          } catch {
            // The acknowledgement then lasts as long as this screen.
          }
          setAck(true);
        }}
      />
    );

  const saveLib = (lib: TripLibrary) => {
    if (!saveTripLibrary(lib)) setLibraryUnreadable(true);
  };
  const openRoute = (r: TripRoute, build = false) => {
    setLibraryUnreadable(saveCurrentRoute(r) === 'library-unreadable');
    setView({ kind: 'route', build });
  };
  const header = (
    <div className="planner-actions">
      <h2>{primaryTabLabel('trips')}</h2>
      <button type="button" className="btn-secondary" onClick={openSettings}>
        ⚙️ Trip Settings
      </button>
      <VesselSwitcher />
    </div>
  );

  if (view.kind === 'route') {
    const route = current ?? view.blank ?? emptyRoute(Date.now(), settings.defaultSpeedKts);
    return (
      <div className="planner-screen">
        {header}
        <RouteView
          route={route}
          settings={settings}
          buildOnOpen={view.build}
          libraryUnreadable={libraryUnreadable}
          save={(r) => setLibraryUnreadable(saveCurrentRoute(r) === 'library-unreadable')}
          onClear={() => {
            clearCurrentRoute();
            setView({ kind: 'route', build: false, blank: emptyRoute(Date.now(), settings.defaultSpeedKts) });
          }}
          onBack={() => setView({ kind: 'list' })}
        />
      </div>
    );
  }

  if (view.kind === 'new')
    return (
      <div className="planner-screen">
        {header}
        <NewRouteForm
          bias={position}
          onCancel={() => setView({ kind: 'list' })}
          onCreate={({ name, departAt, places }) =>
            openRoute(
              {
                id: newRouteId(),
                name,
                waypoints: places.map((p) => ({ id: p.id, name: p.name, lat: p.lat, lon: p.lon, via: 'placed' })),
                plannedSpeedKts: settings.defaultSpeedKts,
                departAt,
                updatedAt: Date.now(),
              },
              true,
            )
          }
        />
      </div>
    );

  if (view.kind === 'trip') {
    const trip = library.trips.find((t) => t.id === view.id);
    if (!trip)
      return (
        <div className="planner-screen">
          {header}
          <p>That trip is no longer in your saved list.</p>
          <button type="button" className="btn-secondary" onClick={() => setView({ kind: 'list' })}>
            ← All routes
          </button>
        </div>
      );
    const resolved = resolveTrip(trip, library.routes);
    const totals = tripTotals(resolved);
    const asRoute = tripAsRoute(resolved);
    const missing = resolved.missingIds.length;
    return (
      <div className="planner-screen">
        {header}
        <button type="button" className="btn-secondary" onClick={() => setView({ kind: 'list' })}>
          ← All routes
        </button>
        <ShareRouteButton route={asRoute} label="Share trip" />
        <label className="form-label">
          Trip name
          <input
            key={trip.id}
            className="form-input"
            placeholder="Left blank, it is named after its first and last route"
            defaultValue={trip.name}
            onBlur={(e) => e.target.value.trim() !== trip.name && saveLib(upsertTrip(library, { ...trip, name: e.target.value.trim(), updatedAt: Date.now() }))}
          />
        </label>
        <p>
          {fmt(totals.distanceM)}
          {' · '}
          {totals.durationSec === null ? 'No total time — one of these routes has no planned speed' : formatRouteDuration(totals.durationSec)}
        </p>
        {totals.gapDistanceM > 0 && (
          <p className="planner-warning">
            {`${fmt(totals.gapDistanceM)} of this journey is between routes and is planned by none of them — it is drawn straight, and nothing has checked what is under it. It is not included in the distance above. Plan those stretches as their own routes, or extend the ones on either side.`}
          </p>
        )}
        {missing > 0 && (
          <p className="planner-warning">{`${s(missing, 'route')} in this trip ${missing === 1 ? 'has' : 'have'} been deleted. What is shown is the rest of the trip, not the journey you planned.`}</p>
        )}
        <PlannerMap route={asRoute} preview={null} editable={false} vessel={position} samples={null} segments={null} hazards={[]} formatLength={fmt} formatDepth={fmt} />
        <ol className="planner-list">
          {resolved.routes.map((r, i) => {
            const sum = routeSummary(r);
            const gap = resolved.gaps.find((g) => g.afterIndex === i);
            return (
              <li key={r.id}>
                <button type="button" className="btn-secondary" onClick={() => openRoute(r)}>
                  {`${i + 1}. ${routeDisplayName(r)}`}
                </button>
                <span className="planner-note">
                  {fmt(sum.distanceM) +
                    (sum.durationSec !== null ? ` · ${formatRouteDuration(sum.durationSec)}` : '') +
                    (r.departAt !== null ? ` · leaves ${formatDateTime(r.departAt)}` : '') +
                    (r.plannedSpeedKts === null ? ' · no planned speed' : '')}
                </span>
                {gap && <p className="planner-warning">{`${fmt(gap.distanceM)} to the start of the next route, with no route planning it.`}</p>}
              </li>
            );
          })}
        </ol>
      </div>
    );
  }

  const dropped =
    library.droppedRoutes + library.droppedTrips > 0
      ? `${[library.droppedRoutes ? s(library.droppedRoutes, 'saved route') : '', library.droppedTrips ? s(library.droppedTrips, 'saved trip') : ''].filter(Boolean).join(' and ')} could not be read and ${library.droppedRoutes + library.droppedTrips === 1 ? 'was' : 'were'} not shown. Nothing else was changed.`
      : null;
  return (
    <div className="planner-screen">
      {header}
      <h3>Your routes</h3>
      <button type="button" className="btn-primary" onClick={() => setView({ kind: 'new' })}>
        + New route
      </button>
      {dropped && <p className="planner-warning">{dropped}</p>}
      {library.routes.length === 0 && (
        <>
          <p>
            Nothing planned yet. A route is where you are leaving from, where you are going, and up to ten stops in between — the path around what your boat cannot cross is worked out for you from the charts.
          </p>
          <p className="planner-note">Several routes can then be grouped into one trip, and a trip adds them up end to end.</p>
        </>
      )}
      <ul className="planner-list">
        {library.routes.map((r) => {
          const name = routeDisplayName(r);
          const sum = routeSummary(r);
          const stops = stopCount(r);
          return (
            <li key={r.id} className="glass-card planner-row">
              <input
                type="checkbox"
                aria-label={`Select ${name} for a trip`}
                checked={selected.includes(r.id)}
                onChange={(e) => setSelected(e.target.checked ? [...selected, r.id] : selected.filter((x) => x !== r.id))}
              />
              <button type="button" className="btn-secondary" onClick={() => openRoute(r)}>
                {name}
              </button>
              <span className="planner-note">
                {fmt(sum.distanceM) +
                  (stops > 0 ? ` · ${s(stops, 'stop')}` : '') +
                  (sum.durationSec !== null && sum.legCount > 0 ? ` · ${formatRouteDuration(sum.durationSec)}` : '') +
                  (r.departAt !== null ? ` · leaves ${formatDateTime(r.departAt)}` : '')}
              </span>
              <ShareRouteButton route={r} />
              <button
                type="button"
                className="btn-secondary"
                onClick={() => {
                  const using = tripsUsingRoute(library, r.id).length;
                  const text = `Delete “${name}”? This cannot be undone.` + (using ? ` It is a leg of ${using} ${using === 1 ? 'trip' : 'trips'}, which will be left with a gap.` : '');
                  if (confirmDelete(text)) saveLib(deleteRoute(library, r.id));
                }}
              >
                Delete
              </button>
            </li>
          );
        })}
      </ul>
      {selected.length > 0 && (
        <div className="planner-actions">
          <p>{`${s(selected.length, 'route')} selected. They will be combined in the order they are listed above.`}</p>
          <button
            type="button"
            className="btn-primary"
            onClick={() => {
              const ids = library.routes.map((r) => r.id).filter((id) => selected.includes(id));
              const trip = { id: newRouteId(), name: '', routeIds: ids, updatedAt: Date.now() };
              saveLib(upsertTrip(library, trip));
              setSelected([]);
              setView({ kind: 'trip', id: trip.id });
            }}
          >
            Group into a trip
          </button>
        </div>
      )}
      {library.trips.length > 0 && (
        <>
          <h3>Your trips</h3>
          <ul className="planner-list">
            {library.trips.map((t) => {
              const resolved = resolveTrip(t, library.routes);
              const totals = tripTotals(resolved);
              const name = tripDisplayName(resolved);
              return (
                <li key={t.id} className="glass-card planner-row">
                  <button type="button" className="btn-secondary" onClick={() => setView({ kind: 'trip', id: t.id })}>
                    {name}
                  </button>
                  <span className="planner-note">
                    {fmt(totals.distanceM) +
                      (totals.durationSec !== null ? ` · ${formatRouteDuration(totals.durationSec)}` : '') +
                      (resolved.missingIds.length ? ` · ${s(resolved.missingIds.length, 'route')} missing` : '')}
                  </span>
                  {totals.gapDistanceM > 0 && <p className="planner-note">{`${fmt(totals.gapDistanceM)} between routes that no route plans.`}</p>}
                  <ShareRouteButton
                    route={tripAsRoute(resolved)}
                    note={totals.gapDistanceM > 0 ? 'It goes as one path — the stretches between routes travel with it, drawn straight, and nobody planned those.' : undefined}
                  />
                  <button
                    type="button"
                    className="btn-secondary"
                    onClick={() => confirmDelete(`Delete the trip “${name}”? The routes in it are kept — only the grouping goes.`) && saveLib(deleteTrip(library, t.id))}
                  >
                    Delete
                  </button>
                </li>
              );
            })}
          </ul>
        </>
      )}
    </div>
  );
}
