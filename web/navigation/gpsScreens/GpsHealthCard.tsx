// The GPS health card: the stored position on the map with the anchor rings while the watch
// is armed, and a warning when the routers behind the always-on sources have lost their lock.

import { useEffect, useState } from 'react';

import { onWindowEvent } from '../../core/base/windowEvents';
import { subscribeDoc } from '../../core/feed';
import { getActiveVehicleId, getDevices, isDeviceEnabled, type DeviceRecord } from '../../core/store/VehicleManager';
import { formatLatLon, POSITION_SOURCE_LABELS, readVehicleLocation, type VesselPosition } from '../../core/store/vehicleLocation';
import { formatTimeAgo } from '../../core/store/vesselTime';
import { getWebStorage } from '../../core/base/webStorage';
import { MiniMap } from '../map/MiniMap';
import type { MapRing } from '../map/mapStyle';
import { ANCHOR_WATCH_KEY } from '../position/watchState';
import { ROUTER_NO_FIX, routerLockHeadline, routerLockOf, type RouterLock } from './gpsSourceLogic';

export interface AlwaysOnSource {
  id: string;
  name: string;
  routerId: string;
}

/** The enabled GPS sources whose router is an enabled device of the vessel. */
export function alwaysOnSources(devices: readonly DeviceRecord[]): AlwaysOnSource[] {
  const routers = new Set(devices.filter((d) => d.type === 'network_device' && isDeviceEnabled(d)).map((d) => d.id));
  return devices
    .filter((d) => d.type === 'gps_source' && isDeviceEnabled(d) && typeof d.gpsRouterId === 'string' && routers.has(d.gpsRouterId))
    .map((d) => ({ id: d.id, name: d.name, routerId: d.gpsRouterId as string }));
}

/** The armed anchor watch's rings, as stored. */
export function anchorRings(raw: string | null): MapRing[] {
  try {
    const w = JSON.parse(raw ?? '') as Record<string, unknown>;
    if (typeof w.lat !== 'number' || typeof w.lon !== 'number' || typeof w.radiusM !== 'number' || w.radiusM <= 0) return [];
    const rings: MapRing[] = [{ lat: w.lat, lon: w.lon, radiusM: w.radiusM, color: '#b3271b' }];
    if (typeof w.warnRadiusM === 'number' && w.warnRadiusM > 0) rings.push({ lat: w.lat, lon: w.lon, radiusM: w.warnRadiusM, color: '#f59e0b' });
    return rings;
  } catch {
    return [];
  }
}

interface Snapshot {
  position: VesselPosition | null;
  rings: MapRing[];
  sources: AlwaysOnSource[];
}

const readSnapshot = (): Snapshot => ({
  position: readVehicleLocation(),
  rings: anchorRings(getWebStorage().getItem(ANCHOR_WATCH_KEY)),
  sources: alwaysOnSources(getDevices()),
});

export function GpsHealthCard() {
  const [snap, setSnap] = useState<Snapshot>(readSnapshot);
  const [zoom, setZoom] = useState(13);
  const [locks, setLocks] = useState<Record<string, RouterLock>>({});
  useEffect(() => onWindowEvent('settings_updated', () => setSnap(readSnapshot())), []);

  const routerIds = [...new Set(snap.sources.map((s) => s.routerId))].sort().join(',');
  useEffect(() => {
    if (!routerIds) return;
    const vid = getActiveVehicleId();
    const offs = routerIds.split(',').map((rid) =>
      subscribeDoc(`vehicles/${vid}/sensorState/${rid}`, (doc) => setLocks((l) => ({ ...l, [rid]: routerLockOf(doc.data()).lock }))),
    );
    return () => offs.forEach((off) => off());
  }, [routerIds]);

  const pos = snap.position;
  const withLocks = snap.sources.map((s) => ({ ...s, lock: locks[s.routerId] ?? ('unknown' as RouterLock) }));
  const headline = routerLockHeadline(withLocks.map((s) => s.lock));
  const now = Date.now();
  return (
    <div className="glass-card">
      <div className="watch-card-head">
        <span>📍 Location</span>
        {pos && (
          <span className="watch-note">
            {POSITION_SOURCE_LABELS[pos.src] ?? 'GPS'} · {formatTimeAgo(pos.ts, now)}
          </span>
        )}
      </div>
      {pos ? (
        <>
          <MiniMap lat={pos.lat} lon={pos.lon} zoom={zoom} onZoom={setZoom} rings={snap.rings} />
          <span className="watch-pill">📍 {formatLatLon(pos.lat, pos.lon)}</span>
        </>
      ) : (
        <p className="watch-note">No position yet. Add a GPS source in Settings › Devices.</p>
      )}
      {headline && <p className="watch-warning">{headline}</p>}
      {withLocks
        .filter((s) => s.lock === 'no-fix')
        .map((s) => (
          <p key={s.id} className="watch-note">
            {s.name}: {ROUTER_NO_FIX}
          </p>
        ))}
    </div>
  );
}
