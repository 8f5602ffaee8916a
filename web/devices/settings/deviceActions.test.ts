import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { getDevices, saveDevices, type DeviceRecord } from '../../core/store/VehicleManager';
import { deviceActionHandlers, removeDeviceSteps, type RemovalDeps } from './deviceActions';
import { setDevicesEnvironment } from '../devicesEnvironment';

let undo: () => void = () => {};
beforeEach(() => setWebStorage(new MemoryStorage()));
afterEach(() => {
  undo();
  setWebStorage(null);
});

const sensor = (fields: Record<string, unknown> = {}) =>
  ({ id: 'd1', name: 'Bilge', type: 'shelly_sensor', role: 'Low Power Sensor', localIp: '192.168.1.30', ...fields }) as DeviceRecord;

describe('the calibration the device list runs', () => {
  it('stores the written offset in the record, and removes it when cleared', async () => {
    const calls: [string, Record<string, unknown>][] = [];
    undo = setDevicesEnvironment({
      settings: {
        rpcAt: () => async (method: string, params?: Record<string, unknown>) => {
          calls.push([method, params ?? {}]);
          return method === 'Shelly.GetStatus' ? { 'voltmeter:100': { voltage: 12.31 } } : {};
        },
      },
    });
    saveDevices([sensor()]);
    const h = deviceActionHandlers();
    expect(await h.applyVoltageOffset(getDevices()[0], undefined, '0.32')).toBe('✓ Offset +0.32 V written to the device (local + cloud now corrected).');
    expect(getDevices()[0].voltCalOffset).toBe(0.32);
    expect(await h.applyVoltageOffset(getDevices()[0], 0, '0.32')).toBe('✓ Offset cleared on the device — showing raw reading.');
    expect(getDevices()[0]).not.toHaveProperty('voltCalOffset');
    expect(calls.filter(([m]) => m === 'Voltmeter.SetConfig').map(([, p]) => p)).toEqual([
      { id: 100, config: { xvoltage: { expr: 'x + (0.32)', unit: 'V' } } },
      { id: 100, config: { xvoltage: { expr: null, unit: null } } },
    ]);
  });
});

function removal(fail: boolean, devices: DeviceRecord[] = []) {
  const log: string[] = [];
  const down = (what: string) => async () => {
    log.push(what);
    if (fail) throw new Error('unreachable');
  };
  const deps: RemovalDeps = {
    lanAccess: true,
    rpcAt: () => async () => {
      throw new Error('unreachable');
    },
    hubRouterAction: async (id, action, params) => down(`hub ${action} ${id}${params ? ' ' + JSON.stringify(params) : ''}`)(),
    hubGpsConfigure: async (id, enabled) => down(`hub gps ${id} ${enabled}`)(),
    forgetGpsCredential: (id) => log.push(`forget gps ${id}`),
    deleteRouterCredential: async (id) => down(`delete credential ${id}`)(),
    revokeDeviceToken: async (id) => down(`revoke token ${id}`)(),
    getDevices: () => devices,
    updateDevice: (id, f) => log.push(`update ${id} ${JSON.stringify(f)}`),
    removeDevice: (id) => log.push(`remove ${id}`),
    reload: () => log.push('reload'),
  };
  return { log, deps };
}

const router = (id: string, fields: Record<string, unknown> = {}) => ({ id, name: 'Router', type: 'network_device', role: 'Router', ...fields }) as DeviceRecord;
const gpsOf = (id: string, fields: Record<string, unknown>) => ({ id, name: 'GPS', type: 'gps_source', role: 'GPS', ...fields }) as DeviceRecord;

describe('removing a device', () => {
  it.each([
    {
      name: 'a router the hub manages, with hub and cloud down: the hub is asked, its GPS goes, and the record, credential and token still go',
      device: router('r1', { netManagedBy: 'hub' }),
      devices: [router('r1', { netManagedBy: 'hub' }), gpsOf('g1', { gpsRouterId: 'r1', gpsViaHub: true }), gpsOf('g2', {})],
      fail: true,
      want: ['hub remove r1', 'remove g1', 'remove r1', 'delete credential r1', 'revoke token r1', 'reload'],
    },
    {
      name: 'an app-managed router: no hub call',
      device: router('r2', { netVendor: 'glinet' }),
      devices: [],
      fail: false,
      want: ['remove r2', 'delete credential r2', 'revoke token r2', 'reload'],
    },
    {
      name: 'the GPS of a router the hub manages: the hub stops it and the router no longer provides GPS',
      device: gpsOf('g1', { gpsRouterId: 'r1', gpsViaHub: true }),
      devices: [router('r1', { netManagedBy: 'hub' })],
      fail: false,
      want: ['hub gps r1 {"gpsEnabled":false}', 'update r1 {"netProvidesGps":false}', 'remove g1', 'forget gps g1', 'reload'],
    },
    {
      name: 'a source the hub polls: the hub is told it is off',
      device: gpsOf('g3', { gpsSource: 'nmea', gpsViaHub: true }),
      devices: [],
      fail: false,
      want: ['hub gps g3 false', 'remove g3', 'forget gps g3', 'reload'],
    },
  ])('$name', async ({ device, devices, fail, want }) => {
    const { log, deps } = removal(fail, devices);
    await removeDeviceSteps(device, { factoryReset: false }, deps);
    expect(log).toEqual(want);
  });

  it('a factory reset is sent only when the device at the address names itself as this record', async () => {
    for (const [answerId, sent] of [
      ['shellyplus1-abc', true],
      ['shellyplus1-other', false],
    ] as const) {
      const methods: string[] = [];
      const { deps } = removal(false);
      deps.rpcAt = () => async (method) => {
        methods.push(method);
        return method === 'Shelly.GetDeviceInfo' ? { id: answerId } : {};
      };
      const r = await removeDeviceSteps(sensor({ shellyDeviceId: 'ShellyPlus1-ABC' }), { factoryReset: true }, deps);
      expect(r.resetSent).toBe(sent);
      expect(methods.includes('Shelly.FactoryReset')).toBe(sent);
    }
  });
});
