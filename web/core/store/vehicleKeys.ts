// The vessel configuration: a flat map of text keys to text values. For the active vessel
// each key is its own web-storage entry (the "flat keys"); every vessel's copy lives in
// `lt_vehicles`; the cloud holds one document per vessel.

export { DEFAULT_WORKER_URL, LOCAL_ONLY_KEYS, RETIRED_SYNC_CLOUD_KEY } from '../base/constants';
import { LOCAL_ONLY_KEYS, RETIRED_SYNC_CLOUD_KEY } from '../base/constants';
import { removeKey } from '../base/webStorage';

/** Every vessel key with its default, in the order the keys are listed and synced. */
export const VEHICLE_DEFAULT_CONFIG: Readonly<Record<string, string>> = Object.freeze({
  lt_gateway_ip: '',
  lt_gateway_id: '',
  lt_unit: 'imperial',
  lt_temp_unit: '',
  lt_tz: '',
  lt_batt_type: 'flooded',
  lt_batt_system_v: '12',
  lt_batt_low_v: '12.2',
  lt_batt_crit_v: '11.8',
  lt_batt_normal_v: '12.6',
  lt_batt_charge_v: '13.6',
  lt_batt_over_v: '15.0',
  lt_shore_crit_low_v: '104',
  lt_shore_low_v: '114',
  lt_shore_normal_v: '120',
  lt_shore_high_v: '126',
  lt_shore_crit_high_v: '132',
  lt_vessel_name: 'New Vehicle',
  lt_vehicle_type: '',
  sh_notify_endpoints: '',
  sh_offline_hub_mins: '',
  sh_offline_device_mins: '',
  sh_outage_min_mins: '',
  sh_alerts_snoozed_until: '',
  sh_api_tokens: '',
  lt_vehicle_location: '',
  lt_anchor_watch: '',
  lt_security_zone: '',
  lt_presence_mode: '',
  lt_mode_alarms: '',
  lt_trip_route: '',
  lt_trip_library: '',
  lt_planner_settings: '',
  lt_devices: '[]',
});

export const VEHICLE_KEYS: readonly string[] = Object.freeze(Object.keys(VEHICLE_DEFAULT_CONFIG));

export type VehicleConfig = Record<string, string>;

/** Pushed to the cloud only by members holding `change_settings`. */
export const RESTRICTED_VEHICLE_KEYS: readonly string[] = Object.freeze([
  'sh_notify_endpoints',
  'sh_api_tokens',
  'lt_anchor_watch',
  'lt_security_zone',
  'lt_devices',
  'lt_mode_alarms',
]);

/** Pushed only by members holding `change_hub_settings`. */
export const COOWNER_VEHICLE_KEYS: readonly string[] = Object.freeze(['lt_mode_alarms']);

/** Keys that may be kept per device instead of per vessel. */
export const NOTIFICATION_KEYS: readonly string[] = Object.freeze([
  'sh_notify_endpoints',
  'sh_offline_hub_mins',
  'sh_offline_device_mins',
]);

const restrictedSet = new Set(RESTRICTED_VEHICLE_KEYS);
const vehicleKeySet = new Set(VEHICLE_KEYS);
const localOnlySet = new Set(LOCAL_ONLY_KEYS);

export const isRestrictedVehicleKey = (key: string): boolean => restrictedSet.has(key);
export const isCoownerVehicleKey = (key: string): boolean => COOWNER_VEHICLE_KEYS.includes(key);
export const isVehicleKey = (key: string): boolean => vehicleKeySet.has(key);
export const isLocalOnlyKey = (key: string): boolean => localOnlySet.has(key);

/** The default of a vessel key ("" for a key that is not one). */
export const defaultFor = (key: string): string => VEHICLE_DEFAULT_CONFIG[key] ?? '';

/** A stored value, or the key's default when it is absent or empty. */
export function valueOrDefault(key: string, value: unknown): string {
  return typeof value === 'string' && value !== '' ? value : defaultFor(key);
}

/** Removes the retired cloud-sync switch (start-up). */
export function retireSyncCloudFlag(): void {
  removeKey(RETIRED_SYNC_CLOUD_KEY);
}

// ---- Threshold migration -----------------------------------------------------------------

export const THRESHOLDS_MIGRATED_KEY = 'lt_thresholds_migrated_v2';

/** Old default → new default; a value is replaced only while it still equals the old one. */
export const THRESHOLD_MIGRATIONS: Readonly<Record<string, { old: string; new: string }>> = Object.freeze({
  lt_batt_low_v: { old: '11.9', new: '12.2' },
  lt_batt_crit_v: { old: '11.5', new: '11.8' },
  lt_batt_charge_v: { old: '13.2', new: '13.6' },
  lt_batt_over_v: { old: '15.5', new: '15.0' },
  lt_shore_crit_low_v: { old: '95', new: '104' },
  lt_shore_low_v: { old: '100', new: '114' },
  lt_shore_high_v: { old: '128', new: '126' },
  lt_shore_crit_high_v: { old: '135', new: '132' },
});

/**
 * Migrates one config in place; answers whether any value changed. Only exact matches of
 * an old default move: a user who typed 12.0 keeps 12.0.
 */
export function migrateThresholdConfig(config: Record<string, unknown>): boolean {
  let changed = false;
  for (const [key, m] of Object.entries(THRESHOLD_MIGRATIONS)) {
    if (config[key] === m.old) {
      config[key] = m.new;
      changed = true;
    }
  }
  return changed;
}
