// The Voyage history card of the Location section: the voyage being recorded (with its end),
// starting one without a trip, and the vessel's past voyages, each opening its track on the
// map. Deleting is offered to owners, co-owners and admins, confirmed in place.

import { useEffect, useRef, useState } from 'react';

import { WINDOW_EVENTS } from '../../core/base/windowEvents';
import { messageOf } from '../../core/base/guards';
import { getActiveVehicleId, getDevices } from '../../core/store/VehicleManager';
import { getMyRole, isAdminOrOwner } from '../../core/store/vehicleCapabilities';
import { formatDateTime } from '../../core/store/vesselTime';
import { PhoneGpsOnNote, PhoneGpsPrompt } from '../gpsScreens/PhoneGps';
import { MiniMap } from '../map/MiniMap';
import { isPhoneGpsHeldBy, vesselHasPositionSource } from '../position/sources';
import { useRedraw } from './useRedraw';
import { formatElapsed, formatVoyageDistance, formatVoyageSpeed, voyageStats, type VoyageFix } from './voyage';
import { deleteVoyage, fetchVoyageFixes, FINISH_FAILED_TEXT, finishVoyage, listVoyages, startVoyage, type VoyageSummary } from './voyageCloud';
import { readActiveVoyage, recordedFixCount } from './voyageState';
import { navigationEnvironment } from '../navigationEnvironment';

export const RECORDING_NOTE =
  'Recording on this device while the app is open. A vessel whose only uplink is its router agent reports position to the cloud, but the app is what writes the track — so a closed app is a gap in the line.';
export const VOYAGE_INTRO = 'Record this passage as a track you can come back to. Positions are taken from the same GPS feed the map and the anchor alarm use.';
export const DELETE_CONFIRM_TEXT = 'Delete this voyage and its track? This cannot be undone.';
export const VOYAGE_TRACK_ZOOM = 12;

type Track = { state: 'loading' } | { state: 'failed' } | { state: 'loaded'; fixes: VoyageFix[] };

export const voyageTitle = (v: Pick<VoyageSummary, 'name' | 'startedAt'>): string => v.name || formatDateTime(v.startedAt);

export function voyageLine(v: VoyageSummary): string {
  return v.endedAt === null ? 'in progress' : `${formatVoyageDistance(v.distanceM)} · ${formatElapsed(v.endedAt - v.startedAt)}`;
}

function VoyageTrack({ summary, track }: { summary: VoyageSummary; track: Track }) {
  const [zoom, setZoom] = useState(VOYAGE_TRACK_ZOOM);
  if (track.state === 'failed') return <p className="watch-warning">Could not load that track.</p>;
  if (track.state === 'loading') return <p className="watch-note">Loading the track…</p>;
  const { fixes } = track;
  if (fixes.length === 1) return <p className="watch-note">Only one fix was recorded — not enough for a track.</p>;
  if (fixes.length === 0) return <p className="watch-note">No fixes were recorded — not enough for a track.</p>;
  const middle = fixes[Math.floor(fixes.length / 2)];
  const stats = voyageStats(fixes);
  return (
    <div className="voyage-track">
      <MiniMap lat={middle.lat} lon={middle.lon} zoom={zoom} onZoom={setZoom} track={fixes} showVessel={false} />
      <dl className="watch-rows">
        <dt>Distance</dt>
        <dd>{formatVoyageDistance(stats.distanceM)}</dd>
        <dt>Duration</dt>
        <dd>{formatElapsed(stats.durationMs)}</dd>
        <dt>Average speed</dt>
        <dd>{formatVoyageSpeed(stats.avgSpeedMps)}</dd>
        <dt>Top speed</dt>
        <dd>{formatVoyageSpeed(stats.maxSpeedMps)}</dd>
        <dt>Fixes</dt>
        <dd>{fixes.length}</dd>
        <dt>Started</dt>
        <dd>{formatDateTime(summary.startedAt)}</dd>
      </dl>
    </div>
  );
}

