import { describe, expect, it } from 'vitest';

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { FakeShellyDevice } from '../../../tests/fakes/shelly/device';
import {
  applyVoltageOffset,
  checkFirmware,
  clampRunHours,
  clampRunMinutes,
  deviceRowDetail,
  groupDevices,
  parseOffset,
  readVoltage,
  renamedTo,
  withPrimaryGps,
} from './deviceConfigModel';
import type { ShellyRpcFn } from '../shelly/shellyRpc';

const rec = (fields: Partial<DeviceRecord>): DeviceRecord => ({ id: 'x', name: 'X', type: 'shelly_sensor', role: '', ...fields });

const rpcOf =
  (d: FakeShellyDevice): ShellyRpcFn =>
  async (method, params) => {
    const o = d.call(method, params);
    if ('error' in o) throw new Error(o.error.message);
    return o.result;
  };

const uni = (status: Record<string, unknown> = { 'voltmeter:100': { id: 100, voltage: 12.345, xvoltage: 12.665 } }) =>
  new FakeShellyDevice({ id: 'shellyplusuni-a1', app: 'PlusUni', status });

describe('the device list', () => {
  it('groups by kind in order, a switch under Control and a valve under Fresh Water', () => {
    const groups = groupDevices([
      rec({ id: 'sw', role: 'Switch' }),
      rec({ id: 'v', type: 'linktap_valve', role: 'Fresh Water' }),
      rec({ id: 'g', type: 'gps_source', role: 'GPS' }),
    ]);
    expect(groups.map((g) => g.group.label)).toEqual([
      'Location / GPS',
      'Connectivity',
      'Fresh Water',
      'High Water/Flood',
      'Batteries',
      'Shore Power',
      'Environment',
      'Control',
    ]);
    expect(groups.map((g) => g.devices.map((d) => d.id))).toEqual([['g'], [], ['v'], [], [], [], [], ['sw']]);
  });

  it.each([
    { fields: { type: 'linktap_valve' as const, linktapDeviceId: 'LT1', shellyDeviceId: 'no' }, want: '🚰 LinkTap Valve · LT1' },
    { fields: { role: 'Switch', shellyDeviceId: 'shellyplus1-1' }, want: '🔌 Shelly Switch · shellyplus1-1' },
    { fields: { type: 'gps_source' as const, gpsSource: 'nmea' }, want: '📡 GPS Source · nmea' },
    { fields: { type: 'network_device' as const, netVendor: 'glinet' }, want: '📶 Router · glinet' },
    { fields: { type: 'network_device' as const, id: 'hub_fake000001', role: 'Hub', hubRole: true }, want: '🖥️ Hub · hub_fake000001' },
    { fields: { type: 'camera' as const, id: 'cam1' }, want: '📷 Camera · cam1' },
  ])('row detail $want', ({ fields, want }) => expect(deviceRowDetail(rec(fields))).toBe(want));

  it.each([
    { current: 'Bilge', typed: '   ', want: null },
    { current: 'Bilge', typed: 'Bilge', want: null },
    { current: 'Bilge', typed: ' Forward bilge ', want: 'Forward bilge' },
  ])('renaming “$current” to “$typed”', ({ current, typed, want }) => expect(renamedTo(current, typed)).toBe(want));

  it.each([
    { v: '30', hours: 23, minutes: 30 },
    { v: '-4', hours: 0, minutes: 0 },
    { v: '75', hours: 23, minutes: 59 },
    { v: 'abc', hours: 0, minutes: 0 },
    { v: '7.9', hours: 7, minutes: 7 },
  ])('Normal Run field $v', ({ v, hours, minutes }) => {
    expect(clampRunHours(v)).toBe(hours);
    expect(clampRunMinutes(v)).toBe(minutes);
  });

  it('making the third of three GPS sources primary leaves exactly one', () => {
    const list = withPrimaryGps(
      [
        rec({ id: 'a', type: 'gps_source', gpsPrimary: true }),
        rec({ id: 'b', type: 'gps_source' }),
        rec({ id: 'v', type: 'linktap_valve' }),
        rec({ id: 'c', type: 'gps_source', gpsPrimary: false }),
      ],
      'c',
    );
    expect(list.filter((d) => d.gpsPrimary === true).map((d) => d.id)).toEqual(['c']);
    expect(list.find((d) => d.id === 'a')).not.toHaveProperty('gpsPrimary');
  });
});

