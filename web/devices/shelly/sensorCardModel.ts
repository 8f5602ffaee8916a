// What a Shelly sensor card shows, computed from the record, its latest data and the
// vessel's settings: the categories of the sensor screens, the card's LAN hosts and read
// cadence, the main value with its class words per role, the trend's range and threshold
// lines, the sparkline's geometry, and the signal and last-report lines. Pure functions:
// the card's hook feeds them and the components draw what they answer.

import { isBatterySensor } from '../../core/alarm/index';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { formatTime } from '../../core/store/vesselTime';
import { isPlainObject as isRecord } from '../../core/base/guards';
import { switchChannelOf, switchStateOf } from './shellySetup';
import { describeSensorReading, switchPowerText, temperatureUnitFor, type SettingsReader, type ShellyStatus } from './shellyReadings';

// ---- Categories -------------------------------------------------------------------------------

export type SensorCategory = 'shore_power' | 'batteries' | 'flood' | 'environment' | 'switches';

export interface SensorCategoryInfo {
  role: string;
  title: string;
  emptyNoun: string;
  colour: string;
}

export const SENSOR_CATEGORIES: Readonly<Record<SensorCategory, SensorCategoryInfo>> = Object.freeze({
  shore_power: { role: 'High Power Sensor', title: 'Shore Power (120v/240v)', emptyNoun: 'high power sensors', colour: '#f59e0b' },
  batteries: { role: 'Low Power Sensor', title: 'Batteries (10-26v)', emptyNoun: 'low power sensors', colour: '#0b7a4c' },
  flood: { role: 'Flood Sensor', title: 'High Water / Flood Sensors', emptyNoun: 'flood sensors', colour: '#3b82f6' },
  environment: { role: 'Environmental Sensor', title: 'Environment (Temp / Humidity)', emptyNoun: 'environmental sensors', colour: '#a78bfa' },
  switches: { role: 'Switch', title: 'Control', emptyNoun: 'controls', colour: '#eab308' },
});

export const emptyCategoryText = (category: SensorCategory): string =>
  `No ${SENSOR_CATEGORIES[category].emptyNoun} configured yet. Add one in Settings → Devices → Add Device.`;

export function sensorsOfCategory(devices: readonly DeviceRecord[], category: SensorCategory): DeviceRecord[] {
  const role = SENSOR_CATEGORIES[category].role;
  return devices.filter((d) => d.type === 'shelly_sensor' && d.role === role);
}

/** The colour of a role's category (the card's accent), grey for a role of none. */
export function roleColour(role: unknown): string {
  const found = Object.values(SENSOR_CATEGORIES).find((c) => c.role === role);
  return found?.colour ?? '#59716c';
}

// ---- Hosts and cadence ------------------------------------------------------------------------

export interface HostPlace {
  /** The desktop or mobile build (the page may dial the LAN). */
  lanBuild: boolean;
  /** Inside the desktop shell, where `.local` names resolve through the system. */
  desktopShell: boolean;
}

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** The card's LAN hosts, the first the one it switches through; none outside the native builds. */
export function sensorHosts(record: Partial<DeviceRecord>, place: HostPlace): string[] {
  if (!place.lanBuild) return [];
  const hosts = [text(record.localIp)];
  if (place.desktopShell) {
    const shellyId = text(record.shellyDeviceId);
    const mdns = text(record.mdnsHost) || (shellyId.toLowerCase().includes('shelly') ? `${shellyId.toLowerCase()}.local` : '');
    hosts.push(mdns);
  }
  return [...new Set(hosts.filter(Boolean))];
}

export const isBatteryCard = (record: Partial<DeviceRecord>): boolean =>
  isBatterySensor({ type: 'shelly_sensor', role: record.role, batteryPowered: record.batteryPowered });

export const MAINS_LAN_READ_MS = 8_000;
export const MAINS_CLOUD_READ_MS = 15_000;

/** How often a mains sensor is read: 8 s when it has a LAN host, 15 s through the Shelly cloud. */
export const mainsReadEveryMs = (hosts: readonly string[]): number => (hosts.length > 0 ? MAINS_LAN_READ_MS : MAINS_CLOUD_READ_MS);

// ---- Thresholds -------------------------------------------------------------------------------

export const CARD_THRESHOLD_DEFAULTS: Readonly<Record<string, number>> = Object.freeze({
  lt_shore_crit_low_v: 104,
  lt_shore_low_v: 114,
  lt_shore_normal_v: 120,
  lt_shore_high_v: 126,
  lt_shore_crit_high_v: 132,
  lt_batt_crit_v: 11.8,
  lt_batt_low_v: 12.2,
  lt_batt_normal_v: 12.6,
  lt_batt_charge_v: 13.6,
  lt_batt_over_v: 15,
});

