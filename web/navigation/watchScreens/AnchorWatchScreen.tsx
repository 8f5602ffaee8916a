// The full-screen anchor watch: the swing circle on the map, the distance from the anchor,
// the ring editor and the arm, re-drop, silence and disarm actions. The watch itself is the
// watch logic's; this screen holds only drafts (the rings, the pending disarm tap).

import { useEffect, useRef, useState } from 'react';

import { MiniMap } from '../map/MiniMap';
import type { MapRing } from '../map/mapStyle';
import { useScreenWakeLock } from './useScreenWakeLock';
import { useWatchClock } from './useWatchClock';
import { useFitWithVessel, useWatchBars } from './watchLayout';
import type { AnchorWatch, WatchPorts } from './watchPorts';
import { CLOUD_UNREACHABLE_TEXTS } from '../../core/cloud/unreachable';

export const RING_WRITE_DELAY_MS = 300;
export const DISARM_CONFIRM_MS = 4000;
export const FEED_LOST_S = 600;
const M_TO_FT = 3.28084;

export interface RingDraft {
  radiusM: number;
  warnOn: boolean;
  warnM: number;
}

export const MIN_RING_M = 10;
export const MAX_RING_M = 500;
export const DEFAULT_RING_M = 30;
export const DEFAULT_WARN_M = 20;

/** Whether a warning ring fits inside an alarm ring (5 m inside, at least 10 m). */
export const warnRingFits = (radiusM: number) => radiusM - 5 >= MIN_RING_M;

export function draftOf(watch: AnchorWatch | null): RingDraft {
  return {
    radiusM: watch?.radiusM ?? DEFAULT_RING_M,
    warnOn: watch?.warnRadiusM !== undefined,
    warnM: watch?.warnRadiusM ?? DEFAULT_WARN_M,
  };
}

/** The warning ring a draft stands for, or undefined for none. */
export function draftWarnRing(d: RingDraft): number | undefined {
  if (!d.warnOn || !warnRingFits(d.radiusM)) return undefined;
  return Math.max(MIN_RING_M, Math.min(d.warnM, d.radiusM - 5));
}

/** A stored watch with a draft's rings (no warning ring when it is switched off). */
export function withRings(watch: AnchorWatch, d: RingDraft): AnchorWatch {
  const { warnRadiusM: _dropped, ...rest } = watch;
  const warn = draftWarnRing(d);
  return warn === undefined ? { ...rest, radiusM: d.radiusM } : { ...rest, radiusM: d.radiusM, warnRadiusM: warn };
}

export function RingEditor({ draft, onChange }: { draft: RingDraft; onChange(d: RingDraft): void }) {
  const fits = warnRingFits(draft.radiusM);
  return (
    <div className="watch-ring-editor">
      <label className="watch-ring-row">
        <span>Alarm ring</span>
        <input
          type="range"
          aria-label="Alarm ring radius (meters)"
          min={MIN_RING_M}
          max={MAX_RING_M}
          step={5}
          value={draft.radiusM}
          onChange={(e) => onChange({ ...draft, radiusM: Number(e.target.value) })}
        />
        <span>{draft.radiusM} m</span>
      </label>
      <label className="watch-ring-row">
        <input type="checkbox" disabled={!fits} checked={draft.warnOn && fits} onChange={(e) => onChange({ ...draft, warnOn: e.target.checked })} />
        <span>Warning ring</span>
        <span className="watch-note">— a heads-up beep before the alarm</span>
      </label>
      {draft.warnOn && fits && (
        <label className="watch-ring-row">
          <span>Warning at</span>
          <input
            type="range"
            aria-label="Warning ring radius (meters)"
            min={MIN_RING_M}
            max={draft.radiusM - 5}
            step={5}
            value={Math.min(draft.warnM, draft.radiusM - 5)}
            onChange={(e) => onChange({ ...draft, warnM: Number(e.target.value) })}
          />
          <span>{Math.min(draft.warnM, draft.radiusM - 5)} m</span>
        </label>
      )}
    </div>
  );
}

