// The rules of bringing a Shelly onto the vessel: what a device is (its role from its
// information, whether it sleeps on a battery), the record the wizard adds, the request that
// hands a sleeping sensor to the hub with the hooks to write, the words of the hub's
// progress, the alert hooks a sleeping sensor should hold, and a sensor's hook health.
// Pure functions; the wizard and the device panels feed them.

import { isPlainObject as isRecord } from '../../core/base/guards';
import { shellyHookUrl } from './shellyHooks';

export const UNKNOWN_SHELLY = 'UNKNOWN_SHELLY';

export type ShellyRole = 'High Power Sensor' | 'Low Power Sensor' | 'Flood Sensor' | 'Environmental Sensor' | 'Switch';

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

/** The role a device's information names, or null when the user must choose. */
export function detectShellyRole(info: unknown): ShellyRole | null {
  if (!isRecord(info)) return null;
  const t = [str(info.app), str(info.model), str(info.id)].join(' ').toLowerCase();
  if (t.includes('flood')) return 'Flood Sensor';
  if (/htg\d/.test(t) || t.includes('plusht') || t.includes('shellyht') || t.includes('h&t')) return 'Environmental Sensor';
  if (t.includes('uni')) return 'Low Power Sensor';
  if (/plus1pm|plus2pm|plus1|plus2|shelly1pm|shelly2pm/.test(t)) return 'Switch';
  if (t.includes('em') || t.includes('pm')) return 'High Power Sensor';
  return null;
}

/** The device's own id, else its hardware address, else "UNKNOWN_SHELLY". */
export function shellyIdOf(info: unknown): string {
  if (!isRecord(info)) return UNKNOWN_SHELLY;
  return str(info.id).trim() || str(info.mac).trim() || UNKNOWN_SHELLY;
}

/** The version text shown as "Detected hardware". */
export function hardwareText(info: unknown): string {
  if (!isRecord(info)) return 'Shelly device';
  return str(info.model) || str(info.app) || str(info.id) || 'Shelly device';
}

const SLEEPY_ID = /^shelly(flood|ht|door|dw|motion|smoke|button)/;
const SLEEPY_MODEL = ['flood', 'ht', 'door', 'window', 'dw', 'motion', 'smoke', 'button', 'blu'];

/** Whether a device sleeps on a battery between reports. */
export function isSleepyShelly(shellyId: string, role: string | null | undefined): boolean {
  const id = shellyId.toLowerCase();
  if (SLEEPY_ID.test(id)) return true;
  const r = (role ?? '').toLowerCase();
  if (r.includes('flood') || r.includes('leak')) return true;
  const model = id.replace('shelly', '').split('-')[0];
  return SLEEPY_MODEL.some((w) => model.includes(w));
}

export const isBatteryRole = (role: string): boolean => role === 'Flood Sensor' || role === 'Environmental Sensor';

export const mdnsHostFor = (shellyId: string): string | null =>
  shellyId.toLowerCase().includes('shelly') ? `${shellyId.toLowerCase()}.local` : null;

export interface NewShellyRecordInput {
  id: string;
  role: string;
  name: string;
  shellyDeviceId: string;
  fwVersion?: string;
  fwUpdateVersion?: string;
  localIp?: string | null;
  bleMac?: string | null;
  webhookCloudBase?: string | null;
}

/** The device record the wizard adds. */
export function newShellyRecord(input: NewShellyRecordInput): Record<string, unknown> {
  const record: Record<string, unknown> = {
    id: input.id,
    type: 'shelly_sensor',
    role: input.role,
    name: input.name.trim() || input.role,
    shellyDeviceId: input.shellyDeviceId || UNKNOWN_SHELLY,
    fwVersion: input.fwVersion ?? '',
    fwUpdateVersion: input.fwUpdateVersion ?? '',
    batteryPowered: isBatteryRole(input.role),
  };
  const mdns = mdnsHostFor(record.shellyDeviceId as string);
  if (mdns) record.mdnsHost = mdns;
  if (input.localIp) record.localIp = input.localIp;
  if (input.bleMac) record.bleMac = input.bleMac;
  if (input.webhookCloudBase) record.webhookCloudBase = input.webhookCloudBase;
  return record;
}

