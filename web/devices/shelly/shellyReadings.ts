// What a Shelly sensor's values mean: the status-like object built from a report the
// device sent (to the cloud, the hub or this computer), the reading and its class for each
// sensor role against the vessel's thresholds, and the Wi-Fi signal grade. Pure functions:
// callers hand in the status and the storage the thresholds live in.

import { defaultFor } from '../../core/store/vehicleKeys';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { switchChannelOf } from './shellySetup';
import { isPlainObject as isRecord } from '../../core/base/guards';

/** The longest reading-history window of the sensor screens. */
export const HISTORY_48H_MS = 48 * 60 * 60 * 1000;

export type ShellyStatus = Record<string, unknown>;

/** A number from a report value (reports carry text); undefined when it does not parse. */
function num(v: unknown): number | undefined {
  if (typeof v === 'number') return Number.isFinite(v) ? v : undefined;
  if (typeof v !== 'string' || v.trim() === '') return undefined;
  const n = Number(v);
  return Number.isFinite(n) ? n : undefined;
}

const present = (doc: Record<string, unknown>, key: string): boolean => doc[key] !== undefined && doc[key] !== null;

/** The status-like object a reported document stands for. */
export function shellyStatusFromReport(role: string, doc: unknown): ShellyStatus {
  const out: ShellyStatus = {};
  if (!isRecord(doc)) return out;
  if (present(doc, 'v') || present(doc, 'vraw')) {
    const v = num(doc.v);
    const vraw = num(doc.vraw);
    if (role === 'High Power Sensor') out['pm1:0'] = { voltage: v ?? vraw };
    else out['voltmeter:100'] = { id: 100, voltage: vraw, xvoltage: v };
  }
  if (present(doc, 'tC')) out['temperature:0'] = { tC: num(doc.tC) };
  if (present(doc, 'rh')) out['humidity:0'] = { rh: num(doc.rh) };
  if (present(doc, 'batt')) out['devicepower:0'] = { battery: { percent: num(doc.batt) } };
  const event = typeof doc.event === 'string' ? doc.event.toLowerCase() : '';
  if (['flood', 'alarm', 'leak'].some((w) => event.includes(w))) {
    out['flood:0'] = { alarm: !['off', 'clear', 'inactive', 'dry'].some((w) => event.includes(w)) };
  }
  let output: boolean | undefined;
  if (present(doc, 'out')) output = String(doc.out) === '1' || String(doc.out) === 'true';
  else if (event === 'switch.on') output = true;
  else if (event === 'switch.off') output = false;
  if (output !== undefined) out['switch:0'] = { output, apower: num(doc.w) };
  return out;
}

// ---- Reading classes ------------------------------------------------------------------------

export type ReadingLevel = 'crit' | 'warn' | 'ok' | 'none';

export const BADGE_COLOURS = Object.freeze({
  crit: '#b3271b',
  warn: '#8a5300',
  ok: '#0b7a4c',
  dry: '#2c6e8f',
  off: '#59716c',
});

export interface SensorBadge {
  t: string;
  c: string;
}

export interface SensorReading {
  primary: string;
  unit: string;
  secondary: string;
  badge: SensorBadge | null;
  value: number | boolean | null;
  level: ReadingLevel;
}

export interface SettingsReader {
  getItem(key: string): string | null;
}

const THRESHOLD_DEFAULTS: Readonly<Record<string, number>> = Object.freeze({
  lt_shore_crit_low_v: 104,
  lt_shore_low_v: 114,
  lt_shore_high_v: 126,
  lt_shore_crit_high_v: 132,
  lt_batt_crit_v: 11.8,
  lt_batt_low_v: 12.2,
  lt_batt_charge_v: 13.6,
  lt_batt_over_v: 15,
  lt_uni_volt_fullscale: 30,
});

/** A positive number from the setting, else the key's default. */
function threshold(storage: SettingsReader, key: string): number {
  const n = num(storage.getItem(key));
  return n !== undefined && n > 0 ? n : THRESHOLD_DEFAULTS[key];
}

function path(status: ShellyStatus, key: string, ...fields: string[]): unknown {
  let v: unknown = status[key];
  for (const f of fields) v = isRecord(v) ? v[f] : undefined;
  return v;
}

function firstNumber(...values: unknown[]): number | undefined {
  for (const v of values) if (typeof v === 'number' && Number.isFinite(v)) return v;
  return undefined;
}

function firstListVoltage(list: unknown): unknown {
  return Array.isArray(list) && isRecord(list[0]) ? list[0].voltage : undefined;
}

const badge = (t: string, c: string): SensorBadge => ({ t, c });

function noValue(secondary: string): SensorReading {
  return { primary: '—', unit: '', secondary, badge: null, value: null, level: 'none' };
}

