// The vessel's configuration history: the cloud writes one entry per applied change
// (`vehicles/<vid>/configHistory/<id>`), the page lists the latest 50 live, describes an
// entry in one line, and restores an entry by writing back its "before" values.

import { configKeyLabel, type ConfigCallContext } from './configSyncBase';
import { updateVehicleConfig, type ConfigUpdate } from './configSyncTxn';
import { subscribeQuery } from '../feed/listeners';
import { isVehicleKey } from '../store/vehicleKeys';
import { isPlainObject } from '../base/guards';

export const CONFIG_HISTORY_LIMIT = 50;
const LOCATION_KEY = 'lt_vehicle_location';
const DEVICES_KEY = 'lt_devices';

export interface ConfigHistoryDevice {
  id: string;
  name?: string;
}

export interface ConfigHistoryEntry {
  /** The history document's id. */
  id: string;
  rev?: number;
  at?: unknown;
  uid?: string;
  appVersion?: string;
  changed?: Record<string, { before?: unknown; after?: unknown }>;
  devicesAdded?: ConfigHistoryDevice[];
  devicesRemoved?: ConfigHistoryDevice[];
  [field: string]: unknown;
}

export interface ConfigHistoryError {
  message: string;
  code: string;
}

export const configHistoryCollection = (vid: string) => `vehicles/${vid}/configHistory`;

/** Lists the vessel's latest history entries, newest revision first; answers the stop function. */
export function subscribeConfigHistory(
  vid: string,
  onList: (entries: ConfigHistoryEntry[]) => void,
  onError?: (error: ConfigHistoryError) => void,
): () => void {
  return subscribeQuery(
    { collection: configHistoryCollection(vid), orderBy: { field: 'rev', dir: 'desc' }, limit: CONFIG_HISTORY_LIMIT },
    (snap) => onList(snap.docs.map((d) => ({ ...(d.data() ?? {}), id: d.id }) as ConfigHistoryEntry)),
    (error) => onError?.({ message: error.message, code: error.code }),
  );
}

/** Writes back the values an entry replaced (position records are never restored). */
export function restoreConfigHistory(
  vid: string,
  entry: ConfigHistoryEntry,
  ctx: ConfigCallContext,
): Promise<ConfigUpdate | null> {
  const patch: Record<string, string> = {};
  const changed = isPlainObject(entry.changed) ? entry.changed : {};
  for (const [key, change] of Object.entries(changed)) {
    if (key === LOCATION_KEY || !isVehicleKey(key) || !isPlainObject(change)) continue;
    if (typeof change.before === 'string') patch[key] = change.before;
  }
  return updateVehicleConfig(vid, patch, ctx);
}

function deviceNames(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  const out: string[] = [];
  for (const d of list) {
    if (!isPlainObject(d)) continue;
    const name = typeof d.name === 'string' && d.name.trim() !== '' ? d.name : typeof d.id === 'string' ? d.id : '';
    if (name) out.push(name);
  }
  return out;
}

/** "Added: Bilge sensor, Bow camera · Removed: Old valve · vessel name · unit". */
export function summarizeConfigHistory(entry: ConfigHistoryEntry): string {
  const added = deviceNames(entry.devicesAdded);
  const removed = deviceNames(entry.devicesRemoved);
  const parts: string[] = [];
  if (added.length > 0) parts.push('Added: ' + added.join(', '));
  if (removed.length > 0) parts.push('Removed: ' + removed.join(', '));
  const keys = Object.keys(isPlainObject(entry.changed) ? entry.changed : {}).filter(
    (key) => key !== LOCATION_KEY && (key !== DEVICES_KEY || (added.length === 0 && removed.length === 0)),
  );
  parts.push(...keys.map(configKeyLabel));
  return parts.join(' · ');
}