// ---- Handing a sensor to the hub -------------------------------------------------------------

export const HUB_PLACEHOLDER_HOST = '__HUB__';

/** Names of this computer that a sensor on the boat's network cannot call. */
export function isLoopbackName(host: string): boolean {
  const h = host.trim().toLowerCase();
  return h === '' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(h) || h === 'localhost' || h === '::1' || h === '[::1]' || h === '0.0.0.0';
}

/** The hub base sensors call; a hub on this computer writes a placeholder it fills with its own address. */
export function sensorHubBase(storedHost: string, port: number): string {
  return isLoopbackName(storedHost) ? `http://${HUB_PLACEHOLDER_HOST}:${port}` : `http://${storedHost.trim()}:${port}`;
}

export interface SensorHook {
  event: string;
  urls: string[];
}

const isFloodDevice = (id: string, role: string) => /flood|leak/i.test(role) || id.toLowerCase().startsWith('shellyflood');
const isClimateDevice = (id: string, role: string) => /environmental|climate|humidity/i.test(role) || id.toLowerCase().startsWith('shellyht');

export interface WiringInput {
  shellyId: string;
  role: string;
  /** The LAN address the device was seen at, if any. */
  host?: string | null;
  /** The vessel's device password. */
  password?: string | null;
  hubBase: string;
  /** The cloud API base; null when signed out (no cloud URLs then). */
  apiBase: string | null;
  vid: string;
  secret?: string | null;
}

/** The hooks the hub writes on a sleeping sensor: alarms to the hub and the cloud, measurements to the cloud. */
export function wiringHooks(w: WiringInput): SensorHook[] {
  const hooks: SensorHook[] = [];
  const cloud = (event: string) => (w.apiBase ? [shellyHookUrl('cloud', w.apiBase, w.vid, w.shellyId, event, w.secret)] : []);
  const hub = (event: string) => [shellyHookUrl('hub', w.hubBase, w.vid, w.shellyId, event, w.secret)];
  let measured: string[] = [];
  if (isFloodDevice(w.shellyId, w.role)) {
    for (const event of ['flood.alarm', 'flood.alarm_off']) hooks.push({ event, urls: [...hub(event), ...cloud(event)] });
    measured = ['temperature.change', 'temperature.measurement', 'devicepower.battery_change'];
  } else if (isClimateDevice(w.shellyId, w.role)) {
    measured = ['temperature.change', 'temperature.measurement', 'humidity.change', 'humidity.measurement', 'devicepower.battery_change'];
  }
  for (const event of measured) hooks.push({ event, urls: cloud(event) });
  return hooks.filter((h) => h.urls.length > 0);
}

/** The request `hubSensorWire` sends. */
export function hubWiringRequest(w: WiringInput): Record<string, unknown> {
  const host = (w.host ?? '').trim();
  const request: Record<string, unknown> = {
    id: w.shellyId.toLowerCase(),
    hosts: [host && host !== '0.0.0.0' ? host : `${w.shellyId.toLowerCase()}.local`],
    hooks: wiringHooks(w),
    bleOff: true,
  };
  if (w.password) request.password = w.password;
  return request;
}

export interface HubWiringState {
  id: string;
  state: string;
  host?: string;
  attempts?: number;
  lastError?: string;
  bleDisabled?: boolean;
}

