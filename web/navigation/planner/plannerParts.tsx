// Small parts of the Trips tab: the place search field, the share button and the float plan
// panel, which lists the vessel's friends (navigation's need, from the community).

import { useEffect, useMemo, useRef, useState } from 'react';

import { readKey } from '../../core/base/webStorage';
import { DEMO_READ_ONLY_TEXT, DEMO_VEHICLE_ID } from '../../core/store/demoAccount';
import { formatDateTime } from '../../core/store/vesselTime';
import {
  DEFAULT_FLOAT_PLAN_MS,
  FLOAT_PLAN_DURATIONS,
  floatPlanExpiry,
  isFloatPlanActive,
  listFloatPlanShares,
  pruneFloatPlanShares,
  publishFloatPlan,
  readFloatPlan,
  shareFloatPlan,
  unshareFloatPlan,
  withdrawFloatPlan,
  type FloatPlanShare,
} from './floatPlan';
import { plannerRouteLink, type LinkCheck } from './plannerLink';
import { chosenPlace, createSuggestionRunner, placeSearch, type ChosenPlace, type PlaceSearch, type SuggestionState } from './placeSearch';
import { formatLatLon, type TripRoute } from '../route/tripRoute';
import { navigationNeeds, type PlannerFriend } from '../needs';

/** The vessel's last known position (vessel key `lt_vehicle_location`), or null. */
export function readVesselPosition(): { lat: number; lon: number } | null {
  try {
    const v = JSON.parse(readKey('lt_vehicle_location') ?? '') as { lat?: unknown; lon?: unknown };
    return typeof v.lat === 'number' && typeof v.lon === 'number' && Math.abs(v.lat) <= 90 && Math.abs(v.lon) <= 180 ? { lat: v.lat, lon: v.lon } : null;
  } catch {
    return null;
  }
}

// ---- Place search field ---------------------------------------------------------------------------

export interface PlaceSearchFieldProps {
  onChoose(place: ChosenPlace): void;
  label?: string;
  placeholder?: string;
  bias: { lat: number; lon: number } | null;
  /** Inside another form that says the position sentence itself. */
  bare?: boolean;
  search?: PlaceSearch;
}

export function PlaceSearchField({ onChoose, label = 'Find a place', placeholder = 'Address or place name', bias, bare, search = placeSearch }: PlaceSearchFieldProps) {
  const [text, setText] = useState('');
  const [state, setState] = useState<SuggestionState>({ kind: 'idle' });
  const [open, setOpen] = useState(true);
  const [highlight, setHighlight] = useState(0);
  const biasRef = useRef(bias);
  biasRef.current = bias;
  const runner = useMemo(() => createSuggestionRunner(search, { bias: () => biasRef.current }, setState), [search]);
  useEffect(() => () => runner.dispose(), [runner]);
  const places = state.kind === 'results' ? state.places : [];
  const choose = (i: number) => {
    const p = places[i];
    if (!p) return;
    onChoose(chosenPlace(p));
    setText('');
    runner.input('');
  };
  return (
    <div className="place-search">
      <label className="form-label">
        {label}
        <input
          role="combobox"
          aria-expanded={open && places.length > 0}
          aria-controls="place-suggestions"
          aria-autocomplete="list"
          className="form-input"
          value={text}
          placeholder={placeholder}
          onChange={(e) => {
            setText(e.target.value);
            setOpen(true);
            setHighlight(0);
            runner.input(e.target.value);
          }}
          onKeyDown={(e) => {
            if (e.key === 'ArrowDown' && places.length) (e.preventDefault(), setHighlight((h) => (h + 1) % places.length));
            else if (e.key === 'ArrowUp' && places.length) (e.preventDefault(), setHighlight((h) => (h - 1 + places.length) % places.length));
            else if (e.key === 'Enter' && open && places.length) (e.preventDefault(), choose(highlight));
            else if (e.key === 'Escape') setOpen(false);
          }}
        />
      </label>
      {!bias && !bare && <p className="planner-note">No position for this vessel yet, so results aren’t narrowed to your area.</p>}
      {open && state.kind === 'searching' && <p className="planner-note" role="status">Searching…</p>}
      {open && state.kind === 'failed' && (
        <div role="alert" className="planner-warning">
          <p>Couldn’t reach the place lookup.</p>
          <p>{`This isn’t a result — nothing was searched. Check your connection and try again. (${state.message})`}</p>
        </div>
      )}
      {open && state.kind === 'results' && places.length === 0 && (
        <div className="planner-note" role="status">
          <p>{`No places matched “${state.query}”.`}</p>
          <p>OpenStreetMap coverage. A marina, dock or business is findable only if somebody has mapped it.</p>
        </div>
      )}
      {open && places.length > 0 && (
        <>
          <ul id="place-suggestions" role="listbox" aria-label="Place suggestions" className="place-suggestions">
            {places.map((p, i) => (
              <li
                key={p.id}
                role="option"
                aria-selected={i === highlight}
                className={i === highlight ? 'place-option place-option-active' : 'place-option'}
                onMouseEnter={() => setHighlight(i)}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => choose(i)}
              >
                <strong>{p.label || `${p.lat.toFixed(5)}, ${p.lon.toFixed(5)}`}</strong>
                {p.address && <span className="planner-note"> {p.address}</span>}
              </li>
            ))}
          </ul>
          <p className="planner-note">Place search by Photon · © OpenStreetMap contributors</p>
        </>
      )}
    </div>
  );
}

