import { describe, expect, it } from 'vitest';

import { FakeShellyDevice, type FakeShellyDeviceOptions } from '../../../tests/fakes/shelly/device';
import { cameraDevices, cameraWebhookUrl } from '../shared/cameraDevices';
import type { ShellyRpcFn } from './shellyRpc';
import { disableShellyBle, ensureShellyVoltmeter, setShellyTempUnit, shellyFirmwareInfo, shellyFirmwareUpdate } from './shellySetup';
import { hubRecordIdOf } from './useHubLastSeen';
import type { DeviceRecord } from '../../core/store/VehicleManager';

function device(opts: FakeShellyDeviceOptions = {}) {
  const d = new FakeShellyDevice(opts);
  const rpc: ShellyRpcFn = async (method, params) => {
    const o = d.call(method, params);
    if ('error' in o) throw new Error(o.error.message);
    return o.result;
  };
  return { d, rpc };
}

describe('device set-up calls', () => {
  it.each([
    { restart: true, rebootFails: false, want: ['BLE.SetConfig', 'Shelly.Reboot'] },
    { restart: false, rebootFails: false, want: ['BLE.SetConfig'] },
    { restart: true, rebootFails: true, want: ['BLE.SetConfig'] },
  ])('Bluetooth off (restart required $restart, reboot fails $rebootFails)', async ({ restart, rebootFails, want }) => {
    const { d, rpc } = device({ bleRestartRequired: restart });
    if (rebootFails) d.fail({ method: 'Shelly.Reboot', error: { code: -1, message: 'no' } });
    await disableShellyBle(rpc);
    expect(d.setupLog.map((c) => c.method)).toEqual(want);
    expect(d.setupLog[0].params).toEqual({ config: { enable: false, rpc: { enable: false } } });
  });

  it.each([['f', 'F'], ['c', 'C'], ['', 'C']])('display unit "%s" → %s', async (unit, want) => {
    const { d, rpc } = device();
    await setShellyTempUnit(rpc, unit);
    expect(d.setupLog[0].params).toEqual({ config: { temperature_unit: want } });
  });

  it.each([
    { what: 'active in the status', opts: { status: { 'voltmeter:101': { voltage: 3 } }, sensorAddon: true }, reboot: true, want: { id: 101, rebooted: false }, calls: [] },
    { what: 'configured on the add-on', opts: { status: {}, sensorAddon: true, peripherals: { voltmeter: { 'voltmeter:100': {} } } }, reboot: true, want: { id: 100, rebooted: true }, calls: ['Shelly.Reboot'] },
    { what: 'added to the add-on', opts: { status: {}, sensorAddon: true }, reboot: true, want: { id: 100, rebooted: true }, calls: ['SensorAddon.AddPeripheral', 'Shelly.Reboot'] },
    { what: 'added without reboot', opts: { status: {}, sensorAddon: true }, reboot: false, want: { id: 100, rebooted: false }, calls: ['SensorAddon.AddPeripheral'] },
  ])('voltmeter $what', async ({ opts, reboot, want, calls }) => {
    const { d, rpc } = device(opts);
    expect(await ensureShellyVoltmeter(rpc, { reboot })).toEqual(want);
    expect(d.setupLog.map((c) => c.method)).toEqual(calls);
  });

  it('a device without the add-on refuses the voltmeter with its own sentence', async () => {
    const { rpc } = device({ status: {}, sensorAddon: false });
    await expect(ensureShellyVoltmeter(rpc)).rejects.toThrow('No handler for SensorAddon.AddPeripheral');
  });

  it.each([
    { what: 'an update offered', opts: { ver: '1.4.4', stableUpdate: '1.5.0' }, fail: null, want: { version: '1.4.4', updateVersion: '1.5.0' } },
    { what: 'the same version offered', opts: { ver: '1.5.0', stableUpdate: '1.5.0' }, fail: null, want: { version: '1.5.0', updateVersion: '' } },
    { what: 'device info failing', opts: { stableUpdate: '1.5.0' }, fail: 'Shelly.GetDeviceInfo', want: { version: '', updateVersion: '1.5.0' } },
    { what: 'the update check failing', opts: { ver: '1.4.4' }, fail: 'Shelly.CheckForUpdate', want: { version: '1.4.4', updateVersion: '' } },
  ])('firmware info with $what', async ({ opts, fail, want }) => {
    const { d, rpc } = device(opts);
    if (fail) d.fail({ method: fail, error: { code: -1, message: 'x' } });
    expect(await shellyFirmwareInfo(rpc)).toEqual(want);
  });

  it('asks for the stable firmware', async () => {
    const { d, rpc } = device();
    await shellyFirmwareUpdate(rpc);
    expect(d.setupLog).toEqual([{ method: 'Shelly.Update', params: { stage: 'stable' } }]);
  });
});

const dev = (id: string, type: DeviceRecord['type'], extra: Partial<DeviceRecord> = {}): DeviceRecord => ({ id, name: id, type, role: '', ...extra });

describe('records', () => {
  it.each([
    { devices: [dev('hub_b', 'network_device'), dev('mgt_net_x', 'network_device', { hubRole: true })], want: 'hub_b' },
    { devices: [dev('hub_a', 'network_device', { enabled: false }), dev('zz', 'network_device', { hubRole: true })], want: 'zz' },
    { devices: [dev('hub_a', 'shelly_sensor'), dev('mgt_net_1', 'network_device')], want: null },
  ])('the hub record is $want', ({ devices, want }) => expect(hubRecordIdOf(devices)).toBe(want));

  it('lists enabled cameras and writes their motion hook as a form query', () => {
    const cams = [dev('cam1', 'camera'), dev('cam2', 'camera', { enabled: false }), dev('s', 'shelly_sensor')];
    expect(cameraDevices(cams).map((d) => d.id)).toEqual(['cam1']);
    expect(cameraWebhookUrl('https://api.example.test/', 'v_boat', 'cam 1', 'k+/=')).toBe(
      'https://api.example.test/api/camera?vid=v_boat&device=cam+1&event=camera.motion&k=k%2B%2F%3D',
    );
  });
});
