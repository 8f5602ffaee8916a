// The settings object the settings screens edit: every stored preference of the vessel and
// of this device read into typed fields with their fallbacks, and written back as text.

import { LOCAL_PASSWORD_KEY } from '../base/constants';
import { deviceTimeZone } from './vesselTime';
import { readKey, writeKey } from '../base/webStorage';

/** The Shelly cloud server used until one is set (a build setting). */
export const DEFAULT_SHELLY_SERVER: string =
  (typeof import.meta.env?.VITE_QB_SHELLY_SERVER === 'string' && import.meta.env.VITE_QB_SHELLY_SERVER.trim()) ||
  'shelly-103-eu.shelly.cloud';

/** The alarm repeat choices' values; anything else stored reads as "until". */
export const ALARM_REPEAT_VALUES = ['until', 'once', '5', '15', '30', '60'] as const;
export type AlarmRepeatValue = (typeof ALARM_REPEAT_VALUES)[number];

export type TempUnitChoice = 'auto' | 'c' | 'f';

export interface VesselSettings {
  vesselNickname: string;
  shellyLocalPassword: string;
  unitSystem: string;
  tempUnit: TempUnitChoice;
  timeZone: string;
  isCloudPollingActive: boolean;
  isLocalPollingActive: boolean;
  gatewayIp: string;
  gatewayId: string;
  shellyServer: string;
  shellyAuthKey: string;
  highPowerIds: string[];
  lowPowerIds: string[];
  floodSensorIds: string[];
  notificationsEnabled: boolean;
  alarmSound: string;
  alarmVolume: number;
  alarmRepeatInterval: AlarmRepeatValue;
  battType: string;
  battSystemV: string;
  battLowVoltage: number;
  battCritVoltage: number;
  battNormalVoltage: number;
  battOverVoltage: number;
  battChargeVoltage: number;
  shoreCritLowV: number;
  shoreLowV: number;
  shoreNormalV: number;
  shoreHighV: number;
  shoreCritHighV: number;
}

type FieldKind = 'text' | 'number' | 'list';

/** Field → storage key, kind and fallback, in the order the screens list them. */
const FIELDS: { [K in keyof VesselSettings]: { key: string; kind: FieldKind; fallback?: VesselSettings[K] } } = {
  vesselNickname: { key: 'lt_vessel_name', kind: 'text', fallback: '' },
  shellyLocalPassword: { key: LOCAL_PASSWORD_KEY, kind: 'text', fallback: '' },
  unitSystem: { key: 'lt_unit', kind: 'text', fallback: 'imperial' },
  tempUnit: { key: 'lt_temp_unit', kind: 'text' },
  timeZone: { key: 'lt_tz', kind: 'text' },
  isCloudPollingActive: { key: 'lt_is_cloud_polling', kind: 'text' },
  isLocalPollingActive: { key: 'lt_is_local_polling', kind: 'text' },
  gatewayIp: { key: 'lt_gateway_ip', kind: 'text', fallback: '' },
  gatewayId: { key: 'lt_gateway_id', kind: 'text', fallback: '' },
  shellyServer: { key: 'sh_server', kind: 'text' },
  shellyAuthKey: { key: 'sh_auth_key', kind: 'text', fallback: '' },
  highPowerIds: { key: 'sh_high_power', kind: 'list' },
  lowPowerIds: { key: 'sh_low_power', kind: 'list' },
  floodSensorIds: { key: 'sh_flood', kind: 'list' },
  notificationsEnabled: { key: 'lt_notif_enabled', kind: 'text' },
  alarmSound: { key: 'lt_alarm_sound', kind: 'text', fallback: 'siren' },
  alarmVolume: { key: 'lt_alarm_vol', kind: 'number', fallback: 1.0 },
  alarmRepeatInterval: { key: 'lt_alarm_repeat', kind: 'text' },
  battType: { key: 'lt_batt_type', kind: 'text', fallback: 'flooded' },
  battSystemV: { key: 'lt_batt_system_v', kind: 'text', fallback: '12' },
  battLowVoltage: { key: 'lt_batt_low_v', kind: 'number', fallback: 12.2 },
  battCritVoltage: { key: 'lt_batt_crit_v', kind: 'number', fallback: 11.8 },
  battNormalVoltage: { key: 'lt_batt_normal_v', kind: 'number', fallback: 12.6 },
  battOverVoltage: { key: 'lt_batt_over_v', kind: 'number', fallback: 15.0 },
  battChargeVoltage: { key: 'lt_batt_charge_v', kind: 'number', fallback: 13.6 },
  shoreCritLowV: { key: 'lt_shore_crit_low_v', kind: 'number', fallback: 104 },
  shoreLowV: { key: 'lt_shore_low_v', kind: 'number', fallback: 114 },
  shoreNormalV: { key: 'lt_shore_normal_v', kind: 'number', fallback: 120 },
  shoreHighV: { key: 'lt_shore_high_v', kind: 'number', fallback: 126 },
  shoreCritHighV: { key: 'lt_shore_crit_high_v', kind: 'number', fallback: 132 },
};

