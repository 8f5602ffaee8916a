// The last status read from each Shelly sensor, kept in local storage under
// `sh_last_status_` + the device's Shelly id as {at, status}, and announced with the window
// event `shelly_status` so a mounted sensor card shows it at once.

import { isPlainObject } from '../../core/base/guards';
import { readJsonKey, writeKey } from '../../core/base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../../core/base/windowEvents';

export const SHELLY_LAST_STATUS_PREFIX = 'sh_last_status_';

export interface StoredShellyStatus {
  /** When it was read, ms since the epoch. */
  at: number;
  status: Record<string, unknown>;
}

export const shellyLastStatusKey = (shellyId: string): string => SHELLY_LAST_STATUS_PREFIX + shellyId;

export function readLastShellyStatus(shellyId: string): StoredShellyStatus | null {
  const v = readJsonKey(shellyLastStatusKey(shellyId));
  if (!isPlainObject(v) || typeof v.at !== 'number' || !isPlainObject(v.status)) return null;
  return { at: v.at, status: v.status };
}

/** Stores first, then announces, as every writer of the page does. */
export function storeShellyStatus(shellyId: string, status: Record<string, unknown>, at: number): void {
  writeKey(shellyLastStatusKey(shellyId), JSON.stringify({ at, status }));
  raiseWindowEvent(WINDOW_EVENTS.shellyStatus, { deviceId: shellyId, status });
}

/** A status answer the page may use: an object that is not an error. */
export function usableShellyStatus(answer: unknown): Record<string, unknown> | null {
  return isPlainObject(answer) && answer.error === undefined ? answer : null;
}