/** A positive number from the setting, else the key's default. */
export function cardThreshold(storage: SettingsReader, key: string): number {
  const raw = storage.getItem(key);
  const n = raw === null || raw.trim() === '' ? NaN : Number(raw);
  return Number.isFinite(n) && n > 0 ? n : CARD_THRESHOLD_DEFAULTS[key];
}

// ---- Card content -----------------------------------------------------------------------------

export type CardLevel = 'crit' | 'warn' | 'ok' | 'none';

export const CARD_COLOURS: Readonly<Record<CardLevel, string>> = Object.freeze({
  crit: '#b3271b',
  warn: '#8a5300',
  ok: '#0b7a4c',
  none: '#59716c',
});

export interface TrendSpec {
  caption: string;
  min?: number;
  max?: number;
  thresholds: { v: number; color: string }[];
}

export interface CardContent {
  /** The main value ("12.60", "🚨 FLOOD DETECTED", "—"). */
  main: string;
  unit: string;
  /** The class word ("NORMAL", "CRITICAL LOW"…), or null. */
  classWord: string | null;
  level: CardLevel;
  /** The main value is drawn in the class's colour. */
  colouredMain: boolean;
  /** A caption over the value ("Battery Monitor"), or null. */
  caption: string | null;
  /** Lines under the value ("nominal 120 V", "💧 48% RH"…). */
  extras: string[];
  trend: TrendSpec | null;
  /** The switch's state, for its button (null: unknown). */
  switchOn?: boolean | null;
}

export const UNKNOWN_TYPE_TEXT = 'Unknown Shelly Type';

function pathOf(status: ShellyStatus, key: string, ...fields: string[]): unknown {
  let v: unknown = status[key];
  for (const f of fields) v = isRecord(v) ? v[f] : undefined;
  return v;
}

function firstNumber(...values: unknown[]): number | undefined {
  for (const v of values) if (typeof v === 'number' && Number.isFinite(v)) return v;
  return undefined;
}

/** The battery percent a sensor reports, rounded, or undefined. */
function batteryPercent(status: ShellyStatus): number | undefined {
  const p = firstNumber(
    pathOf(status, 'devicepower:0', 'battery', 'percent'),
    pathOf(status, 'device_power', 'battery', 'percent'),
    pathOf(status, 'bat', 'value'),
  );
  return p === undefined ? undefined : Math.round(p);
}

/** The temperature in °C a status reports (the trend's unit). */
export function temperatureC(status: ShellyStatus): number | undefined {
  return firstNumber(pathOf(status, 'temperature:0', 'tC'), pathOf(status, 'tmp', 'tC'));
}

export const toUnit = (tC: number, unit: 'c' | 'f'): number => (unit === 'f' ? (tC * 9) / 5 + 32 : tC);
export const unitLabel = (unit: 'c' | 'f'): string => (unit === 'f' ? '°F' : '°C');

const fmt = (n: number): string => String(n);

function shoreContent(record: DeviceRecord, status: ShellyStatus, storage: SettingsReader): CardContent {
  const v = describeSensorReading(record, status, storage).value;
  const t = (k: string) => cardThreshold(storage, k);
  let classWord: string | null = null;
  let level: CardLevel = 'none';
  if (typeof v === 'number') {
    if (v <= t('lt_shore_crit_low_v')) [classWord, level] = ['CRITICAL LOW', 'crit'];
    else if (v <= t('lt_shore_low_v')) [classWord, level] = ['LOW', 'warn'];
    else if (v >= t('lt_shore_crit_high_v')) [classWord, level] = ['CRITICAL HIGH', 'crit'];
    else if (v >= t('lt_shore_high_v')) [classWord, level] = ['HIGH', 'warn'];
    else [classWord, level] = ['NORMAL', 'ok'];
  }
  return {
    main: typeof v === 'number' ? v.toFixed(1) : '—',
    unit: typeof v === 'number' ? 'V' : '',
    classWord,
    level,
    colouredMain: false,
    caption: null,
    extras: [`nominal ${fmt(t('lt_shore_normal_v'))} V`],
    trend: { caption: 'Voltage trend (V)', thresholds: [] },
  };
}

