// How the dashboard sums up a LinkTap valve next to the Shelly sensors: the short labels of
// its active faults with the gateway's own alarm text, and one level on the same scale as
// the sensor readings. Pure.

import type { ReadingLevel } from './shellyReadings';

export type ValveFault = 'broken' | 'leak' | 'clog' | 'cutoff';

/** Fault flags in the order they are shown, with their short labels. */
export const VALVE_FAULT_LABELS: readonly (readonly [ValveFault, string])[] = Object.freeze([
  ['broken', 'Broken'],
  ['leak', 'Leak'],
  ['clog', 'Clog'],
  ['cutoff', 'Cutoff'],
] as const);

/** What the dashboard knows of a valve; a flag that is not true counts as clear. */
export interface ValveDisplayState {
  faults?: Partial<Record<ValveFault, boolean | null | undefined>> | null;
  /** The gateway's alarm text ("noError" when it has none). */
  alarm?: string | null;
  /** Watering, idle, or unknown (null or absent). */
  isWatering?: boolean | null;
}

/** The active faults' labels, then the alarm text, joined by ", "; null when there is none. */
export function valveAlarmText(state: ValveDisplayState | null | undefined): string | null {
  if (!state) return null;
  const parts = VALVE_FAULT_LABELS.filter(([flag]) => state.faults?.[flag] === true).map(([, label]) => label);
  const alarm = typeof state.alarm === 'string' ? state.alarm.trim() : '';
  if (alarm && alarm !== 'noError') parts.push(alarm);
  return parts.length > 0 ? parts.join(', ') : null;
}

export function valveStatusLevel(state: ValveDisplayState | null | undefined): ReadingLevel {
  if (valveAlarmText(state) !== null) return 'crit';
  if (state?.isWatering === true) return 'warn';
  if (state?.isWatering === false) return 'ok';
  return 'none';
}
