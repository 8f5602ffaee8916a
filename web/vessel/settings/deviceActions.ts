// The device actions the Settings screen lends to the device panels: firmware, the
// voltmeter's reading and calibration, and removal. Each answers the sentence for the
// panel's message line and never throws.

import type { DeviceRecord } from '../../core/store/VehicleManager';

/** One Shelly RPC call on a device, authenticated with the vessel's device password. */
export type DeviceRpc = (method: string, params: Record<string, unknown>) => Promise<unknown>;

export interface DeviceActionDeps {
  /** The RPC client for a device's address (the vessel password applied). */
  rpcAt(host: string): DeviceRpc;
  updateDevice(id: string, fields: Partial<DeviceRecord> & Record<string, unknown>): void;
}

type Rec = DeviceRecord & Record<string, unknown>;

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : '');

/** Battery sensors sleep between reports: the user has to wake them. */
export function isBatteryDevice(d: Rec): boolean {
  return d.batteryPowered === true || d.role === 'Flood Sensor' || d.role === 'Environmental Sensor';
}

// ---- Firmware ---------------------------------------------------------------------------

export async function checkFirmware(d: Rec, deps: DeviceActionDeps): Promise<string> {
  const host = text(d.localIp);
  if (!host) return 'No local address for this device.';
  try {
    const rpc = deps.rpcAt(host);
    const info = await rpc('Shelly.GetDeviceInfo', {});
    const check = await rpc('Shelly.CheckForUpdate', {});
    const version = isRecord(info) ? text(info.ver) : '';
    const stable = isRecord(check) && isRecord(check.stable) ? text(check.stable.version) : '';
    const update = stable && stable !== version ? stable : '';
    deps.updateDevice(d.id, { fwVersion: version, fwUpdateVersion: update });
    return update ? `Update available: v${update}` : 'Up to date.';
  } catch {
    return isBatteryDevice(d) ? 'Couldn’t reach the device — wake it (press its button) and retry.' : 'Couldn’t reach the device.';
  }
}

export const FIRMWARE_UPDATING_TEXT = 'Updating… the device downloads + reboots (~1–2 min). Keep it powered.';

export async function updateFirmware(d: Rec, deps: DeviceActionDeps): Promise<string> {
  const host = text(d.localIp);
  if (!host) return 'No local address for this device.';
  try {
    await deps.rpcAt(host)('Shelly.Update', { stage: 'stable' });
    return 'Update started — re-check in a couple minutes once it reboots.';
  } catch {
    return 'Failed to start the update.';
  }
}

// ---- Voltmeter --------------------------------------------------------------------------

/** The first voltmeter component in a status: its id and readings. */
function voltmeterOf(status: unknown): { id: number; voltage: number | null; corrected: number | null } | null {
  if (!isRecord(status)) return null;
  for (const [key, value] of Object.entries(status)) {
    const m = /^voltmeter:(\d+)$/.exec(key);
    if (!m) continue;
    const v = isRecord(value) ? value : {};
    const num = (x: unknown) => (typeof x === 'number' && Number.isFinite(x) ? x : null);
    return { id: Number(m[1]), voltage: num(v.voltage), corrected: num(v.xvoltage) };
  }
  return null;
}

export async function readVoltage(d: Rec, deps: DeviceActionDeps): Promise<string> {
  const host = text(d.localIp);
  try {
    const vm = voltmeterOf(await deps.rpcAt(host)('Shelly.GetStatus', {}));
    if (!vm || vm.voltage === null) return 'no voltmeter — enable it first';
    return `raw ${vm.voltage.toFixed(2)} V` + (vm.corrected !== null ? ` → ${vm.corrected.toFixed(2)} V` : '');
  } catch (e) {
    return '✗ ' + (messageOf(e) || 'unreachable');
  }
}

/**
 * A typed offset as a number: only when the whole trimmed text is one number, so nothing
 * typed ever reaches the device's expression.
 */