export const VESSEL_SETTINGS_FIELDS = Object.keys(FIELDS) as (keyof VesselSettings)[];

const EMPTY_ID_LIST = (): string[] => ['', '', '', ''];

function readIdList(raw: string | null): string[] {
  if (raw === null) return EMPTY_ID_LIST();
  try {
    const v: unknown = JSON.parse(raw);
    return Array.isArray(v) ? v.map((x) => (typeof x === 'string' ? x : String(x ?? ''))) : EMPTY_ID_LIST();
  } catch {
    return EMPTY_ID_LIST();
  }
}

function readNumber(raw: string | null, fallback: number): number {
  if (raw === null || raw.trim() === '') return fallback;
  const n = Number(raw);
  return Number.isFinite(n) ? n : fallback;
}

/** The zone offered when none is stored: this device's, or UTC where zones cannot be listed. */
function defaultTimeZone(): string {
  const canList = typeof (Intl as { supportedValuesOf?: unknown }).supportedValuesOf === 'function';
  return (canList && deviceTimeZone()) || 'UTC';
}

export function readVesselSettings(): VesselSettings {
  const out: Record<string, unknown> = {};
  for (const field of VESSEL_SETTINGS_FIELDS) {
    const def = FIELDS[field];
    const raw = readKey(def.key);
    if (def.kind === 'list') out[field] = readIdList(raw);
    else if (def.kind === 'number') out[field] = readNumber(raw, def.fallback as number);
    else out[field] = raw === null || raw === '' ? (def.fallback ?? '') : raw;
  }
  const s = out as unknown as VesselSettings;
  const temp = readKey('lt_temp_unit');
  s.tempUnit = temp === 'c' || temp === 'f' ? temp : 'auto';
  s.timeZone = readKey('lt_tz') || defaultTimeZone();
  s.isCloudPollingActive = readKey('lt_is_cloud_polling') === 'true';
  s.isLocalPollingActive = readKey('lt_is_local_polling') === 'true';
  s.shellyServer = readKey('sh_server') || DEFAULT_SHELLY_SERVER;
  s.notificationsEnabled = readKey('lt_notif_enabled') !== 'false';
  const repeat = readKey('lt_alarm_repeat');
  s.alarmRepeatInterval = (ALARM_REPEAT_VALUES as readonly string[]).includes(repeat ?? '')
    ? (repeat as AlarmRepeatValue)
    : 'until';
  return s;
}

/**
 * Stores every field back. An automatic temperature unit is stored as "" (the key's own
 * "automatic"), so saving the screen does not make an untouched vessel look edited.
 */
export function writeVesselSettings(settings: VesselSettings): void {
  for (const field of VESSEL_SETTINGS_FIELDS) {
    const def = FIELDS[field];
    const value = settings[field];
    let text: string;
    if (field === 'tempUnit') text = value === 'c' || value === 'f' ? value : '';
    else if (def.kind === 'list') text = JSON.stringify(value);
    else text = String(value);
    writeKey(def.key, text);
  }
}

export type VesselSettingsSetters = { [K in keyof VesselSettings]?: (value: VesselSettings[K]) => void };

/** Hands each field of `settings` to the screen's setter for it (fields without one are skipped). */
export function applyVesselSettings(settings: VesselSettings, setters: VesselSettingsSetters): void {
  for (const field of VESSEL_SETTINGS_FIELDS) {
    const set = setters[field] as ((v: unknown) => void) | undefined;
    if (set) set(settings[field]);
  }
}
