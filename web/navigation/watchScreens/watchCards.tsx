// The watch cards of the Vessel view: the anchor alarm card (in the Location section, with
// the GPS health card and the voyage card), and the away-mode and preview cards of the
// Presence section.

import { useState, type ReactNode } from 'react';

import { FEED_LOST_S, MAX_RING_M, MIN_RING_M } from './AnchorWatchScreen';
import { AWAY_FOOTER } from './AwayScreen';
import { useWatchClock } from './useWatchClock';
import type { AnchorWatch, Posture, WatchPorts } from './watchPorts';

export const ANCHOR_CARD_REDRAW_MS = 30_000;

/** The rings typed into the card: the alarm ring clamped to 10..500 (30 when unreadable), an
 * optional warning ring from 10 and kept inside the alarm ring. */
export function cardRings(alarmText: string, warnText: string): { radiusM: number; warnRadiusM?: number } {
  const a = Number(alarmText);
  const radiusM = alarmText.trim() !== '' && Number.isFinite(a) ? Math.min(MAX_RING_M, Math.max(MIN_RING_M, Math.round(a))) : 30;
  const w = Number(warnText);
  if (warnText.trim() === '' || !Number.isFinite(w) || radiusM - 5 < MIN_RING_M) return { radiusM };
  return { radiusM, warnRadiusM: Math.min(radiusM - 5, Math.max(MIN_RING_M, Math.round(w))) };
}