export function VoyageCard() {
  const now = useRedraw([WINDOW_EVENTS.settingsUpdated, WINDOW_EVENTS.voyageUpdated], 1000);
  const vid = getActiveVehicleId();
  const [list, setList] = useState<VoyageSummary[] | null>(null);
  const [listFailed, setListFailed] = useState(false);
  const [reload, setReload] = useState(0);
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [openId, setOpenId] = useState<string | null>(null);
  const [track, setTrack] = useState<Track>({ state: 'loading' });
  const [confirmId, setConfirmId] = useState<string | null>(null);
  const [rowError, setRowError] = useState('');
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    let current = true;
    setListFailed(false);
    listVoyages(vid).then(
      (v) => current && setList(v),
      () => {
        if (!current) return;
        setList(null);
        setListFailed(true);
      },
    );
    return () => {
      current = false;
    };
  }, [vid, reload]);
  useEffect(() => {
    setOpenId(null);
    setConfirmId(null);
  }, [vid]);

  const stored = readActiveVoyage();
  const active = stored && (stored.vid === '' || stored.vid === vid) ? stored : null;
  const hasSource = vesselHasPositionSource(getDevices(), vid);
  const mayDelete = isAdminOrOwner(getMyRole());

  const start = async () => {
    if (busy || !vid) return;
    setBusy(true);
    setError('');
    const r = await startVoyage(vid, name, navigationEnvironment().voyages.clock.now());
    if (!alive.current) return;
    setBusy(false);
    setName('');
    if (r.error) setError(r.error);
    setReload((n) => n + 1);
  };
  const finish = async () => {
    if (!active || busy) return;
    setBusy(true);
    setError('');
    try {
      await finishVoyage(active, vid, navigationEnvironment().voyages.clock.now());
      if (alive.current) setReload((n) => n + 1);
    } catch (e) {
      if (alive.current) setError(messageOf(e) || FINISH_FAILED_TEXT);
    } finally {
      if (alive.current) setBusy(false);
    }
  };
  const open = (v: VoyageSummary) => {
    setRowError('');
    if (openId === v.id) {
      setOpenId(null);
      return;
    }
    setOpenId(v.id);
    setTrack({ state: 'loading' });
    fetchVoyageFixes(vid, v.id).then(
      (fixes) => alive.current && setTrack({ state: 'loaded', fixes }),
      () => alive.current && setTrack({ state: 'failed' }),
    );
  };
  const remove = async (v: VoyageSummary) => {
    setConfirmId(null);
    setRowError('');
    try {
      await deleteVoyage(vid, v.id);
      if (!alive.current) return;
      if (openId === v.id) setOpenId(null);
      setList((l) => (l ? l.filter((x) => x.id !== v.id) : l));
    } catch {
      if (alive.current) setRowError('Could not delete that voyage.');
    }
  };

  let body;
  if (active) {
    body = (
      <>
        <dl className="watch-rows">
          <dt>Started</dt>
          <dd>{formatDateTime(active.startedAt)}</dd>
          <dt>Fixes recorded</dt>
          <dd>{recordedFixCount(active)}</dd>
          <dt>Elapsed</dt>
          <dd>{formatElapsed(now - active.startedAt)}</dd>
        </dl>
        <p className="watch-note">{RECORDING_NOTE}</p>
        <div className="watch-actions">
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => void finish()}>
            {busy ? 'Finishing…' : 'End voyage'}
          </button>
        </div>
      </>
    );
  } else if (hasSource) {
    body = (
      <>
        <p className="watch-text">{VOYAGE_INTRO}</p>
        {isPhoneGpsHeldBy('voyage', vid) && <PhoneGpsOnNote holder="voyage" />}
        <div className="watch-fields">
          <label>
            Name
            <input type="text" placeholder="Optional" value={name} onChange={(e) => setName(e.target.value)} />
          </label>
        </div>
        <div className="watch-actions">
          <button type="button" className="btn-primary" disabled={busy || !vid} onClick={() => void start()}>
            Start voyage
          </button>
        </div>
      </>
    );
  } else {
    body = <PhoneGpsPrompt holder="voyage" what="to record this voyage" />;
  }

  return (
    <div className="glass-card">
      <div className="watch-card-head">
        <span>🧭 Voyage history</span>
        <span className={`watch-pill${active ? ' good' : ''}`}>{active ? 'Recording' : 'Off'}</span>
      </div>
      {body}
      {error && <p className="watch-warning">⚠️ {error}</p>}
      {listFailed ? (
        <p className="watch-warning">Could not load voyages.</p>
      ) : list && list.length === 0 && !active ? (
        <p className="watch-note">No voyages recorded yet.</p>
      ) : (
        <ul className="voyage-list">
          {(list ?? []).map((v) => (
            <li key={v.id}>
              <div className="voyage-row">
                <button type="button" className="voyage-open" aria-expanded={openId === v.id} onClick={() => open(v)}>
                  <span className="voyage-name">{voyageTitle(v)}</span>
                  <span className="watch-note">{voyageLine(v)}</span>
                </button>
                {mayDelete && (
                  <button type="button" className="btn-secondary" aria-label={`Delete voyage ${voyageTitle(v)}`} onClick={() => setConfirmId(v.id)}>
                    🗑
                  </button>
                )}
              </div>
              {confirmId === v.id && (
                <div className="voyage-confirm" role="alertdialog" aria-label={DELETE_CONFIRM_TEXT}>
                  <p className="watch-text">{DELETE_CONFIRM_TEXT}</p>
                  <div className="watch-actions">
                    <button type="button" className="btn-secondary danger" onClick={() => void remove(v)}>
                      Delete
                    </button>
                    <button type="button" className="btn-secondary" onClick={() => setConfirmId(null)}>
                      Cancel
                    </button>
                  </div>
                </div>
              )}
              {openId === v.id && <VoyageTrack summary={v} track={track} />}
            </li>
          ))}
        </ul>
      )}
      {rowError && <p className="watch-warning">{rowError}</p>}
    </div>
  );
}
