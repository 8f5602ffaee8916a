// The full-screen Underway Mode: the map with the trip's track, speed and course, the trip's
// figures, and starting and ending the trip (which records a voyage alongside). Everything
// is read from storage at each draw; the screen holds only the name being typed, the
// pending second tap on "End trip" and the busy and error states.

import { useEffect, useRef, useState } from 'react';

import { WINDOW_EVENTS } from '../../core/base/windowEvents';
import { getActiveVehicleId, getDevices } from '../../core/store/VehicleManager';
import { POSITION_SOURCE_LABELS, readVehicleLocation } from '../../core/store/vehicleLocation';
import { formatTimeAgo } from '../../core/store/vesselTime';
import { messageOf } from '../../core/base/guards';
import { PhoneGpsOnNote, PhoneGpsPrompt } from '../gpsScreens/PhoneGps';
import { hubWatchLeaseActive } from '../hubGps/watchLease';
import { MiniMap } from '../map/MiniMap';
import { deviceLocationFailure } from '../position/sourceListener';
import { isPhoneGpsHeldBy, isPhoneGpsOn, phoneGpsWording, removePhoneGpsHolder, vesselHasPositionSource } from '../position/sources';
import { useScreenWakeLock } from '../watchScreens/useScreenWakeLock';
import { clearUnderway, currentTrip, formatCourse, lastLegSpeed, readTripTrack, readUnderway, tripCourse, writeUnderway } from './trip';
import { isLiveSource } from './tracker';
import {
  END_TRIP_CONFIRM_MS,
  isUnderwayStale,
  OTHER_VESSEL_TEXT,
  START_NOTE,
  staleText,
  UNDERWAY_MAP_ZOOM,
  UNDERWAY_TRACK_COLOR,
  underwayChip,
  underwayFooter,
  underwayIntro,
} from './underwayTexts';
import { useRedraw } from './useRedraw';
import { formatElapsed, formatVoyageDistance, formatVoyageSpeed, voyageStats } from './voyage';
import { FINISH_FAILED_TEXT, finishVoyage, startVoyage } from './voyageCloud';
import { readActiveVoyage } from './voyageState';
import { navigationEnvironment } from '../navigationEnvironment';

export interface UnderwayScreenProps {
  onExit(): void;
  /** Whether the hub's watch lease is held (default: the hub link's). */
  leaseActive?: (now: number) => boolean;
}