/** This sensor's entry of the hub's sensor list, or null. */
export function wiringStateOf(list: unknown[], shellyId: string): HubWiringState | null {
  const id = shellyId.toLowerCase();
  for (const e of list) {
    if (isRecord(e) && typeof e.id === 'string' && e.id.toLowerCase() === id) {
      return {
        id: e.id,
        state: str(e.state),
        host: str(e.host) || undefined,
        attempts: typeof e.attempts === 'number' ? e.attempts : undefined,
        lastError: str(e.lastError) || undefined,
        bleDisabled: e.bleDisabled === true,
      };
    }
  }
  return null;
}

export const WIRING_TEXTS = Object.freeze({
  handing: 'Handing the sensor to the hub…',
  failed: 'The hub reached the sensor but could not set its alert destinations.',
  timedOut: 'The hub did not find the sensor within 10 minutes. It keeps looking in the background — you can also press the sensor’s button and try again.',
  unreachable: 'The hub could not be reached.',
  wakeHint: ' If it has gone back to sleep, press its button once — the hub catches it the moment it wakes.',
});

/** The progress line for the hub's state of the sensor, `elapsedMs` after the hand-off. */
export function wiringProgressText(state: HubWiringState | null, elapsedMs: number): string {
  if (state?.state === 'wired') {
    return `The hub reached the sensor at ${state.host || 'its address'} and verified its alert destinations${state.bleDisabled ? '; Bluetooth is off until a factory reset' : ''}.`;
  }
  if (state?.state === 'failed') return state.lastError || WIRING_TEXTS.failed;
  let text = 'The hub is looking for the sensor on the vessel network';
  if (state?.attempts !== undefined) {
    const minutes = Math.floor(elapsedMs / 60_000);
    text += ` (${state.attempts} tries${minutes >= 1 ? `, ${minutes} min` : ''})`;
  }
  text += '…';
  if (elapsedMs >= 20_000) text += WIRING_TEXTS.wakeHint;
  return text;
}

// ---- A sleeping sensor's alerts --------------------------------------------------------------

export interface DesiredHooksInput {
  /** The hub base sensors call, or null without a hub reachable by name. */
  hubBase: string | null;
  apiBase: string;
  vid: string;
}

/**
 * The alert hooks a flood sensor should hold: each alarm event to the hub (when it has an
 * address sensors can call) and to the cloud. Other sensors have none to set here.
 */
export function desiredSensorHooks(shellyId: string, role: string, secret: string | null, where: DesiredHooksInput): SensorHook[] {
  if (!isFloodDevice(shellyId, role)) return [];
  return ['flood.alarm', 'flood.alarm_off'].map((event) => ({
    event,
    urls: [
      ...(where.hubBase ? [shellyHookUrl('hub', where.hubBase, where.vid, shellyId, event, secret)] : []),
      shellyHookUrl('cloud', where.apiBase, where.vid, shellyId, event, secret),
    ],
  }));
}

// ---- Hook health -----------------------------------------------------------------------------

export interface HookHealthInput {
  appWroteWebhooks: boolean;
  sleepy: boolean;
  everReachedOnLan: boolean;
  alarmCritical: boolean;
}

export interface HookHealth {
  health: 'ok' | 'unknown' | 'unconfigured';
  detail: string;
  urgent: boolean;
}

export function sensorHookHealth(h: HookHealthInput): HookHealth {
  const urgent = h.alarmCritical;
  if (h.appWroteWebhooks) return { health: 'ok', detail: '', urgent };
  if (h.sleepy && !h.everReachedOnLan) {
    return {
      health: 'unknown',
      detail: urgent
        ? 'This sensor sleeps to save battery, so the app has never been able to check where it reports. Wake it (press its button) while the app is open to set up and verify its alerts.'
        : 'This sensor sleeps to save battery, so the app has not been able to check where it reports. Wake it while the app is open to verify.',
      urgent,
    };
  }
  return {
    health: 'unconfigured',
    detail: urgent
      ? 'This sensor has no alert destination set up, so a flood would not reach you or close the valve. Open it in the app while it is awake to fix this.'
      : 'This sensor has no reporting destination set up yet.',
    urgent,
  };
}
