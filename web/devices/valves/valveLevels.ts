// How the dashboard sums up a LinkTap valve next to the Shelly sensors: the short labels of
// its active faults with the gateway's own alarm text, and one level on the same scale as
// the sensor readings. Pure.

import type { ReadingLevel } from '../shelly/shellyReadings';
import { FAULT_FLAGS, FAULT_LABELS, type FaultFlag } from './valveReadings';

/** What the dashboard knows of a valve; a flag that is not true counts as clear. */
export interface ValveDisplayState {
  faults?: Partial<Record<FaultFlag, boolean | null | undefined>> | null;
  /** The gateway's alarm text ("noError" when it has none). */
  alarm?: string | null;
  /** Watering, idle, or unknown (null or absent). */
  isWatering?: boolean | null;
}

/** The active faults' labels, then the alarm text, joined by ", "; null when there is none. */
export function valveAlarmText(state: ValveDisplayState | null | undefined): string | null {
  if (!state) return null;
  const parts = FAULT_FLAGS.filter((flag) => state.faults?.[flag] === true).map((flag) => FAULT_LABELS[flag]);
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