// ---- Share button ------------------------------------------------------------------------------------

export function ShareRouteButton({ route, check, label = 'Share', note }: { route: TripRoute; check?: LinkCheck | null; label?: string; note?: string }) {
  const [said, setSaid] = useState<string | null>(null);
  const link = plannerRouteLink(route, check);
  return (
    <span className="share-route">
      <button
        type="button"
        className="btn-secondary"
        disabled={!link}
        onClick={async () => {
          try {
            await navigator.clipboard.writeText(link!);
            setSaid(note ? `Link copied. ${note}` : 'Link copied');
          } catch {
            setSaid('Could not copy the link — your browser refused clipboard access.');
          }
        }}
      >
        {label}
      </button>
      {said && (
        <span role="status" className="planner-note">
          {' '}
          {said}
        </span>
      )}
    </span>
  );
}

// ---- Float plan panel -------------------------------------------------------------------------------------

export function FloatPlanPanel({ vid, route, now = () => Date.now() }: { vid: string; route: TripRoute; now?: () => number }) {
  const demo = vid === DEMO_VEHICLE_ID;
  const [published, setPublished] = useState<number | null>(null);
  const [hasPlan, setHasPlan] = useState(false);
  const [said, setSaid] = useState<string | null>(null);
  const [pruneFailed, setPruneFailed] = useState(false);
  const [shares, setShares] = useState<FloatPlanShare[]>([]);
  const [friends, setFriends] = useState<PlannerFriend[]>([]);
  const [duration, setDuration] = useState(DEFAULT_FLOAT_PLAN_MS);
  const [busy, setBusy] = useState(false);

  const reload = async () => {
    try {
      setShares(await listFloatPlanShares(vid));
    } catch {
      // The list stays as it was; the actions still report their own outcome.
    }
  };
  useEffect(() => {
    if (demo) return;
    let live = true;
    void (async () => {
      const pruned = await pruneFloatPlanShares(vid);
      if (!live) return;
      if (!pruned.ok) {
        console.warn('float plan: expired shares were not pruned', pruned.error);
        setPruneFailed(true);
      }
      try {
        const plan = await readFloatPlan(vid);
        if (live) (setHasPlan(!!plan), setPublished(plan?.updatedAt ?? null));
      } catch {
        // Not known: the panel offers to publish.
      }
      if (live) await reload();
      const list = await navigationNeeds.get.plannerFriends(vid).catch(() => []);
      if (live) setFriends(list);
    })();
    return () => void (live = false);
  }, [vid]);

  const act = async (fn: () => Promise<string>) => {
    setBusy(true);
    try {
      setSaid(await fn());
    } finally {
      setBusy(false);
    }
  };
  const enough = route.waypoints.length >= 2;
  const active = shares.filter((s) => isFloatPlanActive(s, now()));
  return (
    <section className="glass-card planner-card" aria-label="Float plan">
      <h3>Float plan</h3>
      {demo ? (
        <p role="status" data-testid="demo-social-note">
          {DEMO_READ_ONLY_TEXT}
        </p>
      ) : (
        <>
          {!enough && <p className="planner-note">There’s no route to send yet — add at least two waypoints.</p>}
          <div className="planner-actions">
            <button
              type="button"
              className="btn-primary"
              disabled={!enough || busy}
              onClick={() =>
                act(async () => {
                  const r = await publishFloatPlan(vid, route);
                  if (!r.ok) return 'Couldn’t publish the float plan.';
                  setHasPlan(true);
                  setPublished(now());
                  return 'Float plan published. Anyone you share it with sees this version.';
                })
              }
            >
              {hasPlan ? 'Publish again' : 'Publish this route'}
            </button>
            {hasPlan && (
              <button
                type="button"
                className="btn-secondary"
                disabled={busy}
                onClick={() =>
                  act(async () => {
                    const r = await withdrawFloatPlan(vid);
                    if (!r.ok) return 'Couldn’t withdraw the float plan.';
                    setHasPlan(false);
                    setPublished(null);
                    return 'Float plan withdrawn. Nobody can read it now.';
                  })
                }
              >
                Withdraw
              </button>
            )}
          </div>
          <p className="planner-note">
            {'Publishing sends a copy of the route as it is now. If you change the plan afterwards, the people you shared it with keep seeing the published version until you publish again.' +
              (published ? ` Last published ${formatDateTime(published)}.` : '')}
          </p>
          <label className="form-label">
            Share for
            <select className="form-input" value={duration} onChange={(e) => setDuration(Number(e.target.value))}>
              {FLOAT_PLAN_DURATIONS.map((d) => (
                <option key={d.ms} value={d.ms}>
                  {d.label}
                </option>
              ))}
            </select>
          </label>
          {friends.length === 0 ? (
            <p className="planner-note">You haven’t added any friends yet. Friends are added on the Friends page.</p>
          ) : (
            <ul className="planner-list">
              {friends.map((f) => {
                const share = active.find((s) => s.friendUid === f.uid);
                return (
                  <li key={f.uid} className="planner-row">
                    <span>{f.name}</span>
                    {share ? (
                      <>
                        <span className="planner-note">{`until ${formatDateTime(share.expiresAt!)}`}</span>
                        <button type="button" className="btn-secondary" disabled={busy} onClick={() => act(async () => ((await unshareFloatPlan(vid, f.uid)).ok ? (await reload(), '') : 'Couldn’t share the float plan.'))}>
                          Stop sharing
                        </button>
                      </>
                    ) : (
                      <button
                        type="button"
                        className="btn-secondary"
                        disabled={busy}
                        onClick={() =>
                          act(async () => {
                            const t = now();
                            const r = await shareFloatPlan(vid, f.uid, f.email, floatPlanExpiry(t, duration), t);
                            if (!r.ok) return 'Couldn’t share the float plan.';
                            await reload();
                            return `${f.email ?? f.name} can read your float plan until it expires.`;
                          })
                        }
                      >
                        Share
                      </button>
                    )}
                  </li>
                );
              })}
            </ul>
          )}
          <p className="planner-note">
            {'Nobody sees your float plan until you share it with them by name, and every share ends on its own at the time you chose. ' +
              (active.length === 0 ? 'Right now, nobody has it.' : '')}
          </p>
          {pruneFailed && <p className="planner-warning">Couldn’t clear out expired shares. They can’t be read either way.</p>}
          {said && (
            <p role="status" className="planner-outcome">
              {said}
            </p>
          )}
        </>
      )}
    </section>
  );
}

export function placeText(p: { name: string; lat: number; lon: number }): string {
  return p.name || formatLatLon(p, 4);
}
