// The rules of Settings → Devices without its screens: the groups of the device list and
// what each row says, renaming, the Normal Run fields' ranges, the primary GPS source, and
// the device actions the Settings screen runs at a device's LAN address (firmware check and
// update, the voltmeter's reading and its calibration offset).

import { isPlainObject as isRecord, messageOf } from '../../core/base/guards';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { isHubRecord } from '../../hub/index';
import { voltmeterIdOf } from '../shared/deviceHelpers';
import type { ShellyRpcFn } from '../shelly/shellyRpc';
import { shellyFirmwareInfo, shellyFirmwareUpdate } from '../shelly/shellySetup';

export interface DeviceGroup {
  key: string;
  label: string;
  icon: string;
  matches(d: DeviceRecord): boolean;
}

export const DEVICE_GROUPS: readonly DeviceGroup[] = Object.freeze([
  { key: 'gps', label: 'Location / GPS', icon: '📡', matches: (d: DeviceRecord) => d.type === 'gps_source' },
  { key: 'net', label: 'Connectivity', icon: '📶', matches: (d: DeviceRecord) => d.type === 'network_device' },
  { key: 'water', label: 'Fresh Water', icon: '🚰', matches: (d: DeviceRecord) => d.type === 'linktap_valve' },
  { key: 'flood', label: 'High Water/Flood', icon: '🌊', matches: (d: DeviceRecord) => d.role === 'Flood Sensor' },
  { key: 'battery', label: 'Batteries', icon: '🔋', matches: (d: DeviceRecord) => d.role === 'Low Power Sensor' },
  { key: 'shore', label: 'Shore Power', icon: '⚡', matches: (d: DeviceRecord) => d.role === 'High Power Sensor' },
  { key: 'env', label: 'Environment', icon: '🌡️', matches: (d: DeviceRecord) => d.role === 'Environmental Sensor' },
  { key: 'control', label: 'Control', icon: '🔌', matches: (d: DeviceRecord) => d.role === 'Switch' },
]);

export const ADD_DEVICE_BUTTON = '+ Add a device';
export const NO_DEVICES_TEXT = `No devices configured. Go to “${ADD_DEVICE_BUTTON}” to get started.`;

export const emptyGroupText = (label: string): string => `No ${label.toLowerCase()} devices configured.`;

export function groupDevices(devices: readonly DeviceRecord[]): { group: DeviceGroup; devices: DeviceRecord[] }[] {
  return DEVICE_GROUPS.map((group) => ({ group, devices: devices.filter((d) => group.matches(d)) }));
}

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');

export function deviceKindText(d: DeviceRecord): string {
  switch (d.type) {
    case 'linktap_valve':
      return '🚰 LinkTap Valve';
    case 'gps_source':
      return '📡 GPS Source';
    case 'camera':
      return '📷 Camera';
    case 'network_device':
      // The hub's record is a network device too, but it is no router.
      return isHubRecord(d) ? '🖥️ Hub' : '📶 Router';
    default:
      return d.role === 'Switch' ? '🔌 Shelly Switch' : '⚡ Shelly Sensor';
  }
}

/** The row's second line: its kind and the first identifying value it has. */
export function deviceRowDetail(d: DeviceRecord): string {
  const which =
    text(d.linktapDeviceId) ||
    text(d.shellyDeviceId) ||
    text(d.gpsHost) ||
    text(d.gpsSource) ||
    text(d.netHost) ||
    text(d.netVendor) ||
    d.id;
  return `${deviceKindText(d)} · ${which}`;
}

/** The name a rename saves, or null when nothing should be saved (empty or unchanged). */
export function renamedTo(current: string, typed: string): string | null {
  const name = typed.trim();
  return name === '' || name === current ? null : name;
}

/** A typed whole number held within [min, max]; junk gives `min`. */
export function clampWhole(value: unknown, min: number, max: number): number {
  const n = typeof value === 'number' ? value : Number(String(value ?? '').trim());
  if (!Number.isFinite(n)) return min;
  return Math.min(max, Math.max(min, Math.trunc(n)));
}

export const clampRunHours = (v: unknown): number => clampWhole(v, 0, 23);
export const clampRunMinutes = (v: unknown): number => clampWhole(v, 0, 59);

/** The device list with `id` the one primary GPS source. */
export function withPrimaryGps(devices: readonly DeviceRecord[], id: string): DeviceRecord[] {
  return devices.map((d) => {
    if (d.type !== 'gps_source') return d;
    if (d.id === id) return { ...d, gpsPrimary: true };
    if (d.gpsPrimary === undefined) return d;
    const { gpsPrimary: _dropped, ...rest } = d;
    return rest as DeviceRecord;
  });
}

// ---- Device actions at the LAN address -----------------------------------------------------

