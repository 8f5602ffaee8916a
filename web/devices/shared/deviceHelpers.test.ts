import { describe, expect, it } from 'vitest';

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { deviceLocalHost, voltmeterIdOf } from './deviceHelpers';

const rec = (fields: Partial<DeviceRecord>): DeviceRecord => ({ id: 'x', name: 'X', type: 'shelly_sensor', role: '', ...fields });

describe('deviceLocalHost', () => {
  it.each([
    { fields: { localIp: ' 192.168.1.50 ', shellyDeviceId: 'shellyplusuni-1' }, want: '192.168.1.50' },
    { fields: { shellyDeviceId: 'ShellyPlusUni-A1B2' }, want: 'shellyplusuni-a1b2.local' },
    { fields: { shellyDeviceId: 'UNKNOWN_SHELLY' }, want: '' },
    { fields: { shellyDeviceId: 'a1b2c3' }, want: '' },
    { fields: {}, want: '' },
  ])('$fields → "$want"', ({ fields, want }) => expect(deviceLocalHost(rec(fields))).toBe(want));
});

describe('voltmeterIdOf', () => {
  it.each([
    { status: { 'input:0': {}, 'voltmeter:100': { voltage: 12.1 } }, want: 100 },
    { status: { voltmeter: {}, 'voltmeter:x': {} }, want: null },
    { status: null, want: null },
  ])('$status → $want', ({ status, want }) => expect(voltmeterIdOf(status)).toBe(want));
});