export interface AnchorWatchScreenProps {
  ports: WatchPorts;
  onExit(): void;
}

export function AnchorWatchScreen({ ports, onExit }: AnchorWatchScreenProps) {
  useScreenWakeLock();
  const now = useWatchClock(ports, 1000, ['settings_updated', 'watch_alarm_changed']);
  const pos = ports.readPosition();
  const watch = ports.readAnchorWatch();
  const armed = watch !== null;
  const hasSource = ports.hasPositionSource();
  const live = ports.isLiveFix(pos, now);
  const alarmUp = ports.isAlarmUp('anchor');
  const muted = ports.isAlarmMuted('anchor');
  const heldHere = ports.isPhoneGpsHeldBy('anchor');
  const failure = ports.locationFailure();

  // A ring change is written 300 ms after the last one, over the watch as stored then; one
  // still waiting when the screen closes is written on the way out.
  const pendingWrite = useRef<{ timer: ReturnType<typeof setTimeout>; draft: RingDraft } | null>(null);

  // Drafts, reset from the stored watch whenever its rings or its arming change, except while
  // a change of the owner's still waits to be written: the earlier write landing just before
  // a click would otherwise put the stored rings back over it until its own write lands.
  const watchKey = watch ? `${watch.radiusM}/${watch.warnRadiusM ?? ''}/${watch.armedTs}` : '';
  const [draft, setDraft] = useState<RingDraft>(() => draftOf(watch));
  useEffect(() => {
    if (!pendingWrite.current) setDraft(draftOf(ports.readAnchorWatch()));
  }, [watchKey, ports]);
  const [adjusting, setAdjusting] = useState(false);
  const [disarmTapAt, setDisarmTapAt] = useState<number | null>(null);
  const [reportingOk, setReportingOk] = useState<boolean | null>(null);

  const writeRings = (d: RingDraft) => {
    pendingWrite.current = null;
    const stored = ports.readAnchorWatch();
    if (stored) ports.writeAnchorWatch(withRings(stored, d));
  };
  const cancelWrite = () => {
    if (pendingWrite.current) clearTimeout(pendingWrite.current.timer);
    pendingWrite.current = null;
  };
  const changeDraft = (d: RingDraft) => {
    setDraft(d);
    if (!armed) return;
    cancelWrite();
    pendingWrite.current = { draft: d, timer: setTimeout(() => writeRings(d), RING_WRITE_DELAY_MS) };
  };

  const portsRef = useRef(ports);
  portsRef.current = ports;
  useEffect(
    () => () => {
      const p = portsRef.current;
      const waiting = pendingWrite.current;
      if (waiting) {
        clearTimeout(waiting.timer);
        pendingWrite.current = null;
        const stored = p.readAnchorWatch();
        if (stored) p.writeAnchorWatch(withRings(stored, waiting.draft));
      }
      if (!p.readAnchorWatch()) p.removePhoneGpsHolder('anchor');
    },
    [],
  );

  // Whether this device, as the vessel's GPS, can report to the cloud.
  useEffect(() => {
    if (!heldHere) return;
    let live = true;
    void ports.ensurePhoneReporting().then(
      (ok) => live && setReportingOk(ok),
      () => live && setReportingOk(false),
    );
    return () => {
      live = false;
    };
  }, [heldHere, ports]);
  const retryReporting = () => {
    setReportingOk(null);
    void ports.ensurePhoneReporting().then(
      (ok) => setReportingOk(ok),
      () => setReportingOk(false),
    );
  };

  // The map lies between the top bar and the panel, fitted to the ring and the vessel.
  const { topRef, panelRef, mapStyle } = useWatchBars();

  const reading = watch ? ports.anchorStep(watch, pos) : null;
  const raw = reading?.rawDistanceM ?? null;
  // Dragging is the alarm the watch raised, never a single fix: the watch waits until the
  // vessel is outside by more than the receiver wanders, and until then the screen says so.
  const dragging = armed && alarmUp;
  const checking = armed && !dragging && raw !== null && raw > watch.radiusM;
  const warning = armed && !dragging && !checking && watch.warnRadiusM !== undefined && raw !== null && raw > watch.warnRadiusM;
  const chip = !armed ? 'Off' : dragging ? `Dragging${muted ? ' · silenced' : ''}` : checking ? 'Outside the ring — checking' : warning ? 'Warning' : 'Holding';
  const chipClass = !armed ? 'off' : dragging ? 'bad' : checking || warning ? 'warn' : 'good';
  const lost = ports.feedLost(pos, now, FEED_LOST_S);
  const disarmPending = disarmTapAt !== null && now - disarmTapAt < DISARM_CONFIRM_MS;

  const center = pos ?? watch;
  const fitTo = useFitWithVessel(watch ? ports.boundsAround(watch.lat, watch.lon, watch.radiusM) : null, pos, watch ? Math.max(15, watch.radiusM / 2) : 0);
  const rings: MapRing[] = [];
  if (watch) {
    rings.push({ lat: watch.lat, lon: watch.lon, radiusM: watch.radiusM, color: '#ef4444' });
    if (watch.warnRadiusM !== undefined) rings.push({ lat: watch.lat, lon: watch.lon, radiusM: watch.warnRadiusM, color: '#f59e0b' });
  } else if (pos && live) {
    rings.push({ lat: pos.lat, lon: pos.lon, radiusM: draft.radiusM, color: '#22c55e' });
    const warn = draftWarnRing(draft);
    if (warn !== undefined) rings.push({ lat: pos.lat, lon: pos.lon, radiusM: warn, color: '#f59e0b' });
  }

  const arm = () => {
    if (!pos) return;
    const base: AnchorWatch = { lat: pos.lat, lon: pos.lon, radiusM: draft.radiusM, armedTs: ports.now(), ...(pos.src ? { src: pos.src } : {}) };
    ports.writeAnchorWatch(withRings(base, draft));
  };
  const redrop = () => {
    if (!watch || !pos) return;
    const { src: _old, ...rest } = watch;
    ports.writeAnchorWatch({ ...rest, lat: pos.lat, lon: pos.lon, armedTs: ports.now(), ...(pos.src ? { src: pos.src } : {}) });
  };
  const disarm = () => {
    if (!disarmPending) {
      setDisarmTapAt(ports.now());
      return;
    }
    setDisarmTapAt(null);
    cancelWrite();
    ports.disarmAnchorWatch();
  };

  const { LockedAlarmNotice, ArmNotificationsNote, PhoneGpsPrompt, PhoneGpsOnNote } = ports;
  const distance = reading?.distanceM ?? null;

  return (
    <div className="watch-screen">
      <div className="watch-map" style={mapStyle}>
        {center ? (
          <MiniMap
            lat={center.lat}
            lon={center.lon}
            zoom={16}
            maxZoom={20}
            fill
            showVessel={pos !== null}
            fitTo={fitTo}
            fitPadding={{ top: 16, left: 24, right: 24, bottom: 16 }}
            track={ports.anchorTrack()}
            trackColor="#38bdf8"
            rings={rings}
            markers={watch ? [{ id: 'anchor', lat: watch.lat, lon: watch.lon, label: 'Anchor', color: '#ef4444', glyph: '⚓' }] : []}
          />
        ) : null}
      </div>
      <div className="watch-topbar" ref={topRef}>
        <button type="button" className="watch-exit" aria-label="Exit Anchor Watch" onClick={onExit}>
          ✕
        </button>
        <span className="watch-title">⚓ Anchor Watch</span>
        <span className={`watch-chip ${chipClass}`}>{chip}</span>
      </div>
      <div className="watch-panel" ref={panelRef}>
        {armed ? (
          <>
            {dragging && !muted && (
              <button type="button" className="btn-primary watch-silence" aria-label="Silence the anchor alarm" onClick={() => ports.muteAlarm('anchor')}>
                🔕 Silence alarm
              </button>
            )}
            <div className="watch-distance">
              <div className="watch-label">From anchor</div>
              <div className={`watch-big${dragging ? ' bad' : ''}`}>{distance === null ? '—' : `${Math.round(distance)} m`}</div>
              {distance !== null && (
                <div className="watch-note">
                  {Math.round(distance * M_TO_FT)} ft · alarm at {watch.radiusM} m
                </div>
              )}
            </div>
            <dl className="watch-stats">
              <dt>Alarm ring</dt>
              <dd>{watch.radiusM} m</dd>
              <dt>Warning ring</dt>
              <dd>{watch.warnRadiusM === undefined ? 'off' : `${watch.warnRadiusM} m`}</dd>
              <dt>GPS accuracy</dt>
              <dd>{pos?.acc !== undefined ? `±${Math.round(pos.acc)} m` : '—'}</dd>
              <dt>Last fix</dt>
              <dd className={lost ? 'warn' : undefined}>{ports.feedStatusText(pos, now)}</dd>
              <dt>Armed for</dt>
              <dd>{ports.formatArmedFor(now - watch.armedTs)}</dd>
              <dt>Source</dt>
              <dd>{ports.sourceLabel(watch.src)}</dd>
            </dl>
            {lost && <p className="watch-warning">⚠️ No recent fix — the watch can't see the vessel move. Check the GPS source.</p>}
            <LockedAlarmNotice dark />
            {adjusting && <RingEditor draft={draft} onChange={changeDraft} />}
            <div className="watch-actions">
              <button type="button" className="btn-secondary" onClick={() => setAdjusting(!adjusting)}>
                {adjusting ? 'Done' : '⟲ Adjust rings'}
              </button>
              {live && (
                <button type="button" className="btn-secondary" title="Move the anchor point to where the boat is now" onClick={redrop}>
                  ⚓ Re-drop here
                </button>
              )}
              <button type="button" className="btn-secondary danger" onClick={disarm}>
                {disarmPending ? 'Tap again to disarm' : 'Disarm'}
              </button>
            </div>
          </>
        ) : !hasSource ? (
          <PhoneGpsPrompt holder="anchor" what="for the anchor watch" dark />
        ) : live && pos ? (
          <>
            <p className="watch-text">
              Set the swing circle against the chart — scope out, plus slack — then drop the anchor. You'll get an alarm on this device if the vessel drifts
              outside it.
            </p>
            <RingEditor draft={draft} onChange={changeDraft} />
            <button type="button" className="btn-primary" onClick={arm}>
              ⚓ Drop anchor &amp; arm
            </button>
            <ArmNotificationsNote dark />
            <p className="watch-note">
              Arms from {ports.sourceLabel(pos.src)}
              {pos.acc !== undefined ? ` (±${Math.round(pos.acc)} m)` : ''} · watches on this device while the app is open
            </p>
          </>
        ) : (
          <>
            {failure === null ? <p className="watch-text">Waiting for a live GPS fix</p> : <p className="watch-warning">{failure}</p>}
            <p className="watch-note">The watch arms from a reporting GPS source. A manual pin can't move, so it can't be watched.</p>
          </>
        )}
        {heldHere && (
          <>
            <PhoneGpsOnNote holder="anchor" dark />
            {reportingOk === false && (
              <p className="watch-warning">
                {CLOUD_UNREACHABLE_TEXTS.anchorAlarm}{' '}
                <button type="button" className="btn-secondary" onClick={retryReporting}>
                  Try again
                </button>
              </p>
            )}
          </>
        )}
      </div>
    </div>
  );
}
