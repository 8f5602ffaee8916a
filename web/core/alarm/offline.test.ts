import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../base/webStorage';
import { clampOfflineMins, getOfflineThresholdMs, isDeviceOffline, offlineKind } from './offline';

const HOUR = 3_600_000;
const NOW = 1_700_000_000_000;

describe('clampOfflineMins', () => {
  it.each([
    { value: '15', kind: 'device' as const, want: 360 },
    { value: '5', kind: 'hub' as const, want: 10 },
    { value: '20000', kind: 'device' as const, want: 10080 },
    { value: '20000', kind: 'hub' as const, want: 10080 },
    { value: '', kind: 'device' as const, want: 360 },
    { value: '', kind: 'hub' as const, want: 360 },
    { value: '0', kind: 'hub' as const, want: 360 },
    { value: '-30', kind: 'hub' as const, want: 360 },
    { value: 'soon', kind: 'device' as const, want: 360 },
    { value: '45.6', kind: 'hub' as const, want: 46 },
    { value: '720', kind: 'device' as const, want: 720 },
  ])('$value for a $kind → $want', ({ value, kind, want }) => expect(clampOfflineMins(value, kind)).toBe(want));

  it('reads each kind from its own key', () => {
    const s = new MemoryStorage();
    s.setItem('sh_offline_hub_mins', '30');
    s.setItem('sh_offline_device_mins', '15');
    expect(getOfflineThresholdMs('hub', s)).toBe(30 * 60_000);
    expect(getOfflineThresholdMs('device', s)).toBe(360 * 60_000);
  });
});

describe('offline kind', () => {
  it.each([
    { device: { id: 'hub_1', type: 'network_device' }, want: 'hub' },
    { device: { id: 'mgt_net_1', type: 'network_device', hubRole: true }, want: 'hub' },
    { device: { id: 'mgt_sh_1', type: 'shelly_sensor', role: 'Flood Sensor' }, want: 'hub' },
    { device: { id: 'mgt_sh_2', type: 'shelly_sensor', role: 'Environmental Sensor' }, want: 'hub' },
    { device: { id: 'mgt_sh_3', type: 'shelly_sensor', role: 'Switch', batteryPowered: true }, want: 'hub' },
    { device: { id: 'mgt_sh_4', type: 'shelly_sensor', role: 'Switch' }, want: 'device' },
    { device: { id: 'mgt_lt_1', type: 'linktap_valve', role: 'Fresh Water' }, want: 'device' },
  ])('$device.id ($device.role) is a $want', ({ device, want }) => expect(offlineKind(device)).toBe(want));
});

describe('isDeviceOffline', () => {
  const flood = { id: 'mgt_sh_1', type: 'shelly_sensor', role: 'Flood Sensor' };
  const router = { id: 'mgt_net_1', type: 'network_device', role: 'Connectivity' };
  const week = 10080 * 60_000;

  it('a flood sensor last heard 25 hours ago is offline even with a 7-day threshold', () => {
    expect(isDeviceOffline(flood, NOW - 25 * HOUR, undefined, NOW, week)).toBe(true);
    expect(isDeviceOffline(flood, NOW - 23 * HOUR, undefined, NOW, week)).toBe(false);
  });

  it.each([
    { what: 'recent report keeps a battery sensor seen', device: flood, update: NOW - 3 * HOUR, report: NOW - HOUR, limit: 2 * HOUR, want: false },
    { what: 'a report does not count for a mains device', device: router, update: NOW - 3 * HOUR, report: NOW - HOUR, limit: 2 * HOUR, want: true },
    { what: 'never heard is not offline', device: router, update: 0, report: undefined, limit: HOUR, want: false },
    { what: 'exactly at the limit is not yet offline', device: router, update: NOW - HOUR, report: undefined, limit: HOUR, want: false },
    { what: 'a report alone for a battery sensor', device: flood, update: undefined, report: NOW - 3 * HOUR, limit: 2 * HOUR, want: true },
  ])('$what', ({ device, update, report, limit, want }) =>
    expect(isDeviceOffline(device, update, report, NOW, limit)).toBe(want));
});
