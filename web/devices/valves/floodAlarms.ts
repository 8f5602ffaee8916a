// The floods and alarm sounds the valves' watches hold open, for what must show them
// whatever view is open: the flood overlay and the alarm banner the frame draws over every
// screen, the dashboard's status chip and the Alerts screen. A watch keeps its entry while its
// flood state is set or its latched alarm sounds, and takes it back when both end or the
// watch stops. In memory only.

import { useSyncExternalStore } from 'react';

export interface ValveFloodAlarm {
  deviceId: string;
  valveName: string;
  /** The flood state is set: the valve stays shut until the crew acknowledges it. */
  flooded: boolean;
  /** What the overlay says about the valve's stop. */
  stopText: string;
  /** The watch's latched alarm sound plays and repeats (the banner and its mute layer). */
  sounding: boolean;
  /** Clears the flood state and the sound. */
  acknowledge(): void;
  /** Clears the sound only. */
  silence(): void;
}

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

export function useValveFloodAlarms(): readonly ValveFloodAlarm[] {
  return useSyncExternalStore(subscribe, valveFloodAlarms, () => empty);
}