function classed(value: number, decimals: number, secondary: string, label: string, level: ReadingLevel): SensorReading {
  const colour = level === 'crit' ? BADGE_COLOURS.crit : level === 'warn' ? BADGE_COLOURS.warn : BADGE_COLOURS.ok;
  return { primary: value.toFixed(decimals), unit: 'V', secondary, badge: badge(label, colour), value, level };
}

function shoreReading(status: ShellyStatus, storage: SettingsReader): SensorReading {
  const v = firstNumber(
    path(status, 'pm1:0', 'voltage'),
    path(status, 'switch:0', 'voltage'),
    path(status, 'em:0', 'a_voltage'),
    firstListVoltage(status.meters),
  );
  const secondary = 'Shore power';
  if (v === undefined) return noValue(secondary);
  if (v <= threshold(storage, 'lt_shore_crit_low_v')) return classed(v, 1, secondary, 'CRIT LOW', 'crit');
  if (v <= threshold(storage, 'lt_shore_low_v')) return classed(v, 1, secondary, 'LOW', 'warn');
  if (v >= threshold(storage, 'lt_shore_crit_high_v')) return classed(v, 1, secondary, 'CRIT HIGH', 'crit');
  if (v >= threshold(storage, 'lt_shore_high_v')) return classed(v, 1, secondary, 'HIGH', 'warn');
  return classed(v, 1, secondary, 'NORMAL', 'ok');
}

function universalInputVolts(status: ShellyStatus, storage: SettingsReader): number | undefined {
  for (let i = 0; i <= 4; i++) {
    const percent = path(status, `input:${i}`, 'percent');
    if (typeof percent === 'number' && Number.isFinite(percent)) {
      return (percent / 100) * threshold(storage, 'lt_uni_volt_fullscale');
    }
  }
  return undefined;
}

function batteryReading(status: ShellyStatus, storage: SettingsReader): SensorReading {
  const v =
    firstNumber(
      path(status, 'voltmeter:0', 'xvoltage'),
      path(status, 'voltmeter:0', 'voltage'),
      path(status, 'voltmeter:100', 'xvoltage'),
      path(status, 'voltmeter:100', 'voltage'),
      firstListVoltage(status.adcs),
    ) ?? universalInputVolts(status, storage);
  const secondary = 'House battery';
  if (v === undefined) return noValue(secondary);
  if (v <= threshold(storage, 'lt_batt_crit_v')) return classed(v, 2, secondary, 'CRITICAL', 'crit');
  if (v <= threshold(storage, 'lt_batt_low_v')) return classed(v, 2, secondary, 'LOW', 'warn');
  if (v >= threshold(storage, 'lt_batt_over_v')) return classed(v, 2, secondary, 'OVER', 'crit');
  if (v >= threshold(storage, 'lt_batt_charge_v')) return classed(v, 2, secondary, 'CHARGING', 'ok');
  return classed(v, 2, secondary, 'NORMAL', 'ok');
}

function floodReading(status: ShellyStatus): SensorReading {
  const alarm = [path(status, 'flood:0', 'alarm'), path(status, 'flood', 'alarm')].find((a) => typeof a === 'boolean');
  const percent = firstNumber(
    path(status, 'devicepower:0', 'battery', 'percent'),
    path(status, 'device_power', 'battery', 'percent'),
    path(status, 'bat', 'value'),
  );
  const secondary = percent !== undefined ? `Sensor battery ${Math.round(percent)}%` : 'Bilge / hull';
  if (typeof alarm !== 'boolean') return noValue(secondary);
  return alarm
    ? { primary: 'Wet', unit: '', secondary, badge: badge('FLOOD', BADGE_COLOURS.crit), value: true, level: 'crit' }
    : { primary: 'Dry', unit: '', secondary, badge: badge('DRY', BADGE_COLOURS.dry), value: false, level: 'ok' };
}

/** Power text of a switch: one decimal below 10 W, none from 10 W up. */
export function switchPowerText(watts: number): string {
  return `${Math.abs(watts) < 10 ? watts.toFixed(1) : Math.round(watts).toString()} W`;
}

function switchReading(status: ShellyStatus, channel: number): SensorReading {
  const entry = status[`switch:${channel}`];
  const output = isRecord(entry) ? entry.output : undefined;
  const watts = isRecord(entry) ? firstNumber(entry.apower) : undefined;
  const secondary = watts !== undefined ? switchPowerText(watts) : 'Switch';
  if (typeof output !== 'boolean') return noValue(secondary);
  return output
    ? { primary: 'On', unit: '', secondary, badge: badge('ON', BADGE_COLOURS.ok), value: true, level: 'ok' }
    : { primary: 'Off', unit: '', secondary, badge: badge('OFF', BADGE_COLOURS.off), value: false, level: 'ok' };
}

