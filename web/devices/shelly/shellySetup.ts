// The set-up calls the device wizards make on a Shelly device, each through an `rpc` seam
// (the LAN call bound to the device, or the Bluetooth channel), and switch control.

import { isPlainObject as isRecord } from '../../core/base/guards';
import { voltmeterIdOf } from '../shared/deviceHelpers';
import { quietly, shellyHa1, shellyRpc, type ShellyRpcDeps, type ShellyRpcFn } from './shellyRpc';

/** Turns Bluetooth (and RPC over it) off, rebooting when the device asks for it. */
export async function disableShellyBle(rpc: ShellyRpcFn): Promise<void> {
  const answer = await rpc('BLE.SetConfig', { config: { enable: false, rpc: { enable: false } } });
  if (isRecord(answer) && answer.restart_required === true) await quietly(() => rpc('Shelly.Reboot', {}));
}

/** The unit the device's own display shows: "F" for "f", else "C". */
export async function setShellyTempUnit(rpc: ShellyRpcFn, unit: string): Promise<void> {
  await rpc('HT_UI.SetConfig', { config: { temperature_unit: unit === 'f' ? 'F' : 'C' } });
}

export interface VoltmeterResult {
  id: number | null;
  rebooted: boolean;
}

/**
 * Makes sure the sensor add-on's voltmeter exists: an active one in the status is used as
 * is; otherwise a configured one, else a newly added one, takes effect after a reboot.
 */
export async function ensureShellyVoltmeter(
  rpc: ShellyRpcFn,
  { reboot = true }: { reboot?: boolean } = {},
): Promise<VoltmeterResult> {
  const active = voltmeterIdOf(await quietly(() => rpc('Shelly.GetStatus', {})));
  if (active !== null) return { id: active, rebooted: false };

  const peripherals = await quietly(() => rpc('SensorAddon.GetPeripherals', {}));
  let id = voltmeterIdOf(isRecord(peripherals) && isRecord(peripherals.voltmeter) ? peripherals.voltmeter : peripherals);
  // A device without the add-on refuses this; its sentence is the one the wizard shows.
  if (id === null) id = voltmeterIdOf(await rpc('SensorAddon.AddPeripheral', { type: 'voltmeter' }));

  if (id !== null && reboot) {
    await quietly(() => rpc('Shelly.Reboot', {}));
    return { id, rebooted: true };
  }
  return { id, rebooted: false };
}

export interface ShellyFirmwareInfo {
  /** The running version, or "" when it could not be read. */
  version: string;
  /** The stable version offered when it differs from the running one, else "". */
  updateVersion: string;
}

export async function shellyFirmwareInfo(rpc: ShellyRpcFn): Promise<ShellyFirmwareInfo> {
  const info = await quietly(() => rpc('Shelly.GetDeviceInfo', {}));
  const version = isRecord(info) && typeof info.ver === 'string' ? info.ver : '';
  const check = await quietly(() => rpc('Shelly.CheckForUpdate', {}));
  const stable = isRecord(check) && isRecord(check.stable) && typeof check.stable.version === 'string' ? check.stable.version : '';
  return { version, updateVersion: stable && stable !== version ? stable : '' };
}

export async function shellyFirmwareUpdate(rpc: ShellyRpcFn): Promise<void> {
  await rpc('Shelly.Update', { stage: 'stable' });
}

/** Sets the device password (user "admin"), authenticating with the current one. */
export async function shellySetPassword(
  host: string,
  realm: string,
  newPassword: string,
  currentPassword: string,
  deps: ShellyRpcDeps = {},
): Promise<void> {
  const ha1 = await shellyHa1(realm, newPassword);
  await shellyRpc(host, 'Shelly.SetAuth', { user: 'admin', realm, ha1 }, currentPassword, deps);
}

export async function setShellySwitch(
  host: string,
  channel: number,
  on: boolean,
  password: string,
  deps: ShellyRpcDeps = {},
): Promise<unknown> {
  return shellyRpc(host, 'Switch.Set', { id: channel, on }, password, deps);
}

/** A record's switch channel: an integer 0 to 7, anything else 0. */
export function switchChannelOf(value: unknown): number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= 7 ? value : 0;
}

export interface SwitchState {
  on: boolean | null;
  watts: number | null;
}

export function switchStateOf(status: unknown, channel: number): SwitchState {
  const entry = isRecord(status) ? status[`switch:${channel}`] : undefined;
  if (!isRecord(entry)) return { on: null, watts: null };
  return {
    on: typeof entry.output === 'boolean' ? entry.output : null,
    watts: typeof entry.apower === 'number' && Number.isFinite(entry.apower) ? entry.apower : null,
  };
}