export function UnderwayScreen({ onExit, leaseActive = hubWatchLeaseActive }: UnderwayScreenProps) {
  useScreenWakeLock();
  const now = useRedraw([WINDOW_EVENTS.settingsUpdated, WINDOW_EVENTS.tripUpdated, WINDOW_EVENTS.voyageUpdated], 1000);
  const [zoom, setZoom] = useState(UNDERWAY_MAP_ZOOM);
  const [name, setName] = useState('');
  const [endTapAt, setEndTapAt] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      // Leaving without a trip lets this device stop being the vessel's GPS for it.
      if (!readUnderway()) removePhoneGpsHolder('underway');
    };
  }, []);
  useEffect(() => {
    if (endTapAt === null) return;
    const t = setTimeout(() => setEndTapAt(null), END_TRIP_CONFIRM_MS);
    return () => clearTimeout(t);
  }, [endTapAt]);

  const vid = getActiveVehicleId();
  const trip = currentTrip();
  const pos = readVehicleLocation();
  const live = isLiveSource(pos);
  const failure = deviceLocationFailure();
  const stale = isUnderwayStale(pos, now, leaseActive(now));
  const deviceIsGps = isPhoneGpsOn(vid);
  const wording = phoneGpsWording();
  const chip = underwayChip(trip !== null, stale);
  const track = trip ? readTripTrack(trip) : [];

  const start = async () => {
    if (busy || !vid) return;
    const startedAt = navigationEnvironment().voyages.clock.now();
    const tripName = name.trim();
    setError('');
    setName('');
    const pending = startVoyage(vid, tripName, startedAt);
    // The voyage's record is stored before its cloud call, so the trip names it at once.
    const base = { vid, startedAt, name: tripName };
    writeUnderway({ ...base, voyageId: readActiveVoyage()?.id ?? null });
    const result = await pending;
    if (result.error && mounted.current) setError(result.error);
    if (!result.state) writeUnderway({ ...base, voyageId: null });
  };

  const end = async () => {
    if (!trip || busy) return;
    if (endTapAt === null) {
      setEndTapAt(now);
      return;
    }
    setEndTapAt(null);
    setBusy(true);
    setError('');
    try {
      const active = readActiveVoyage();
      if (active && active.id === trip.voyageId) await finishVoyage(active, trip.vid, navigationEnvironment().voyages.clock.now());
      clearUnderway();
      removePhoneGpsHolder('underway');
    } catch (e) {
      if (mounted.current) setError(messageOf(e) || FINISH_FAILED_TEXT);
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  let panel;
  if (trip) {
    const speed = lastLegSpeed(track);
    const course = tripCourse(track);
    const stats = voyageStats(track);
    const recording = trip.voyageId !== null && readActiveVoyage()?.id === trip.voyageId;
    panel = (
      <>
        <div className="watch-distance">
          <div className="watch-label">Speed{trip.name ? ` · ${trip.name}` : ''}</div>
          <div className="watch-big">{stale || speed === null ? '—' : formatVoyageSpeed(speed)}</div>
          <div className="watch-note">Course {stale || course === null ? '—' : formatCourse(course)}</div>
        </div>
        <dl className="watch-stats">
          <dt>Elapsed</dt>
          <dd>{formatElapsed(now - trip.startedAt)}</dd>
          <dt>Distance</dt>
          <dd>{formatVoyageDistance(stats.distanceM)}</dd>
          <dt>Average</dt>
          <dd>{formatVoyageSpeed(stats.avgSpeedMps)}</dd>
          <dt>Top speed</dt>
          <dd>{formatVoyageSpeed(stats.maxSpeedMps)}</dd>
          <dt>Last fix</dt>
          <dd className={stale ? 'warn' : undefined}>{pos ? formatTimeAgo(pos.ts, now) : 'none yet'}</dd>
          <dt>GPS</dt>
          <dd>{pos ? `${POSITION_SOURCE_LABELS[pos.src]}${pos.acc !== undefined ? ` ±${Math.round(pos.acc)} m` : ''}` : '—'}</dd>
        </dl>
        {stale && <p className="watch-warning">{staleText(deviceIsGps)}</p>}
        {trip.vid !== vid && <p className="watch-warning">{OTHER_VESSEL_TEXT}</p>}
        <p className="watch-note">{underwayFooter(recording, deviceIsGps, wording)}</p>
        <div className="watch-actions">
          <button type="button" className="btn-secondary danger" disabled={busy} onClick={() => void end()}>
            {busy ? 'Finishing…' : endTapAt !== null ? 'Tap again to end trip' : 'End trip'}
          </button>
        </div>
      </>
    );
  } else if (vesselHasPositionSource(getDevices(), vid)) {
    panel = (
      <>
        <p className="watch-text">{underwayIntro(deviceIsGps, wording)}</p>
        <div className="watch-fields">
          <label>
            Trip name
            <input type="text" placeholder="Optional" value={name} onChange={(e) => setName(e.target.value)} />
          </label>
        </div>
        <div className="watch-actions">
          <button type="button" className="btn-primary" disabled={!vid} onClick={() => void start()}>
            🧭 Start trip
          </button>
        </div>
        <p className="watch-note">{START_NOTE}</p>
        {!live && (failure === null ? <p className="watch-text">Waiting for a GPS fix…</p> : <p className="watch-warning">{failure}</p>)}
        {isPhoneGpsHeldBy('underway', vid) && <PhoneGpsOnNote holder="underway" dark />}
      </>
    );
  } else {
    panel = <PhoneGpsPrompt holder="underway" what="as the vessel's GPS for this trip" dark />;
  }

  return (
    <div className="watch-screen">
      <div className="watch-map">
        {pos && (
          <MiniMap lat={pos.lat} lon={pos.lon} zoom={zoom} onZoom={setZoom} fill track={track} trackColor={UNDERWAY_TRACK_COLOR} />
        )}
      </div>
      <div className="watch-topbar">
        <button type="button" className="watch-exit" aria-label="Exit Underway Mode" onClick={onExit}>
          ✕
        </button>
        <span className="watch-title">🧭 Underway</span>
        <span className={`watch-chip ${chip.cls}`}>{chip.text}</span>
      </div>
      <div className="watch-panel">
        {panel}
        {error && <p className="watch-warning">⚠️ {error}</p>}
      </div>
    </div>
  );
}
