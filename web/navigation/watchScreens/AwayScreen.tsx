// The Away screen: the away zone on the map, what the vessel-moved alarm sees, and the one
// button that switches between Aboard and Away, with what that button will do spelled out
// beforehand.

import { useEffect, useRef, useState } from 'react';

import { MiniMap } from '../map/MiniMap';
import type { MapRing } from '../map/mapStyle';
import { useWatchClock } from './useWatchClock';
import { useFitWithVessel, useWatchBars } from './watchLayout';
import type { Posture, WatchPorts } from './watchPorts';

export const AWAY_FOOTER = 'Watching on this device while the app is open; nothing watches from the cloud.';

export interface AwayPreviewInput {
  posture: Posture;
  aboardSummary: string;
  awaySummary: string;
  /** The zone's radius text when the zone is armed. */
  zoneRadius: string | null;
  /** The anchor watch's ring text when it is armed. */
  anchorRing: string | null;
  aboardArmsMoved: boolean;
  awayArmsMoved: boolean;
  awayArmsDrag: boolean;
  canArmZoneHere: boolean;
  /** The circle a new zone would have, as text. */
  nextZoneRadius: string;
}

/** What the Away screen's button will do, sentence by sentence. */
export function awayButtonPreview(p: AwayPreviewInput): string[] {
  if (p.posture === 'away') {
    const out = [`Sets the vessel to Aboard. ${p.aboardSummary}`];
    if (p.zoneRadius !== null && !p.aboardArmsMoved) out.push(`Turns the vessel moved alarm off (${p.zoneRadius}).`);
    return out;
  }
  const out = [`Sets the vessel to Away. ${p.awaySummary}`];
  if (p.awayArmsMoved) {
    if (p.zoneRadius !== null) out.push(`Leaves the vessel moved alarm exactly as it is — already armed (${p.zoneRadius}).`);
    else if (p.canArmZoneHere)
      out.push(
        `Watches for the vessel moving — a ${p.nextZoneRadius} circle around where it is now (the green ring). Leave that circle and this device alarms, which is what catches a boat being taken off a dock.`,
      );
    else out.push('Will NOT watch for the vessel moving: that needs a position and a GPS source.');
  }
  if (p.anchorRing !== null && !p.awayArmsDrag) out.push(`Turns the anchor drag alarm off (${p.anchorRing}).`);
  return out;
}

export interface AwayScreenProps {
  ports: WatchPorts;
  onExit(): void;
}

