// The device actions the Settings screen hands to the device list: the firmware check and
// update, the voltmeter's reading and calibration, the Normal Run profile's saves and the
// older profile keys moved into a valve's record when it is opened, and the removal of a
// device. Each runs at the device's LAN address with the vessel's device password, stores
// what it learnt in the record, answers the sentence for the panel's line and never throws.

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { applyVoltageOffset, checkFirmware, readVoltage, updateFirmware, type ActionResult } from './deviceConfigModel';
import { isBatterySensor } from '../health/deviceHealth';
import { deviceLocalHost } from '../shared/deviceHelpers';
import { devicesEnvironment } from '../devicesEnvironment';
import type { DeviceSettingsEnvironment } from './deviceSettingsEnvironment';
import { autoRestartPatch, migrateNormalRunKeys, normalRunPatch, writeAutoRestartKey, writeNormalRunKeys, type NormalRunProfile } from '../valves/normalRun';
import type { ShellyRpcFn } from '../shelly/shellyRpc';
import { readUnitSystem, valveKeyOf } from '../valves/valveConstants';

export interface DeviceActionHandlers {
  checkFirmware(device: DeviceRecord): Promise<string>;
  updateFirmware(device: DeviceRecord): Promise<string>;
  readVoltage(device: DeviceRecord): Promise<string>;
  /** `given` is the button's own offset ("Clear": 0); otherwise the typed one, else the record's. */
  applyVoltageOffset(device: DeviceRecord, given: number | undefined, typed: string): Promise<string>;
  saveNormalRun(device: DeviceRecord, profile: NormalRunProfile): void;
  saveAutoRestart(device: DeviceRecord, on: boolean): void;
  /** A row was expanded: a valve's profile kept in older keys moves into its record. */
  opened(device: DeviceRecord): void;
}

function store(env: DeviceSettingsEnvironment, device: DeviceRecord, r: ActionResult): string {
  if (r.patch) env.updateDevice(device.id, r.patch);
  if (r.remove?.length) {
    env.saveDevices(
      env.devices().map((d) => {
        if (d.id !== device.id) return d;
        const copy: Record<string, unknown> = { ...d };
        for (const k of r.remove ?? []) delete copy[k];
        return copy as DeviceRecord;
      }),
    );
  }
  return r.text;
}

export function deviceActionHandlers(env: () => DeviceSettingsEnvironment = () => devicesEnvironment().settings): DeviceActionHandlers {
  const at = (device: DeviceRecord) => {
    const e = env();
    const host = deviceLocalHost(device);
    return { e, host, rpc: host ? e.rpcAt(host) : null };
  };
  return {
    async checkFirmware(device) {
      const { e, host, rpc } = at(device);
      return store(e, device, await checkFirmware(device, host, rpc, isBatterySensor(device)));
    },
    async updateFirmware(device) {
      const { host, rpc } = at(device);
      return (await updateFirmware(host, rpc)).text;
    },
    async readVoltage(device) {
      const { rpc } = at(device);
      return readVoltage(rpc);
    },
    async applyVoltageOffset(device, given, typed) {
      const { e, host, rpc } = at(device);
      const r = await applyVoltageOffset(
        { host, given, typed, recordOffset: device.voltCalOffset, battery: isBatterySensor(device) },
        rpc,
      );
      return store(e, device, r);
    },
    saveNormalRun(device, profile) {
      const e = env();
      const patch = normalRunPatch(device, profile, readUnitSystem());
      if (patch) e.updateDevice(device.id, { ...patch });
      writeNormalRunKeys(valveKeyOf(device), profile, e.storage());
    },
    saveAutoRestart(device, on) {
      const e = env();
      const patch = autoRestartPatch(device, on);
      if (patch) e.updateDevice(device.id, patch);
      writeAutoRestartKey(valveKeyOf(device), on, e.storage());
    },
    opened(device) {
      if (device.type !== 'linktap_valve') return;
      const e = env();
      const patch = migrateNormalRunKeys(device, readUnitSystem(), e.storage());
      if (patch) e.updateDevice(device.id, { ...patch });
    },
  };
}

// ---- Removal ----------------------------------------------------------------------------

export interface RemovalDeps {
  /** Whether this build reaches the LAN (a browser build does not). */
  lanAccess: boolean;
  rpcAt(host: string): ShellyRpcFn;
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
  /** Reads the list again and collapses the device. */
  reload(): void;
}

export interface RemovalOutcome {
  /** Whether the factory reset went out. */
  resetSent: boolean;
}

type Rec = DeviceRecord & Record<string, unknown>;

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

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
export async function removeDeviceSteps(device: DeviceRecord, opts: { factoryReset: boolean }, deps: RemovalDeps): Promise<RemovalOutcome> {
  const d = device as Rec;
  const resetSent = opts.factoryReset ? await factoryReset(d, deps) : false;

  // A router's GPS names its router in `gpsRouterId`; a router the hub runs says so in
  // `netManagedBy`; a source the hub polls itself has `gpsViaHub`.
  if (d.type === 'gps_source') {
    const routerId = text(d.gpsRouterId);
    const router = routerId ? deps.getDevices().find((r) => r.id === routerId) : undefined;
    if (router?.netManagedBy === 'hub') {
      await quietly(() => deps.hubRouterAction(routerId, 'gps', { gpsEnabled: false }));
      await quietly(() => deps.updateDevice(routerId, { netProvidesGps: false }));
    } else if (d.gpsViaHub === true) {
      await quietly(() => deps.hubGpsConfigure(d.id, false));
    }
  }
  const isRouter = d.type === 'network_device';
  if (isRouter && d.netManagedBy === 'hub') {
    await quietly(() => deps.hubRouterAction(d.id, 'remove'));
    for (const linked of deps.getDevices()) {
      if (linked.type === 'gps_source' && linked.gpsRouterId === d.id) await quietly(() => deps.removeDevice(linked.id));
    }
  }

  await quietly(() => deps.removeDevice(d.id));
  if (d.type === 'gps_source') await quietly(() => deps.forgetGpsCredential(d.id));
  if (isRouter) {
    await quietly(() => deps.deleteRouterCredential(d.id));
    await quietly(() => deps.revokeDeviceToken(d.id));
  }
  await quietly(() => deps.reload());
  return { resetSent };
}