/** "f" or "c": the record's unit, else the vessel's, else by the unit system. */
export function temperatureUnitFor(record: Partial<DeviceRecord> | null | undefined, storage: SettingsReader): 'c' | 'f' {
  const own = record?.tempUnit;
  if (own === 'c' || own === 'f') return own;
  const vessel = storage.getItem('lt_temp_unit');
  if (vessel === 'c' || vessel === 'f') return vessel;
  const system = storage.getItem('lt_unit') || defaultFor('lt_unit');
  return system === 'imperial' ? 'f' : 'c';
}

const FREEZE_RISK_C = 1;

function climateReading(record: DeviceRecord, status: ShellyStatus, storage: SettingsReader): SensorReading {
  const tC = firstNumber(path(status, 'temperature:0', 'tC'), path(status, 'tmp', 'tC'));
  const rh = firstNumber(path(status, 'humidity:0', 'rh'), path(status, 'hum', 'value'));
  const secondary = rh !== undefined ? `Humidity ${Math.round(rh)}%` : 'Climate';
  if (tC === undefined) return noValue(secondary);
  const unit = temperatureUnitFor(record, storage);
  const shown = unit === 'f' ? (tC * 9) / 5 + 32 : tC;
  const freezing = tC <= FREEZE_RISK_C;
  return {
    primary: shown.toFixed(1),
    unit: unit === 'f' ? '°F' : '°C',
    secondary,
    badge: freezing ? badge('FREEZE RISK', BADGE_COLOURS.crit) : null,
    value: shown,
    level: freezing ? 'crit' : 'ok',
  };
}

/** The reading, its text and its class for one sensor record. */
export function describeSensorReading(record: DeviceRecord, status: unknown, storage: SettingsReader): SensorReading {
  const s: ShellyStatus = isRecord(status) ? status : {};
  switch (record.role) {
    case 'High Power Sensor':
      return shoreReading(s, storage);
    case 'Low Power Sensor':
      return batteryReading(s, storage);
    case 'Flood Sensor':
      return floodReading(s);
    case 'Switch':
      return switchReading(s, switchChannelOf(record.switchChannel));
    case 'Environmental Sensor':
      return climateReading(record, s, storage);
    default:
      return noValue('');
  }
}

// ---- Wi-Fi signal -----------------------------------------------------------------------------

export type WifiGrade = 'good' | 'marginal' | 'poor';

export interface WifiSignal {
  grade: WifiGrade;
  rssi: number;
  label: string;
  icon: string;
  /** The rounded value with " dBm". */
  valueText: string;
  advice: string;
}

const WIFI_LABELS: Record<WifiGrade, { label: string; icon: string }> = {
  good: { label: 'Good signal', icon: '📶' },
  marginal: { label: 'Marginal signal', icon: '📶' },
  poor: { label: 'Weak signal', icon: '📵' },
};

const ADVICE = Object.freeze({
  good: 'Comfortable margin for retries.',
  sleepy:
    'This is a battery sensor: it wakes, associates, and pushes its event in one shot, so a marginal link drops reports rather than retrying.',
  mains: 'The device retries through a marginal link, but reports will be slow or intermittent.',
  poor: 'Move the router/gateway closer or into the open, add a 2.4 GHz antenna, or put an AP/repeater between them.',
  marginal: 'Consider relocating the router/gateway — it is usually free and the biggest single improvement.',
});

/** The RSSI a status reports (`wifi`, else `wifi_sta`), when it is a plausible value. */
export function shellyRssi(status: unknown): number | null {
  if (!isRecord(status)) return null;
  const rssi = firstNumber(path(status, 'wifi', 'rssi'), path(status, 'wifi_sta', 'rssi'));
  return rssi !== undefined && rssi >= -120 && rssi <= -1 ? rssi : null;
}

/** The grade of a signal; battery ("sleepy") devices need more margin than mains ones. */
export function wifiGrade(rssi: number, sleepy: boolean): WifiGrade {
  const [good, marginal] = sleepy ? [-60, -70] : [-67, -75];
  if (rssi > good) return 'good';
  if (rssi >= marginal) return 'marginal';
  return 'poor';
}

/** The signal shown for a device status, or null when it reports none. */
export function shellyWifiSignal(status: unknown, sleepy: boolean): WifiSignal | null {
  const rssi = shellyRssi(status);
  if (rssi === null) return null;
  const grade = wifiGrade(rssi, sleepy);
  const advice =
    grade === 'good' ? ADVICE.good : `${sleepy ? ADVICE.sleepy : ADVICE.mains} ${grade === 'poor' ? ADVICE.poor : ADVICE.marginal}`;
  return { grade, rssi, ...WIFI_LABELS[grade], valueText: `${Math.round(rssi)} dBm`, advice };
}
