// The device actions the Settings screen hands to the device list: the firmware check and
// update, the voltmeter's reading and calibration, and the Normal Run profile's saves. Each
// runs at the device's LAN address with the vessel's device password and stores what it
// learnt in the record.

import type { DeviceRecord } from '../core/store/VehicleManager';
import { applyVoltageOffset, checkFirmware, readVoltage, updateFirmware, type ActionResult } from './deviceConfigModel';
import { isBatterySensor } from './deviceHealth';
import { deviceLocalHost } from './deviceHelpers';
import { deviceSettingsEnvironment, type DeviceSettingsEnvironment } from './deviceSettingsEnvironment';
import { autoRestartPatch, normalRunPatch, writeAutoRestartKey, writeNormalRunKeys, type NormalRunProfile } from './normalRun';
import { readUnitSystem, valveKeyOf } from './valveConstants';

export interface DeviceActionHandlers {
  checkFirmware(device: DeviceRecord): Promise<string>;
  updateFirmware(device: DeviceRecord): Promise<string>;
  readVoltage(device: DeviceRecord): Promise<string>;
  /** `given` is the button's own offset ("Clear": 0); otherwise the typed one, else the record's. */
  applyVoltageOffset(device: DeviceRecord, given: number | undefined, typed: string): Promise<string>;
  saveNormalRun(device: DeviceRecord, profile: NormalRunProfile): void;
  saveAutoRestart(device: DeviceRecord, on: boolean): void;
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

export function deviceActionHandlers(env: () => DeviceSettingsEnvironment = deviceSettingsEnvironment): DeviceActionHandlers {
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
  };
}
