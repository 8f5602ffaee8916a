// What each valve's watch last read, for the screens that sum the valve up beside the
// other devices (the dashboard's tile): they read the watch's state instead of polling the
// gateway a second time. In memory only; a watch clears its entry when it stops.

import { useSyncExternalStore } from 'react';

import type { Faults } from './valveReadings';

export interface ValveLiveState {
  /** Watering as the card shows it; null before the first report. */
  isWatering: boolean | null;
  /** Litres per minute; null when unknown. */
  speed: number | null;
  faults: Faults;
  battery: number | null;
  signal: number | null;
  /** When the card's last report was taken (ms), 0 before any. */
  lastUpdated: number;
}

const states = new Map<string, ValveLiveState>();
const listeners = new Set<() => void>();
const announce = () => listeners.forEach((l) => l());

export function publishValveLiveState(deviceId: string, state: ValveLiveState): void {
  states.set(deviceId, state);
  announce();
}

export function clearValveLiveState(deviceId: string): void {
  if (states.delete(deviceId)) announce();
}

export const readValveLiveState = (deviceId: string): ValveLiveState | null => states.get(deviceId) ?? null;

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useValveLiveState(deviceId: string): ValveLiveState | null {
  return useSyncExternalStore(subscribe, () => readValveLiveState(deviceId), () => null);
}
