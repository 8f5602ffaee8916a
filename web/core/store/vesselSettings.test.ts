import { beforeEach, describe, expect, it } from 'vitest';
import { applyVesselSettings, DEFAULT_SHELLY_SERVER, readVesselSettings, writeVesselSettings } from './vesselSettings';
import { deviceTimeZone } from './vesselTime';
import { MemoryStorage, setWebStorage } from '../base/webStorage';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
});

describe('readVesselSettings', () => {
  it('gives every fallback on empty storage', () => {
    expect(readVesselSettings()).toEqual({
      vesselNickname: '',
      shellyLocalPassword: '',
      unitSystem: 'imperial',
      tempUnit: 'auto',
      timeZone: deviceTimeZone() ?? 'UTC',
      isCloudPollingActive: false,
      isLocalPollingActive: false,
      gatewayIp: '',
      gatewayId: '',
      shellyServer: DEFAULT_SHELLY_SERVER,
      shellyAuthKey: '',
      highPowerIds: ['', '', '', ''],
      lowPowerIds: ['', '', '', ''],
      floodSensorIds: ['', '', '', ''],
      notificationsEnabled: true,
      alarmSound: 'siren',
      alarmVolume: 1,
      alarmRepeatInterval: 'until',
      battType: 'flooded',
      battSystemV: '12',
      battLowVoltage: 12.2,
      battCritVoltage: 11.8,
      battNormalVoltage: 12.6,
      battOverVoltage: 15,
      battChargeVoltage: 13.6,
      shoreCritLowV: 104,
      shoreLowV: 114,
      shoreNormalV: 120,
      shoreHighV: 126,
      shoreCritHighV: 132,
    });
  });

  it.each([
    { key: 'lt_temp_unit', raw: 'c', field: 'tempUnit', want: 'c' },
    { key: 'lt_temp_unit', raw: 'kelvin', field: 'tempUnit', want: 'auto' },
    { key: 'lt_is_cloud_polling', raw: 'yes', field: 'isCloudPollingActive', want: false },
    { key: 'lt_is_local_polling', raw: 'true', field: 'isLocalPollingActive', want: true },
    { key: 'lt_notif_enabled', raw: 'false', field: 'notificationsEnabled', want: false },
    { key: 'lt_notif_enabled', raw: '0', field: 'notificationsEnabled', want: true },
    { key: 'lt_alarm_repeat', raw: '30', field: 'alarmRepeatInterval', want: '30' },
    { key: 'lt_alarm_repeat', raw: '45', field: 'alarmRepeatInterval', want: 'until' },
    { key: 'lt_alarm_vol', raw: '0.4', field: 'alarmVolume', want: 0.4 },
    { key: 'lt_alarm_vol', raw: 'loud', field: 'alarmVolume', want: 1 },
    { key: 'lt_batt_low_v', raw: '12.05', field: 'battLowVoltage', want: 12.05 },
    { key: 'lt_shore_high_v', raw: '', field: 'shoreHighV', want: 126 },
    { key: 'sh_flood', raw: 'not json', field: 'floodSensorIds', want: ['', '', '', ''] },
    { key: 'sh_flood', raw: '["a","b","",""]', field: 'floodSensorIds', want: ['a', 'b', '', ''] },
    { key: 'lt_tz', raw: 'Pacific/Fiji', field: 'timeZone', want: 'Pacific/Fiji' },
  ])('$key = $raw → $field $want', ({ key, raw, field, want }) => {
    storage.setItem(key, raw);
    expect(readVesselSettings()[field as keyof ReturnType<typeof readVesselSettings>]).toEqual(want);
  });
});

describe('writeVesselSettings', () => {
  it('stores every field as text and reads back the same object', () => {
    const s = readVesselSettings();
    const edited = { ...s, vesselNickname: 'Sea Breeze', tempUnit: 'f' as const, isLocalPollingActive: true, battLowVoltage: 12.3, highPowerIds: ['x', '', '', ''] };
    writeVesselSettings(edited);
    expect(storage.getItem('lt_batt_low_v')).toBe('12.3');
    expect(storage.getItem('lt_is_local_polling')).toBe('true');
    expect(storage.getItem('sh_high_power')).toBe('["x","","",""]');
    expect(readVesselSettings()).toEqual(edited);
  });

  it('stores an automatic temperature unit as the key’s own empty value', () => {
    storage.setItem('lt_temp_unit', 'c');
    writeVesselSettings({ ...readVesselSettings(), tempUnit: 'auto' });
    expect(storage.getItem('lt_temp_unit')).toBe('');
  });
});

it('applyVesselSettings hands each field to its setter', () => {
  const seen: Record<string, unknown> = {};
  applyVesselSettings(readVesselSettings(), {
    vesselNickname: (v) => (seen.name = v),
    shoreLowV: (v) => (seen.shore = v),
  });
  expect(seen).toEqual({ name: '', shore: 114 });
});
