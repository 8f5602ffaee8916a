// The hub's live document (vehicles/<vid>/sensorState/<hubId>) with its time raised to the
// cloud's last heartbeat when that is later, for the screens that show whether the hub is
// still reporting.

import { useEffect, useState } from 'react';

import { getActiveVehicleId } from '../core/store/VehicleManager';
import { subscribeDoc } from '../core/feed/index';
import { WINDOW_EVENTS, onWindowEvent } from '../core/base/windowEvents';
import { hubOnlinePoll, mergeCloudHeartbeat, type CloudHeartbeat } from './hubHeartbeat';

export function useHubHeartbeat(hubId: string | null | undefined): Record<string, unknown> | null {
  const [vid, setVid] = useState(getActiveVehicleId);
  const [doc, setDoc] = useState<Record<string, unknown> | null>(null);
  const [beat, setBeat] = useState<CloudHeartbeat | null>(() => hubOnlinePoll().current());

  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setVid(getActiveVehicleId())), []);

  useEffect(() => hubOnlinePoll().subscribe(setBeat), []);

  useEffect(() => {
    setDoc(null);
    if (!vid || !hubId) return undefined;
    return subscribeDoc(`vehicles/${vid}/sensorState/${hubId}`, (snap) => {
      const data = snap.exists() ? snap.data() : null;
      setDoc(data && typeof data === 'object' ? (data as Record<string, unknown>) : null);
    });
  }, [vid, hubId]);

  const heardAt = beat && beat.vid === vid ? beat.at : null;
  return mergeCloudHeartbeat(doc, heardAt);
}

/**
 * Whether this page reached the cloud at the heartbeat poll's last attempt for the active
 * vessel: false while the cloud is out of reach, null before the first attempt.
 */
export function useCloudReached(): boolean | null {
  const [vid, setVid] = useState(getActiveVehicleId);
  const [reached, setReached] = useState<boolean | null>(() => hubOnlinePoll().reached(getActiveVehicleId()));
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setVid(getActiveVehicleId())), []);
  useEffect(() => {
    setReached(hubOnlinePoll().reached(vid));
    return hubOnlinePoll().subscribe(() => setReached(hubOnlinePoll().reached(vid)));
  }, [vid]);
  return reached;
}