export const ACTION_TEXTS = Object.freeze({
  noHost: 'No local address for this device.',
  checking: 'Checking…',
  updating: 'Updating… the device downloads + reboots (~1–2 min). Keep it powered.',
  updateStarted: 'Update started — re-check in a couple minutes once it reboots.',
  updateFailed: 'Failed to start the update.',
  upToDate: 'Up to date.',
  noVoltmeterRead: 'no voltmeter — enable it first',
  offsetNoHost: '✗ No local address for this device.',
  badOffset: '✗ Enter a numeric offset (e.g. 0.32 or -0.15).',
  noVoltmeter: '✗ No voltmeter component — tap “Enable voltmeter” first.',
  offsetCleared: '✓ Offset cleared on the device — showing raw reading.',
});

export interface ActionResult {
  text: string;
  /** Record fields to store. */
  patch?: Partial<DeviceRecord>;
  /** Fields to remove from the record. */
  remove?: string[];
}

export async function checkFirmware(record: DeviceRecord, host: string, rpc: ShellyRpcFn | null, battery: boolean): Promise<ActionResult> {
  if (!host || !rpc) return { text: ACTION_TEXTS.noHost };
  const info = await shellyFirmwareInfo(rpc);
  if (!info.version) return { text: `Couldn't reach the device${battery ? ' — wake it (press its button) and retry' : ''}.` };
  return {
    text: info.updateVersion ? `Update available: v${info.updateVersion}` : ACTION_TEXTS.upToDate,
    patch: { fwVersion: info.version, fwUpdateVersion: info.updateVersion },
  };
}

export async function updateFirmware(host: string, rpc: ShellyRpcFn | null): Promise<ActionResult> {
  if (!host || !rpc) return { text: ACTION_TEXTS.noHost };
  try {
    await shellyFirmwareUpdate(rpc);
    return { text: ACTION_TEXTS.updateStarted };
  } catch {
    return { text: ACTION_TEXTS.updateFailed };
  }
}

const round2 = (n: number): string => n.toFixed(2);

/** "🔄 Read now": the voltmeter's raw reading and, when the device corrects it, the corrected one. */
export async function readVoltage(rpc: ShellyRpcFn | null): Promise<string> {
  if (!rpc) return '✗ unreachable';
  try {
    const status = await rpc('Shelly.GetStatus', {});
    const id = voltmeterIdOf(status);
    const entry = id !== null && isRecord(status) ? status[`voltmeter:${id}`] : null;
    if (!isRecord(entry) || typeof entry.voltage !== 'number' || !Number.isFinite(entry.voltage)) return ACTION_TEXTS.noVoltmeterRead;
    const corrected = typeof entry.xvoltage === 'number' && Number.isFinite(entry.xvoltage) ? ` → ${round2(entry.xvoltage)} V` : '';
    return `raw ${round2(entry.voltage)} V${corrected}`;
  } catch (e) {
    return `✗ ${messageOf(e) || 'unreachable'}`;
  }
}

const PLAIN_DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/;

/**
 * A calibration offset as a number, or null. Only a plain decimal is taken (no exponent, no
 * "Infinity", nothing else): the offset becomes part of an expression the device evaluates.
 */
export function parseOffset(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  const s = String(value ?? '').trim();
  if (!PLAIN_DECIMAL.test(s)) return null;
  const n = Number(s);
  return Number.isFinite(n) ? n : null;
}

/** The voltmeter's correction for an offset: null fields clear it. */
export function offsetConfig(offset: number): { expr: string | null; unit: string | null } {
  return offset === 0 ? { expr: null, unit: null } : { expr: `x + (${String(offset)})`, unit: 'V' };
}

export interface OffsetInput {
  host: string;
  /** The offset the button gives (0 for "Clear"), else undefined. */
  given?: number;
  /** What the field holds. */
  typed?: string;
  recordOffset?: unknown;
  battery: boolean;
}

export async function applyVoltageOffset(input: OffsetInput, rpc: ShellyRpcFn | null): Promise<ActionResult> {
  if (!input.host || !rpc) return { text: ACTION_TEXTS.offsetNoHost };
  const typed = (input.typed ?? '').trim();
  const raw = input.given !== undefined ? input.given : typed !== '' ? typed : input.recordOffset ?? 0;
  const offset = parseOffset(raw);
  if (offset === null) return { text: ACTION_TEXTS.badOffset };
  try {
    const id = voltmeterIdOf(await rpc('Shelly.GetStatus', {}));
    if (id === null) return { text: ACTION_TEXTS.noVoltmeter };
    await rpc('Voltmeter.SetConfig', { id, config: { xvoltage: offsetConfig(offset) } });
  } catch (e) {
    return { text: `✗ ${messageOf(e) || 'failed'}${input.battery ? ' — wake the device and retry' : ''}` };
  }
  if (offset === 0) return { text: ACTION_TEXTS.offsetCleared, remove: ['voltCalOffset'] };
  return {
    text: `✓ Offset ${offset >= 0 ? '+' : ''}${String(offset)} V written to the device (local + cloud now corrected).`,
    patch: { voltCalOffset: offset },
  };
}