function batteryContent(record: DeviceRecord, status: ShellyStatus, storage: SettingsReader): CardContent {
  const v = describeSensorReading(record, status, storage).value;
  const t = (k: string) => cardThreshold(storage, k);
  const [crit, low, normal, charge, over] = [t('lt_batt_crit_v'), t('lt_batt_low_v'), t('lt_batt_normal_v'), t('lt_batt_charge_v'), t('lt_batt_over_v')];
  let classWord: string | null = null;
  let level: CardLevel = 'none';
  if (typeof v === 'number') {
    if (v <= crit) [classWord, level] = ['CRITICAL', 'crit'];
    else if (v <= low) [classWord, level] = ['LOW', 'warn'];
    else if (v >= over) [classWord, level] = ['OVER-VOLTAGE', 'crit'];
    else if (v >= charge) [classWord, level] = ['CHARGING', 'ok'];
    else [classWord, level] = ['NORMAL', 'ok'];
  }
  return {
    main: typeof v === 'number' ? v.toFixed(2) : '—',
    unit: typeof v === 'number' ? 'V' : '',
    classWord,
    level,
    colouredMain: true,
    caption: 'Battery Monitor',
    extras: [],
    trend: {
      caption: `Voltage trend · nominal ${fmt(normal)} V · thresholds ${fmt(crit)} / ${fmt(low)} / ${fmt(charge)} / ${fmt(over)} V`,
      min: Math.round((crit - 0.4) * 100) / 100,
      max: Math.round((over + 0.4) * 100) / 100,
      thresholds: [
        { v: crit, color: CARD_COLOURS.crit },
        { v: low, color: CARD_COLOURS.warn },
        { v: normal, color: CARD_COLOURS.ok },
        { v: charge, color: CARD_COLOURS.ok },
        { v: over, color: CARD_COLOURS.crit },
      ],
    },
  };
}

const FREEZE_RISK_C = 1;

function climateContent(record: DeviceRecord, status: ShellyStatus, storage: SettingsReader): CardContent {
  const tC = temperatureC(status);
  const unit = temperatureUnitFor(record, storage);
  const rh = firstNumber(pathOf(status, 'humidity:0', 'rh'), pathOf(status, 'hum', 'value'));
  const batt = batteryPercent(status);
  const extras: string[] = [];
  if (rh !== undefined) extras.push(`💧 ${Math.round(rh)}% RH`);
  if (batt !== undefined) extras.push(`🔋 ${batt}%`);
  const freezing = tC !== undefined && tC <= FREEZE_RISK_C;
  return {
    main: tC === undefined ? '—' : toUnit(tC, unit).toFixed(1),
    unit: tC === undefined ? '' : unitLabel(unit),
    classWord: tC === undefined ? null : freezing ? 'FREEZE RISK' : 'NORMAL',
    level: tC === undefined ? 'none' : freezing ? 'crit' : 'ok',
    colouredMain: false,
    caption: null,
    extras,
    trend: { caption: `Temperature trend (${unitLabel(unit)})`, thresholds: [] },
  };
}

/** Whether a status says wet (true), dry (false) or nothing (null). */
export function floodWet(status: ShellyStatus | null): boolean | null {
  if (!status) return null;
  const alarm = [pathOf(status, 'flood:0', 'alarm'), pathOf(status, 'flood', 'alarm')].find((a) => typeof a === 'boolean');
  return typeof alarm === 'boolean' ? alarm : null;
}

function floodContent(record: DeviceRecord, status: ShellyStatus, storage: SettingsReader, changedAt: number | null, formatAt: (ms: number) => string): CardContent {
  const wet = floodWet(status);
  const tC = temperatureC(status);
  const unit = temperatureUnitFor(record, storage);
  const batt = batteryPercent(status);
  const extras: string[] = [];
  if (tC !== undefined) extras.push(`🌡️ ${toUnit(tC, unit).toFixed(1)}${unitLabel(unit)}`);
  if (batt !== undefined) extras.push(`🔋 ${batt}%`);
  if (wet !== null && changedAt !== null) extras.push(`${wet ? 'Wet' : 'Dry'} since ${formatAt(changedAt)}`);
  return {
    main: wet === null ? '—' : wet ? '🚨 FLOOD DETECTED' : '✅ DRY (SAFE)',
    unit: '',
    classWord: null,
    level: wet === null ? 'none' : wet ? 'crit' : 'ok',
    colouredMain: true,
    caption: null,
    extras,
    trend: null,
  };
}

function switchContent(record: DeviceRecord, status: ShellyStatus): CardContent {
  const { on, watts } = switchStateOf(status, switchChannelOf(record.switchChannel));
  return {
    main: on === null ? '—' : on ? '🔌 ON' : '⚪ OFF',
    unit: '',
    classWord: null,
    level: on === null ? 'none' : 'ok',
    colouredMain: false,
    caption: null,
    extras: watts !== null ? [`⚡ ${switchPowerText(watts)}`] : [],
    trend: null,
    switchOn: on,
  };
}

export interface ContentInputs {
  /** When a flood sensor last changed between wet and dry (ms), or null. */
  floodChangedAt?: number | null;
  formatAt?: (ms: number) => string;
}

