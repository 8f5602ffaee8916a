// The position pipeline's hooks that the root frame mounts once: this device's own GPS
// sources, and the position selected from the sources that report through the cloud.

import { useEffect } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { getActiveVehicleId, getDevices } from '../../core/store/VehicleManager';
import { LivePositionSelector } from './livePosition';
import { GpsSourceListener } from './sourceListener';

/** True while the phone's background reporter reports a source (it then owns the reports). */
let backgroundReporting: (sourceId: string) => boolean = () => false;

/** The background watch tells the listener which source it reports natively. */
export function setBackgroundReportingCheck(check: (sourceId: string) => boolean): () => void {
  const before = backgroundReporting;
  backgroundReporting = check;
  return () => {
    backgroundReporting = before;
  };
}

export function useGpsSourceListener(): void {
  useEffect(() => {
    const listener = new GpsSourceListener({ devices: getDevices, reportedInBackground: (id) => backgroundReporting(id) });
    listener.refresh();
    const off = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => listener.refresh());
    return () => {
      off();
      listener.stop();
    };
  }, []);
}

export function useLivePosition(): void {
  useEffect(() => {
    const selector = new LivePositionSelector({ vid: getActiveVehicleId, devices: getDevices });
    selector.refresh();
    const off = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => selector.refresh());
    return () => {
      off();
      selector.stop();
    };
  }, []);
}