export function parseOffset(typed: string): number | null {
  const t = typed.trim();
  if (!/^[-+]?(?:\d+(?:\.\d*)?|\.\d+)$/.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

export async function applyVoltageOffset(d: Rec, typed: string, deps: DeviceActionDeps): Promise<string> {
  const offset = parseOffset(typed);
  if (offset === null) return '✗ Enter a numeric offset (e.g. 0.32 or -0.15).';
  const host = text(d.localIp);
  if (!host) return '✗ No local address for this device.';
  try {
    const rpc = deps.rpcAt(host);
    const vm = voltmeterOf(await rpc('Shelly.GetStatus', {}));
    if (!vm) return '✗ No voltmeter component — tap “Enable voltmeter” first.';
    const cleared = offset === 0;
    // The expression is built from the parsed number, never from the typed text.
    const xvoltage = cleared ? { expr: null, unit: null } : { expr: `x + (${offset})`, unit: 'V' };
    await rpc('Voltmeter.SetConfig', { id: vm.id, config: { xvoltage } });
    deps.updateDevice(d.id, { voltCalOffset: cleared ? undefined : offset });
    if (cleared) return '✓ Offset cleared on the device — showing raw reading.';
    return `✓ Offset ${offset >= 0 ? '+' : ''}${offset} V written to the device (local + cloud now corrected).`;
  } catch (e) {
    return '✗ ' + (messageOf(e) || 'failed') + (isBatteryDevice(d) ? ' — wake the device and retry' : '');
  }
}

// ---- Removal ----------------------------------------------------------------------------

export interface RemovalDeps {
  /** Whether this build reaches the LAN (a browser build does not). */
  lanAccess: boolean;
  rpcAt(host: string): DeviceRpc;
  /** The hub stops a router's GPS, or forgets a router it manages. */
  hubRouterAction(routerId: string, action: 'gps' | 'remove', params?: Record<string, unknown>): Promise<unknown>;
  /** Tells the hub a GPS source it reads is disabled. */
  hubGpsConfigure(sourceId: string, enabled: boolean): Promise<unknown>;
  forgetGpsCredential(id: string): void;
  deleteRouterCredential(id: string): Promise<unknown>;
  revokeDeviceToken(id: string): Promise<unknown>;
  getDevices(): DeviceRecord[];
  updateDevice(id: string, fields: Record<string, unknown>): void;
  removeDevice(id: string): void;
  reload(): void;
}

export interface RemovalOutcome {
  /** Whether the factory reset went out. */
  resetSent: boolean;
}

const quietly = async (p: () => Promise<unknown> | unknown) => {
  try {
    await p();
    return true;
  } catch {
    return false;
  }
};

/**
 * The factory reset goes through the authenticated RPC client, and only after the device at
 * the stored address names itself as this record's device: an address handed to another
 * device since would reset that one.
 */
async function factoryReset(d: Rec, deps: RemovalDeps): Promise<boolean> {
  const host = text(d.localIp);
  const expected = text(d.shellyDeviceId).toLowerCase();
  if (!deps.lanAccess || !host || !expected) return false;
  try {
    const rpc = deps.rpcAt(host);
    const info = await rpc('Shelly.GetDeviceInfo', {});
    if (!isRecord(info) || text(info.id).toLowerCase() !== expected) return false;
    await rpc('Shelly.FactoryReset', {});
    return true;
  } catch {
    return false;
  }
}

/** The removal's five steps, each failure ignored. */
export async function removeDeviceSteps(d: Rec, opts: { factoryReset: boolean }, deps: RemovalDeps): Promise<RemovalOutcome> {
  const resetSent = opts.factoryReset ? await factoryReset(d, deps) : false;

  if (d.type === 'gps_source') {
    const routerId = text(d.routerId);
    if (routerId && d.hubManaged === true) {
      await quietly(() => deps.hubRouterAction(routerId, 'gps', { gpsEnabled: false }));
      await quietly(() => deps.updateDevice(routerId, { netProvidesGps: false }));
    } else if (d.readByHub === true) {
      await quietly(() => deps.hubGpsConfigure(d.id, false));
    }
  }
  const isRouter = d.type === 'network_device';
  if (isRouter && d.hubManaged === true) {
    await quietly(() => deps.hubRouterAction(d.id, 'remove'));
    for (const linked of deps.getDevices()) {
      if (linked.type === 'gps_source' && (linked as Rec).routerId === d.id) await quietly(() => deps.removeDevice(linked.id));
    }
  }

  await quietly(() => deps.removeDevice(d.id));
  if (d.type === 'gps_source') await quietly(() => deps.forgetGpsCredential(d.id));
  if (isRouter) {
    await quietly(() => deps.deleteRouterCredential(d.id));
    await quietly(() => deps.revokeDeviceToken(d.id));
  }
  deps.reload();
  return { resetSent };
}

export interface DeviceActions {
  checkFirmware(d: DeviceRecord): Promise<string>;
  updateFirmware(d: DeviceRecord): Promise<string>;
  readVoltage(d: DeviceRecord): Promise<string>;
  applyVoltageOffset(d: DeviceRecord, typed: string): Promise<string>;
  /** Opens the removal dialog for the device. */
  askRemove(d: DeviceRecord): void;
  /** The device shown expanded (a second press collapses it). */
  expanded: string | null;
  toggleExpand(id: string): void;
}