describe('voltage calibration', () => {
  const input = { host: '192.168.8.77', battery: false };

  it.each([
    { typed: '-0.15', expr: 'x + (-0.15)', unit: 'V', text: '✓ Offset -0.15 V written to the device (local + cloud now corrected).' },
    { typed: '0.32', expr: 'x + (0.32)', unit: 'V', text: '✓ Offset +0.32 V written to the device (local + cloud now corrected).' },
    { typed: '+.5', expr: 'x + (0.5)', unit: 'V', text: '✓ Offset +0.5 V written to the device (local + cloud now corrected).' },
    { typed: '0', expr: null, unit: null, text: '✓ Offset cleared on the device — showing raw reading.' },
  ])('offset “$typed”', async ({ typed, expr, unit, text }) => {
    const d = uni();
    const r = await applyVoltageOffset({ ...input, typed }, rpcOf(d));
    expect(r.text).toBe(text);
    expect(d.setupLog).toEqual([{ method: 'Voltmeter.SetConfig', params: { id: 100, config: { xvoltage: { expr, unit } } } }]);
    if (expr === null) expect(r.remove).toEqual(['voltCalOffset']);
    else expect(r.patch).toEqual({ voltCalOffset: Number(typed) });
  });

  it.each(['abc', '1e3', 'Infinity', '0.3)+(x', '0x10', '1,5'])('refuses “%s” without a call', async (typed) => {
    const d = uni();
    const r = await applyVoltageOffset({ ...input, typed }, rpcOf(d));
    expect(r.text).toBe('✗ Enter a numeric offset (e.g. 0.32 or -0.15).');
    expect(d.calls).toEqual([]);
  });

  it('the button’s own offset wins over the field, then the record’s', async () => {
    const d = uni();
    await applyVoltageOffset({ ...input, given: 0, typed: '0.4', recordOffset: 0.2 }, rpcOf(d));
    await applyVoltageOffset({ ...input, typed: ' ', recordOffset: 0.2 }, rpcOf(d));
    expect(d.setupLog.map((e) => (e.params.config as { xvoltage: { expr: unknown } }).xvoltage.expr)).toEqual([null, 'x + (0.2)']);
  });

  it('names a missing voltmeter, a missing address and a sleeping device', async () => {
    expect((await applyVoltageOffset({ ...input, typed: '1' }, rpcOf(uni({ sys: {} })))).text).toBe(
      '✗ No voltmeter component — tap “Enable voltmeter” first.',
    );
    expect((await applyVoltageOffset({ host: '', battery: false, typed: '1' }, rpcOf(uni()))).text).toBe('✗ No local address for this device.');
    const d = uni();
    d.fail({ method: 'Shelly.GetStatus', error: { code: -1, message: 'timed out' } });
    expect((await applyVoltageOffset({ ...input, battery: true, typed: '1' }, rpcOf(d))).text).toBe('✗ timed out — wake the device and retry');
  });

  it.each([
    { status: { 'voltmeter:100': { id: 100, voltage: 12.346, xvoltage: 12.668 } }, want: 'raw 12.35 V → 12.67 V' },
    { status: { 'voltmeter:100': { id: 100, voltage: 12.3 } }, want: 'raw 12.30 V' },
    { status: { sys: {} }, want: 'no voltmeter — enable it first' },
  ])('reads $want', async ({ status, want }) => expect(await readVoltage(rpcOf(uni(status)))).toBe(want));

  it('parses only plain decimals', () => {
    expect([' -0.15 ', '12', '3.', 'NaN', '', '- 1'].map(parseOffset)).toEqual([-0.15, 12, 3, null, null, null]);
  });
});

describe('firmware', () => {
  it('stores what the device reports and says whether an update is offered', async () => {
    const d = new FakeShellyDevice({ ver: '1.4.4', stableUpdate: '1.5.0' });
    expect(await checkFirmware(rec({}), 'h', rpcOf(d), false)).toEqual({
      text: 'Update available: v1.5.0',
      patch: { fwVersion: '1.4.4', fwUpdateVersion: '1.5.0' },
    });
    const down = new FakeShellyDevice();
    down.fail({ error: { code: -1, message: 'no' }, times: Infinity });
    expect((await checkFirmware(rec({}), 'h', rpcOf(down), true)).text).toBe("Couldn't reach the device — wake it (press its button) and retry.");
  });
});
