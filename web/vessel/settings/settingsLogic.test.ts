import { describe, expect, it, vi } from 'vitest';

import { readVesselSettings } from '../../core/store/vesselSettings';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { applyVoltageOffset, parseOffset, removeDeviceSteps, type DeviceRpc, type RemovalDeps } from './deviceActions';
import { changeDevicePassword } from './devicePassword';
import { choosePreset, editBatteryThreshold } from './thresholds';

function settings() {
  setWebStorage(new MemoryStorage());
  const s = readVesselSettings();
  setWebStorage(null);
  return s;
}

const volts = (s: ReturnType<typeof settings>) => [s.battCritVoltage, s.battLowVoltage, s.battNormalVoltage, s.battChargeVoltage, s.battOverVoltage];

describe('battery thresholds', () => {
  it('AGM at 24 V fills its preset; an edit rounds to one decimal and becomes custom', () => {
    const agm = choosePreset(settings(), 'agm', '24');
    expect(volts(agm)).toEqual([23.6, 24, 25.6, 27.2, 29.4]);
    const edited = editBatteryThreshold(agm, 'battLowVoltage', 24.06);
    expect(edited.battLowVoltage).toBe(24.1);
    expect(edited.battType).toBe('custom');
  });

  it('choosing custom keeps the values as they were', () => {
    const gel = choosePreset(settings(), 'gel', '12');
    expect(volts(choosePreset(gel, 'custom', '24'))).toEqual(volts(gel));
  });
});

const sensor = (fields: Record<string, unknown> = {}) =>
  ({ id: 'd1', name: 'Bilge', type: 'shelly_sensor', role: 'Voltmeter', localIp: '192.168.1.30', ...fields }) as DeviceRecord & Record<string, unknown>;

function voltmeterDevice() {
  const calls: [string, Record<string, unknown>][] = [];
  const rpc: DeviceRpc = async (method, params) => {
    calls.push([method, params]);
    if (method === 'Shelly.GetStatus') return { 'voltmeter:100': { voltage: 12.31 } };
    return {};
  };
  const updates: Record<string, unknown>[] = [];
  return { calls, updates, deps: { rpcAt: () => rpc, updateDevice: (_id: string, f: Record<string, unknown>) => updates.push(f) } };
}

describe('the voltage offset', () => {
  it.each([
    { typed: '0.32', expr: 'x + (0.32)', line: '✓ Offset +0.32 V written to the device (local + cloud now corrected).', stored: 0.32 },
    { typed: ' -0.15 ', expr: 'x + (-0.15)', line: '✓ Offset -0.15 V written to the device (local + cloud now corrected).', stored: -0.15 },
    { typed: '0', expr: null, line: '✓ Offset cleared on the device — showing raw reading.', stored: undefined },
  ])('"$typed"', async ({ typed, expr, line, stored }) => {
    const dev = voltmeterDevice();
    expect(await applyVoltageOffset(sensor(), typed, dev.deps)).toBe(line);
    const set = dev.calls.find(([m]) => m === 'Voltmeter.SetConfig')!;
    expect(set[1]).toEqual({ id: 100, config: { xvoltage: { expr, unit: expr === null ? null : 'V' } } });
    expect(dev.updates).toEqual([{ voltCalOffset: stored }]);
  });

  it.each(['abc', '0.3);x', '', '1e3', '0.3 0.4'])('"%s" is refused and nothing is sent', async (typed) => {
    const dev = voltmeterDevice();
    expect(await applyVoltageOffset(sensor(), typed, dev.deps)).toBe('✗ Enter a numeric offset (e.g. 0.32 or -0.15).');
    expect(dev.calls).toEqual([]);
    expect(parseOffset(typed)).toBeNull();
  });
});

function removal(fail: boolean) {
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
    hubRouterAction: async (id, action) => down(`hub ${action} ${id}`)(),
    hubGpsConfigure: async (id) => down(`hub gps off ${id}`)(),
    forgetGpsCredential: (id) => log.push(`forget gps ${id}`),
    deleteRouterCredential: async (id) => down(`delete credential ${id}`)(),
    revokeDeviceToken: async (id) => down(`revoke token ${id}`)(),
    getDevices: () => [],
    updateDevice: () => undefined,
    removeDevice: (id) => log.push(`remove ${id}`),
    reload: () => log.push('reload'),
  };
  return { log, deps };
}

describe('removing a device', () => {
  it('a hub-managed router with hub and cloud down: the record, its credential and its token still go', async () => {
    const { log, deps } = removal(true);
    await removeDeviceSteps({ id: 'r1', name: 'Router', type: 'network_device', role: 'Router', hubManaged: true } as never, { factoryReset: false }, deps);
    expect(log).toEqual(['hub remove r1', 'remove r1', 'delete credential r1', 'revoke token r1', 'reload']);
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

describe('the device password change', () => {
  const devices = [
    sensor({ id: 'a', name: 'Bilge', shellyDeviceId: 'shellyplus1-a' }),
    sensor({ id: 'b', name: 'Cabin sensor', localIp: '', mdnsHost: 'shellyht-b.local', shellyDeviceId: 'shellyht-b' }),
    sensor({ id: 'c', name: 'No id', shellyDeviceId: '' }),
  ];

  it('names the device that did not answer and stores the password', async () => {
    const storeForVessel = vi.fn(async () => true);
    const line = await changeDevicePassword(devices, 'new-pass', 'old-pass', {
      setOnDevice: async (host) => {
        if (host === 'shellyht-b.local') throw new Error('asleep');
      },
      storeForVessel,
    });
    expect(storeForVessel).toHaveBeenCalledWith('new-pass');
    expect(line).toBe(
      'Saved, but 1 device(s) did NOT update: Cabin sensor. Sleeping sensors update on next wake; otherwise re-secure them from the device panel (a factory reset + re-pair may be needed).',
    );
  });

  it.each([
    { stored: true, want: '✓ Password updated on 2 devices.' },
    { stored: false, want: 'The password changed on 2 of 2 devices, but the cloud could not store it yet' },
  ])('with the cloud storing it: $stored', async ({ stored, want }) => {
    const line = await changeDevicePassword(devices, 'n', 'o', { setOnDevice: async () => undefined, storeForVessel: async () => stored });
    expect(line).toContain(want);
    if (!stored) expect(line).not.toContain('✓');
  });
});
