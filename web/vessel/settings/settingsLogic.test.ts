import { describe, expect, it, vi } from 'vitest';

import { readVesselSettings } from '../../core/store/vesselSettings';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import type { DeviceRecord } from '../../core/store/VehicleManager';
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
