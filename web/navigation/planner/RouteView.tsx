// The route view of the Trips tab: the name, the planner map, place search, speed and
// departure, the build panel, the route table, the depth check and the float plan.

import { useEffect, useMemo, useRef, useState } from 'react';

import { getActiveVehicleId } from '../../core/store/VehicleManager';
import { formatDateTime } from '../../core/store/vesselTime';
import { RouteCheckPanel } from '../depthCheck/RouteCheckPanel';
import { runDepthCheck, type DepthCheckRun } from '../depthCheck/runDepthCheck';
import { planRouteLegs } from '../route/planRoute';
import { CANAL_INFO_URL, type RoutePlan } from '../route/vocabulary';
import { PlannerMap } from './plannerMapSlot';
import { FloatPlanPanel, PlaceSearchField, readVesselPosition, ShareRouteButton } from './plannerParts';
import { formatPlannerLength, lengthUnitFor, type PlannerSettings } from './plannerSettings';
import { RouteRunner, type RunnerState } from './routeRunner';
import { buildingText, formatBearing, legDepthLabel, NO_DRAFT_BUILD, refusalLines, routedLines, type Line } from './routeView';
import { routeDisplayName } from './tripLibrary';
import {
  formatLatLon,
  formatRouteDistance,
  formatRouteDuration,
  formatRouteSpeed,
  placedWaypoints,
  removeWaypoint,
  routeLegs,
  routeSummary,
  speedInputText,
  speedInputToKnots,
  UNIT_LABELS,
  updateWaypoint,
  type TripRoute,
} from '../route/tripRoute';

function LineView({ line }: { line: Line }) {
  if ('link' in line)
    return (
      <p className="planner-note">
        {line.before}
        <a href={line.link.href} target="_blank" rel="noreferrer">
          {line.link.text}
        </a>
        {line.after}
      </p>
    );
  return (
    <p className={line.tone ? 'planner-warning' : 'planner-note'}>
      {line.text}
      {line.bold && <strong>{line.bold}</strong>}
      {line.after}
    </p>
  );
}

export const CHECK_PLACED_LABEL = 'Check the depths along your waypoints';

export function BuildPanel({
  route,
  settings,
  state,
  fmt,
  onCheckPlaced,
}: {
  route: TripRoute;
  settings: PlannerSettings;
  state: RunnerState<DepthCheckRun>;
  fmt: (m: number) => string;
  /** Checks the depths along the placed waypoints, which a refusal says the user may still do. */
  onCheckPlaced(): void;
}) {
  const placed = placedWaypoints(route).length;
  if (placed < 2) return null;
  if (settings.draftM === null) return <p className="planner-note">{NO_DRAFT_BUILD}</p>;
  if (state.building)
    return (
      <p role="status" className="planner-note">
        {buildingText(placed - 1)}
      </p>
    );
  const plan = state.plan;
  if (!plan) return null;
  if (!plan.combined) {
    const r = refusalLines(plan, fmt);
    return (
      <section className="glass-card planner-card" aria-label="Build">
        {r.headline && <p className="planner-warning">{r.headline}</p>}
        {r.failed.length > 0 && (
          <ul className="planner-list">
            {r.failed.map((f) => (
              <li key={f}>{f}</li>
            ))}
          </ul>
        )}
        {r.note && <p className="planner-note">{r.note}</p>}
        {r.reason.map((l, i) => (
          <LineView key={i} line={l} />
        ))}
        <button type="button" className="btn-secondary" disabled={state.checking} onClick={onCheckPlaced}>
          {CHECK_PLACED_LABEL}
        </button>
      </section>
    );
  }
  return (
    <section className="glass-card planner-card" aria-label="Build">
      {routedLines(plan, plan.combined, settings.vesselHeightM, fmt, CANAL_INFO_URL).map((l, i) => (
        <LineView key={i} line={l} />
      ))}
    </section>
  );
}

