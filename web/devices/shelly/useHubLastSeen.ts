// When the vessel's hub last reported, as the cloud saw it: the heartbeat time of the
// first enabled hub record (ids sorted, so every screen picks the same one), re-chosen
// when the settings change.

import { useEffect, useState } from 'react';

import { getDevices, type DeviceRecord } from '../../core/store/VehicleManager';
import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { isHubRecord, useHubHeartbeat } from '../../hub/index';

const isEnabledHub = (d: DeviceRecord): boolean => d.type === 'network_device' && d.enabled !== false && isHubRecord(d);

/** The id of the hub record whose heartbeat counts, or null. */
export function hubRecordIdOf(devices: readonly DeviceRecord[]): string | null {
  const ids = devices.filter(isEnabledHub).map((d) => d.id).sort();
  return ids[0] ?? null;
}

/** A heartbeat time in ms, or null. */
export function heartbeatAtOf(doc: Record<string, unknown> | null): number | null {
  const at = doc?.at;
  return typeof at === 'number' && Number.isFinite(at) && at > 0 ? at : null;
}

export function useHubLastSeen(): number | null {
  const [hubId, setHubId] = useState(() => hubRecordIdOf(getDevices()));
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setHubId(hubRecordIdOf(getDevices()))), []);
  return heartbeatAtOf(useHubHeartbeat(hubId));
}