export function AwayScreen({ ports, onExit }: AwayScreenProps) {
  const now = useWatchClock(ports, 1000, ['settings_updated', 'watch_alarm_changed']);
  const pos = ports.readPosition();
  const zone = ports.readZone();
  const anchor = ports.readAnchorWatch();
  const posture = ports.currentPosture();
  const hasSource = ports.hasPositionSource();
  const [result, setResult] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const portsRef = useRef(ports);
  portsRef.current = ports;
  useEffect(
    () => () => {
      if (!portsRef.current.readZone()) portsRef.current.removePhoneGpsHolder('zone');
    },
    [],
  );

  const info = (id: Posture) => ports.postures.find((p) => p.id === id) ?? { id, icon: '', label: id };
  const reading = zone ? ports.zoneStep(zone, pos) : null;
  const moved = zone !== null && reading?.rawDistanceM != null && reading.rawDistanceM > zone.radiusM;
  const lost = ports.zoneFeedLost(pos, now);
  const awayArmsMoved = ports.postureArms('away', 'moved');

  const rings: MapRing[] = [];
  if (zone) rings.push({ lat: zone.lat, lon: zone.lon, radiusM: zone.radiusM, color: '#ef4444' });
  else if (pos && hasSource && awayArmsMoved) rings.push({ lat: pos.lat, lon: pos.lon, radiusM: ports.lastZoneRadius(), color: '#22c55e' });
  const center = pos ?? zone;
  const { topRef, panelRef, mapStyle } = useWatchBars();
  const fitTo = useFitWithVessel(zone ? ports.boundsAround(zone.lat, zone.lon, zone.radiusM) : null, pos, zone ? Math.max(25, zone.radiusM / 2) : 0);

  const preview = awayButtonPreview({
    posture,
    aboardSummary: ports.armedSummary('aboard'),
    awaySummary: ports.armedSummary('away'),
    zoneRadius: zone ? ports.formatDistance(zone.radiusM) : null,
    anchorRing: anchor ? ports.formatDistance(anchor.radiusM) : null,
    aboardArmsMoved: ports.postureArms('aboard', 'moved'),
    awayArmsMoved,
    awayArmsDrag: ports.postureArms('away', 'drag'),
    canArmZoneHere: ports.canArmZoneHere(),
    nextZoneRadius: ports.formatDistance(ports.lastZoneRadius()),
  });
  const target: Posture = posture === 'away' ? 'aboard' : 'away';
  const apply = async () => {
    setBusy(true);
    try {
      setResult(await ports.applyPosture(target));
    } finally {
      setBusy(false);
    }
  };
  const chipClass = posture === 'aboard' ? 'good' : posture === 'away' ? 'away' : 'anchor';
  const { PhoneGpsPrompt, PhoneGpsOnNote } = ports;

  return (
    <div className="watch-screen">
      <div className="watch-map" style={mapStyle}>
        {center ? (
          <MiniMap
            lat={center.lat}
            lon={center.lon}
            zoom={15}
            fill
            showVessel={pos !== null}
            fitTo={fitTo}
            fitPadding={{ top: 16, left: 24, right: 24, bottom: 16 }}
            rings={rings}
            markers={zone ? [{ id: 'zone', lat: zone.lat, lon: zone.lon, label: 'Where it was left', color: '#ef4444', glyph: '🛡️' }] : []}
          />
        ) : null}
      </div>
      <div className="watch-topbar" ref={topRef}>
        <button type="button" className="watch-exit" aria-label="Exit Away Mode" onClick={onExit}>
          ✕
        </button>
        <span className="watch-title">👋 Away</span>
        <span className={`watch-chip ${chipClass}`}>{info(posture).label}</span>
      </div>
      <div className="watch-panel" ref={panelRef}>
        <dl className="watch-stats">
          <dt>Vessel moved</dt>
          <dd className={moved ? 'bad' : undefined}>{zone ? (moved ? 'Moved' : 'Armed') : 'Off'}</dd>
          <dt>Radius</dt>
          <dd>{zone ? ports.formatDistance(zone.radiusM) : '—'}</dd>
          <dt>From where it was left</dt>
          <dd>{reading?.distanceM != null ? ports.formatDistance(reading.distanceM) : '—'}</dd>
          <dt>Position set from</dt>
          <dd>{zone ? ports.sourceLabel(zone.src) : '—'}</dd>
          <dt>Armed for</dt>
          <dd>{zone ? ports.formatArmedFor(now - zone.armedTs) : '—'}</dd>
          <dt>Anchor watch</dt>
          <dd>{anchor ? `Armed · ${ports.formatDistance(anchor.radiusM)}` : 'Off'}</dd>
          <dt>Position</dt>
          <dd>{pos ? ports.sourceLabel(pos.src) : 'none'}</dd>
          <dt>Last fix</dt>
          <dd className={lost ? 'warn' : undefined}>{pos ? ports.formatTimeAgo(pos.ts, now) : 'none yet'}</dd>
        </dl>
        {moved && <p className="watch-warning">🛡️ The vessel has moved from where it was left.</p>}
        {zone && lost && <p className="watch-warning">⚠️ No recent fix — Away Mode can't see the vessel move. Check the GPS source.</p>}
        <p className="watch-text">{ports.armedSummary(posture)}</p>
        <div className="watch-preview">
          {preview.map((line) => (
            <p key={line} className="watch-note">
              {line}
            </p>
          ))}
        </div>
        {!hasSource && awayArmsMoved && <PhoneGpsPrompt holder="zone" what="for Away Mode" dark />}
        <button type="button" className="btn-primary" disabled={busy} onClick={() => void apply()}>
          {posture === 'away' ? `🚤 ${info('aboard').label}` : `👋 ${info('away').label}`}
        </button>
        {result && (
          <p className="watch-text" role="status">
            {result}
          </p>
        )}
        {ports.isPhoneGpsHeldBy('zone') && <PhoneGpsOnNote holder="zone" dark />}
        <p className="watch-note">{AWAY_FOOTER}</p>
      </div>
    </div>
  );
}