export function AnchorAlarmCard({ ports }: { ports: WatchPorts }) {
  const now = useWatchClock(ports, ANCHOR_CARD_REDRAW_MS, ['settings_updated']);
  const [alarmText, setAlarmText] = useState('30');
  const [warnText, setWarnText] = useState('');
  const pos = ports.readPosition();
  const watch = ports.readAnchorWatch();
  const hasSource = ports.hasPositionSource();
  const live = ports.isLiveFix(pos, now);
  const heldHere = ports.isPhoneGpsHeldBy('anchor');
  const failure = ports.locationFailure();
  const { LockedAlarmNotice, ArmNotificationsNote, PhoneGpsPrompt, PhoneGpsOnNote } = ports;

  const reading = watch ? ports.anchorStep(watch, pos) : null;
  const raw = reading?.rawDistanceM ?? null;
  const dragging = watch !== null && raw !== null && raw > watch.radiusM;
  const beyondWarn = watch?.warnRadiusM !== undefined && raw !== null && raw > watch.warnRadiusM;
  let pill: { text: string; cls: string } | null = null;
  if (!watch) pill = { text: 'Off', cls: '' };
  else if (pos) pill = dragging ? { text: 'Dragging', cls: ' bad' } : beyondWarn ? { text: 'Warning', cls: ' warn' } : { text: 'Holding', cls: ' good' };
  const lost = ports.feedLost(pos, now, FEED_LOST_S);
  const rings = cardRings(alarmText, warnText);

  const arm = () => {
    if (!pos) return;
    const w: AnchorWatch = { lat: pos.lat, lon: pos.lon, ...rings, armedTs: ports.now(), ...(pos.src ? { src: pos.src } : {}) };
    ports.writeAnchorWatch(w);
  };

  let body: ReactNode;
  if (watch) {
    body = (
      <>
        <dl className="watch-rows">
          <dt>Distance from anchor</dt>
          <dd className={dragging ? 'bad' : undefined}>{reading?.distanceM != null ? ports.formatDistance(reading.distanceM) : '—'}</dd>
          <dt>Alarm ring</dt>
          <dd>{ports.formatDistance(watch.radiusM)}</dd>
          {watch.warnRadiusM !== undefined && (
            <>
              <dt>Warning ring</dt>
              <dd className={beyondWarn ? 'warn' : undefined}>{ports.formatDistance(watch.warnRadiusM)}</dd>
            </>
          )}
          <dt>Watching via</dt>
          <dd>
            {ports.sourceLabel(watch.src)} · armed {ports.formatTimeAgo(watch.armedTs, now)}
          </dd>
          <dt>Last fix</dt>
          <dd className={lost ? 'warn' : undefined}>{pos ? ports.formatTimeAgo(pos.ts, now) : '—'}</dd>
        </dl>
        {lost && <p className="watch-warning">⚠️ No recent fix — the alarm can't see the vessel move. Check the GPS source.</p>}
        <LockedAlarmNotice />
        <p className="watch-note">{AWAY_FOOTER}</p>
        <div className="watch-actions">
          <button type="button" className="btn-primary" onClick={() => ports.navigate('anchor')}>
            ⚓ Open Anchor Watch
          </button>
          <button type="button" className="btn-secondary" onClick={() => ports.disarmAnchorWatch()}>
            Disarm
          </button>
        </div>
      </>
    );
  } else if (!hasSource) {
    body = <PhoneGpsPrompt holder="anchor" what="for the anchor alarm" />;
  } else if (live && pos) {
    body = (
      <>
        <p className="watch-text">
          Drop the anchor point at the current position and set the swing radius — scope out, plus slack. You'll get an alarm on this device if the vessel drifts
          outside it.
        </p>
        <div className="watch-fields">
          <label>
            Alarm ring (m)
            <input type="number" min={MIN_RING_M} max={MAX_RING_M} value={alarmText} onChange={(e) => setAlarmText(e.target.value)} />
          </label>
          <label>
            Warning ring (m)
            <input type="number" min={MIN_RING_M} placeholder="off" value={warnText} onChange={(e) => setWarnText(e.target.value)} />
          </label>
          <span className="watch-note">{ports.formatDistance(rings.radiusM)}</span>
        </div>
        <div className="watch-actions">
          <button type="button" className="btn-primary" onClick={arm}>
            ⚓ Arm anchor alarm
          </button>
          <button type="button" className="btn-secondary" onClick={() => ports.navigate('anchor')}>
            Open Anchor Watch
          </button>
        </div>
        <p className="watch-note">
          The warning ring (optional, inside the alarm ring) gives a heads-up beep before the alarm sounds. Both rings show on the map above while armed.
        </p>
        <ArmNotificationsNote />
        {heldHere && <PhoneGpsOnNote holder="anchor" />}
      </>
    );
  } else {
    body = (
      <>
        {failure !== null && <p className="watch-warning">{failure}</p>}
        <p className="watch-text">
          {failure === null ? 'Waiting for a live GPS fix. ' : ''}The alarm arms from a reporting GPS source — a manual pin can't move, so it can't be watched.
        </p>
        {heldHere && <PhoneGpsOnNote holder="anchor" />}
      </>
    );
  }

  return (
    <div className="glass-card">
      <div className="watch-card-head">
        <span>⚓ Anchor alarm</span>
        {pill && <span className={`watch-pill${pill.cls}`}>{pill.text}</span>}
      </div>
      {body}
    </div>
  );
}

export function AwayModeCard({ ports }: { ports: WatchPorts }) {
  useWatchClock(ports, ANCHOR_CARD_REDRAW_MS, ['settings_updated']);
  const posture = ports.currentPosture();
  const [result, setResult] = useState<string | null>(null);
  const info = ports.postures.find((p) => p.id === posture);
  const pillClass = posture === 'aboard' ? 'good' : 'warn';
  const choose = async (p: Posture) => {
    if (p === posture) return;
    setResult(await ports.applyPosture(p));
  };
  return (
    <div className="glass-card">
      <div className="watch-card-head">
        <span>{info?.icon}</span>
        <span>Away Mode</span>
        <span className={`watch-pill ${pillClass}`}>{info?.label ?? posture}</span>
      </div>
      <p className="watch-text">{ports.armedSummary(posture)}</p>
      <div className="watch-postures" role="radiogroup" aria-label="Away Mode">
        {ports.postures.map((p) => (
          <button key={p.id} type="button" role="radio" aria-checked={p.id === posture} className="btn-secondary" onClick={() => void choose(p.id)}>
            {p.icon} {p.label}
          </button>
        ))}
      </div>
      {result && (
        <p className="watch-text" role="status">
          {result}
        </p>
      )}
      <p className="watch-note">Position source: {ports.sourceLabel(ports.readPosition()?.src)}</p>
    </div>
  );
}

export function PresenceSection({ ports }: { ports: WatchPorts }) {
  return (
    <div className="watch-section">
      <AwayModeCard ports={ports} />
    </div>
  );
}

export function LocationSection({ ports, voyageCard }: { ports: WatchPorts; voyageCard?: ReactNode }) {
  const { GpsHealthCard } = ports;
  return (
    <div className="watch-section">
      <GpsHealthCard />
      <AnchorAlarmCard ports={ports} />
      {voyageCard}
    </div>
  );
}