export function RouteTable({ route, onChange, check, editable, settings }: { route: TripRoute; onChange(r: TripRoute): void; check: DepthCheckRun | null; editable: boolean; settings: PlannerSettings }) {
  const [open, setOpen] = useState(false);
  const unit = settings.distanceUnit;
  if (!route.waypoints.length)
    return (
      <p className="planner-note">
        No waypoints yet. Turn on <strong>Edit route</strong> above and tap the map to drop the first one.
      </p>
    );
  const s = routeSummary(route);
  const legs = routeLegs(route);
  const placed = placedWaypoints(route);
  let run = 0;
  const runAt = new Map<string, number>();
  route.waypoints.forEach((w, i) => {
    if (i > 0) run += legs[i - 1].distanceM;
    runAt.set(w.id, run);
  });
  return (
    <section className="glass-card planner-card" aria-label="Route">
      <h3>Route</h3>
      <p>
        {formatRouteDistance(s.distanceM, unit)}
        {' · '}
        {s.durationSec === null ? (editable ? 'No passage time — set a planned speed' : 'No passage time — no planned speed') : `${formatRouteDuration(s.durationSec)} running`}
        {s.arriveAt !== null && ` · arrive ${formatDateTime(s.arriveAt)}`}
      </p>
      <ol className="planner-list">
        {placed.map((w, i) => (
          <li key={w.id}>
            {`${w.name || formatLatLon(w)} — ${i === 0 ? 'departure' : i === placed.length - 1 ? 'destination' : `stop ${i}`} · ${i === 0 ? '—' : formatRouteDistance(runAt.get(w.id) ?? 0, unit)}`}
          </li>
        ))}
      </ol>
      <button type="button" className="btn-secondary" onClick={() => setOpen(!open)}>
        {`${open ? 'Hide' : 'Show'} ${route.waypoints.length} waypoints — positions, bearings${check ? ' and the charted depth on every leg' : ''}`}
      </button>
      {open && (
        <table className="planner-table">
          <thead>
            <tr>
              <th>Waypoint</th>
              <th>Leg</th>
              <th>Bearing (true)</th>
              <th>Running time</th>
              <th>Charted depth</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {route.waypoints.map((w, i) => {
              const leg = i > 0 ? legs[i - 1] : null;
              const verdict = leg && check ? (check.result.legs[i - 1]?.verdict ?? null) : null;
              return (
                <tr key={w.id}>
                  <td>
                    <input
                      className="form-input"
                      aria-label={`Name for waypoint ${i + 1}`}
                      placeholder={formatLatLon(w)}
                      defaultValue={w.name}
                      disabled={!editable}
                      onBlur={(e) => e.target.value.trim() !== w.name && onChange(updateWaypoint(route, w.id, { name: e.target.value.trim() }))}
                    />
                  </td>
                  <td>{leg ? formatRouteDistance(leg.distanceM, unit) : '—'}</td>
                  <td>{leg ? formatBearing(leg.bearingDeg) : '—'}</td>
                  <td>{leg?.durationSec != null ? formatRouteDuration(leg.durationSec) : '—'}</td>
                  <td>{leg ? legDepthLabel(verdict) : '—'}</td>
                  <td>
                    {editable && (
                      <button type="button" className="btn-secondary" aria-label={`Remove waypoint ${i + 1}`} onClick={() => onChange(removeWaypoint(route, w.id))}>
                        Remove
                      </button>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      <p className="planner-note">
        {`Legs are straight lines between waypoints. Times are running time at your planned speed${route.plannedSpeedKts !== null ? ` (${formatRouteSpeed(route.plannedSpeedKts, unit)})` : ''} — they don’t allow for stops, current, or waiting on a tide.`}
      </p>
    </section>
  );
}

const localInput = (ms: number | null) => {
  if (ms === null) return '';
  const d = new Date(ms);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
};

export interface RouteViewProps {
  route: TripRoute;
  settings: PlannerSettings;
  /** Stores an edit (with `updatedAt` now). */
  save(route: TripRoute): void;
  onBack(): void;
  /** Build as soon as the view opens (a route just created). */
  buildOnOpen?: boolean;
  libraryUnreadable?: boolean;
  /** Clears the current route and starts a new empty one. */
  onClear(): void;
}

export function RouteView({ route, settings, save, onBack, buildOnOpen, libraryUnreadable, onClear }: RouteViewProps) {
  const [state, setState] = useState<RunnerState<DepthCheckRun>>({ building: false, plan: null, checking: false, check: null, checkError: null });
  const routeRef = useRef(route);
  routeRef.current = route;
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const unit = settings.distanceUnit;
  const lengthUnit = lengthUnitFor(unit);
  const fmt = (m: number) => formatRouteDistance(m, unit);
  const vid = getActiveVehicleId();
  const position = readVesselPosition();

  const runner = useMemo(
    () =>
      new RouteRunner<DepthCheckRun>({
        current: () => ({ route: routeRef.current, draftM: settingsRef.current.draftM, keelClearanceM: settingsRef.current.keelClearanceM }),
        plan: async (placed, i): Promise<RoutePlan | null> =>
          planRouteLegs(placed.map((w) => ({ ...w })), { draftM: i.draftM ?? undefined, keelClearanceM: i.keelClearanceM ?? undefined, allowUnsurveyed: true, routingModel: settingsRef.current.routingModel }),
        check: (i) => runDepthCheck(i.route, { draftM: i.draftM, keelClearanceM: i.keelClearanceM }),
        apply: (r) => {
          const stamped = { ...r, updatedAt: Date.now() };
          routeRef.current = stamped;
          save(stamped);
        },
        onState: setState,
        setTimer: (fn, ms) => setTimeout(fn, ms),
        clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
      }),
    [route.id],
  );
  useEffect(() => {
    if (buildOnOpen) void runner.build();
    return () => runner.dispose();
  }, [runner]);
  const boatKey = `${settings.draftM}|${settings.keelClearanceM}`;
  const firstBoat = useRef(boatKey);
  useEffect(() => {
    if (boatKey === firstBoat.current) return;
    firstBoat.current = boatKey;
    runner.boatChanged();
  }, [boatKey]);

  const edit = (next: TripRoute) => {
    const before = routeRef.current;
    const stamped = { ...next, updatedAt: Date.now() };
    routeRef.current = stamped;
    save(stamped);
    runner.edited(before, stamped);
  };
  const speedUnit = UNIT_LABELS[unit].speed;
  const label = (m: number | null) => formatPlannerLength(m, lengthUnit);

  return (
    <div className="planner-screen">
      <button type="button" className="btn-secondary" onClick={onBack}>
        ← All routes
      </button>
      {libraryUnreadable && (
        <p role="alert" className="planner-warning">
          Your saved routes could not be read, so this route was not added to them. Nothing else was changed.
        </p>
      )}
      <label className="form-label">
        Route name
        <input
          key={route.id}
          className="form-input"
          placeholder={routeDisplayName({ ...route, name: '' })}
          defaultValue={route.name}
          onBlur={(e) => e.target.value.trim() !== route.name && edit({ ...route, name: e.target.value.trim() })}
        />
      </label>
      <ShareRouteButton route={route} check={state.check?.result ?? null} label="Share route" />
      <PlannerMap
        route={route}
        preview={state.plan?.combined && state.plan.combined.waypoints.length !== route.waypoints.length ? state.plan.combined.waypoints : null}
        onChange={edit}
        editable
        vessel={position}
        samples={state.check?.result.samples ?? null}
        segments={state.plan?.combined?.segments ?? null}
        hazardsMayBeLand={!state.check}
        hazards={state.check?.result.hazardCheck.hazards ?? []}
        formatLength={fmt}
        formatDepth={(m) => label(m)}
      />
      <PlaceSearchField
        bias={position}
        onChoose={(p) => edit({ ...route, waypoints: [...route.waypoints, { id: p.id, name: p.name, lat: p.lat, lon: p.lon, via: 'placed' }] })}
      />
      <label className="form-label">
        {`Planned speed (${speedUnit})`}
        <input
          key={`speed-${route.id}-${unit}`}
          className="form-input"
          type="number"
          min={0}
          step={0.1}
          defaultValue={speedInputText(route.plannedSpeedKts, unit)}
          onBlur={(e) => {
            const kts = speedInputToKnots(e.target.value, unit);
            if (kts !== route.plannedSpeedKts) edit({ ...route, plannedSpeedKts: kts });
          }}
        />
      </label>
      {route.plannedSpeedKts !== null && <p className="planner-note">{formatRouteSpeed(route.plannedSpeedKts, unit)}</p>}
      <label className="form-label">
        Departure
        <input
          key={`depart-${route.id}`}
          className="form-input"
          type="datetime-local"
          defaultValue={localInput(route.departAt)}
          onBlur={(e) => {
            const v = e.target.value ? new Date(e.target.value).getTime() : null;
            const departAt = v !== null && Number.isFinite(v) ? v : null;
            if (departAt !== route.departAt) edit({ ...route, departAt });
          }}
        />
      </label>
      {route.waypoints.length > 0 && (
        <button type="button" className="btn-secondary" onClick={onClear}>
          Clear route
        </button>
      )}
      <BuildPanel route={route} settings={settings} state={state} fmt={fmt} onCheckPlaced={() => void runner.runCheck(true)} />
      <RouteTable route={route} onChange={edit} check={state.check} editable settings={settings} />
      <RouteCheckPanel running={state.checking} run={state.check} error={state.checkError} keelClearanceM={settings.keelClearanceM} label={label} />
      {vid && <FloatPlanPanel vid={vid} route={route} />}
    </div>
  );
}
