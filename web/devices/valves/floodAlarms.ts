// The floods that must show whatever view is open, for the flood overlay the frame draws over
// every screen, the dashboard's status chip and the Alerts screen. The page's flood watch
// holds the episodes; each valve's watch publishes here what its flood stop achieved while
// its vessel's flood is open, and takes its entry back when the flood ends or the watch
// stops. A vessel with no valve still shows its flood, under its flood sensor. In memory only.

import { useMemo, useSyncExternalStore } from 'react';

import { useFloodWatchState } from '../../core/alarm/index';
import { getActiveVehicleId, getDevices, type DeviceRecord } from '../../core/store/VehicleManager';
import { watchLogId } from '../../core/views/index';

export interface ValveFloodAlarm {
  deviceId: string;
  valveName: string;
  /** The vessel's flood is open: the valve stays shut until the crew acknowledges it. */
  flooded: boolean;
  /** What the overlay says about the valve's stop. */
  stopText: string;
}

/** The overlay's sentence for a flood with no valve to close. */
export const FLOOD_TEXT_NO_VALVE = 'A high water level was detected by the local flood sensor.';

const alarms = new Map<string, ValveFloodAlarm>();
const listeners = new Set<() => void>();
let snapshot: readonly ValveFloodAlarm[] = [];
const announce = () => {
  snapshot = [...alarms.values()];
  listeners.forEach((l) => l());
};

/** A watch's entry, or null to take it back. */
export function publishValveFloodAlarm(deviceId: string, alarm: ValveFloodAlarm | null): void {
  if (alarm) alarms.set(deviceId, alarm);
  else if (!alarms.delete(deviceId)) return;
  announce();
}

export const valveFloodAlarms = (): readonly ValveFloodAlarm[] => snapshot;

/** The device ids whose flood state is set. */
export const floodedDeviceIds = (list: readonly ValveFloodAlarm[]): string[] => list.filter((a) => a.flooded).map((a) => a.deviceId);

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const empty: readonly ValveFloodAlarm[] = [];

const isFloodSensor = (d: DeviceRecord) => d.type === 'shelly_sensor' && d.enabled !== false && d.role === 'Flood Sensor';

/** The entry of a vessel's flood that no valve shows: under its first flood sensor, else the vessel. */
export function vesselFloodEntry(vid: string, devices: readonly DeviceRecord[]): ValveFloodAlarm {
  const sensor = devices.find(isFloodSensor);
  const name = sensor && typeof sensor.name === 'string' && sensor.name.trim() !== '' ? sensor.name : 'Flood Sensor';
  return { deviceId: sensor ? sensor.id : watchLogId(vid), valveName: name, flooded: true, stopText: FLOOD_TEXT_NO_VALVE };
}

/** The open floods: the valves' entries, or the vessel's own while it has a flood and no valve shows it. */
export function useValveFloodAlarms(): readonly ValveFloodAlarm[] {
  const valves = useSyncExternalStore(subscribe, valveFloodAlarms, () => empty);
  const { episodes } = useFloodWatchState();
  const vid = getActiveVehicleId();
  const open = episodes.some((e) => e.vid === vid);
  return useMemo(() => {
    if (!open || valves.some((v) => v.flooded)) return valves;
    return [...valves, vesselFloodEntry(vid, getDevices())];
  }, [valves, open, vid]);
}