/** The card's content for data it holds. */
export function sensorCardContent(record: DeviceRecord, data: ShellyStatus, storage: SettingsReader, inputs: ContentInputs = {}): CardContent {
  switch (record.role) {
    case 'High Power Sensor':
      return shoreContent(record, data, storage);
    case 'Low Power Sensor':
      return batteryContent(record, data, storage);
    case 'Environmental Sensor':
      return climateContent(record, data, storage);
    case 'Flood Sensor':
      return floodContent(record, data, storage, inputs.floodChangedAt ?? null, inputs.formatAt ?? ((ms) => formatTime(ms)));
    case 'Switch':
      return switchContent(record, data);
    default:
      return { main: UNKNOWN_TYPE_TEXT, unit: '', classWord: null, level: 'none', colouredMain: false, caption: null, extras: [], trend: null };
  }
}

/** The value a role adds to its trend: shore or battery volts, temperature in °C; else none. */
export function trendValueOf(record: DeviceRecord, data: ShellyStatus, storage: SettingsReader): number | null {
  if (record.role === 'High Power Sensor' || record.role === 'Low Power Sensor') {
    const v = describeSensorReading(record, data, storage).value;
    return typeof v === 'number' ? v : null;
  }
  if (record.role === 'Environmental Sensor') return temperatureC(data) ?? null;
  return null;
}

// ---- What stands in for the content -----------------------------------------------------------

export const CARD_TEXTS = Object.freeze({
  asleep: '🔋 Battery sensor — asleep.',
  asleepHint: 'It sends its own report when it wakes — when what it measures changes, or at its own interval. To read it now, press the button on the device to wake it, then choose 🔄.',
  loading: 'Loading…',
  // A sensor switched off in its settings is never read, so it must not look as if a read
  // were on its way.
  disabledTag: 'Disabled',
  disabled: 'Off — this device isn’t polled. Turn “Device Enabled” on in Settings → Devices to read it again.',
  offline: 'Offline or Invalid',
  offlineIos: 'Offline — or iOS Local Network access is off',
  unreachable: 'Unreachable on local network',
  unreachableIos: 'Unreachable — or iOS Local Network access is off',
  readNowTitle: 'Read now (device must be awake)',
  batteryTag: '🔋 BATTERY',
  localTag: '🏠 LOCAL',
  cloudTag: '☁️ CLOUD',
  signalExplanation:
    'Signal strength is measured over the local network connection to the device. It is not reported through the cloud, so off-LAN it stays at the last on-LAN reading.',
  viewOnly: 'Your role on this vessel is view-only.',
  switchNeedsLan: 'Switching needs to be on the vessel’s network. State shown here is the last report.',
  turnOff: 'Turn off',
  turnOn: 'Turn on',
  switching: 'Working…',
  collecting: 'Collecting trend…',
});

/** The error a failed read leaves, for a card whose data is not from the cloud. */
export function readFailureText(failure: 'lan' | 'cloud', ios: boolean): string {
  if (failure === 'cloud') return ios ? CARD_TEXTS.offlineIos : CARD_TEXTS.offline;
  return ios ? CARD_TEXTS.unreachableIos : CARD_TEXTS.unreachable;
}

export const cardTitle = (record: Partial<DeviceRecord>): string => text(record.name) || `Shelly ${text(record.role)}`;

/** Whether a report's event reads as an alarm (shown in red). */
export function isAlarmEvent(event: string): boolean {
  const e = event.toLowerCase();
  return ['alarm', 'flood', 'leak'].some((w) => e.includes(w)) && !['off', 'clear', 'inactive'].some((w) => e.includes(w));
}

/** "on-LAN" for a mains sensor read on the LAN within 60 s, else "last known". */
export function signalFreshness(battery: boolean, lastLocalReadAt: number | null, now: number): 'on-LAN' | 'last known' {
  return !battery && lastLocalReadAt !== null && now - lastLocalReadAt <= 60_000 ? 'on-LAN' : 'last known';
}

// ---- Sparkline --------------------------------------------------------------------------------

export const SPARK_WIDTH = 260;
export const SPARK_HEIGHT = 64;

export interface SparkGeometry {
  points: { x: number; y: number }[];
  /** The threshold lines inside the range, at their y. */
  lines: { y: number; color: string }[];
}

/** The line of a trend in a 260 × 64 box; null with fewer than two points. */
export function sparklineGeometry(
  values: readonly number[],
  opts: { min?: number; max?: number; thresholds?: readonly { v: number; color: string }[] } = {},
): SparkGeometry | null {
  const n = values.length;
  if (n < 2) return null;
  const min = opts.min ?? Math.min(...values);
  const max = opts.max ?? Math.max(...values);
  const range = max - min || 1;
  const yOf = (v: number) => 5 + (1 - (Math.min(max, Math.max(min, v)) - min) / range) * 54;
  return {
    points: values.map((v, i) => ({ x: 5 + (i / (n - 1)) * 250, y: yOf(v) })),
    lines: (opts.thresholds ?? []).filter((t) => t.v >= min && t.v <= max).map((t) => ({ y: yOf(t.v), color: t.color })),
  };
}
