import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../../core/base/webStorage';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import {
  emptyCategoryText,
  isAlarmEvent,
  mainsReadEveryMs,
  sensorCardContent,
  sensorHosts,
  signalFreshness,
  sparklineGeometry,
  trendValueOf,
} from './sensorCardModel';

const rec = (role: string, extra: Record<string, unknown> = {}): DeviceRecord =>
  ({ id: 'mgt_sh_1', name: '', type: 'shelly_sensor', role, ...extra }) as DeviceRecord;

function settings(values: Record<string, string> = {}) {
  const s = new MemoryStorage();
  for (const [k, v] of Object.entries(values)) s.setItem(k, v);
  return s;
}

const battery = (v: number) => ({ 'voltmeter:100': { id: 100, xvoltage: v } });
const shore = (v: number) => ({ 'pm1:0': { voltage: v } });

describe('the sparkline', () => {
  it.each([
    { values: [1], opts: {}, want: null },
    { values: [10, 20], opts: {}, want: { points: [{ x: 5, y: 59 }, { x: 255, y: 5 }], lines: [] } },
    { values: [5, 5, 5], opts: {}, want: { points: [{ x: 5, y: 59 }, { x: 130, y: 59 }, { x: 255, y: 59 }], lines: [] } },
    // Values outside a given range are drawn at its edge; only thresholds inside it are drawn.
    {
      values: [0, 15, 30],
      opts: { min: 10, max: 20, thresholds: [{ v: 12.5, color: 'red' }, { v: 25, color: 'blue' }] },
      want: { points: [{ x: 5, y: 59 }, { x: 130, y: 32 }, { x: 255, y: 5 }], lines: [{ y: 45.5, color: 'red' }] },
    },
  ])('$values in $opts', ({ values, opts, want }) => {
    expect(sparklineGeometry(values, opts)).toEqual(want);
  });
});

describe('card content by role', () => {
  it.each([
    // Batteries, at and beside each threshold (defaults 11.8 / 12.2 / 13.6 / 15).
    { role: 'Low Power Sensor', data: battery(11.8), main: '11.80', word: 'CRITICAL', level: 'crit' },
    { role: 'Low Power Sensor', data: battery(12.2), main: '12.20', word: 'LOW', level: 'warn' },
    { role: 'Low Power Sensor', data: battery(12.6), main: '12.60', word: 'NORMAL', level: 'ok' },
    { role: 'Low Power Sensor', data: battery(13.6), main: '13.60', word: 'CHARGING', level: 'ok' },
    { role: 'Low Power Sensor', data: battery(15), main: '15.00', word: 'OVER-VOLTAGE', level: 'crit' },
    // Shore power (104 / 114 / 126 / 132).
    { role: 'High Power Sensor', data: shore(104), main: '104.0', word: 'CRITICAL LOW', level: 'crit' },
    { role: 'High Power Sensor', data: shore(114), main: '114.0', word: 'LOW', level: 'warn' },
    { role: 'High Power Sensor', data: shore(120.04), main: '120.0', word: 'NORMAL', level: 'ok' },
    { role: 'High Power Sensor', data: shore(126), main: '126.0', word: 'HIGH', level: 'warn' },
    { role: 'High Power Sensor', data: shore(132), main: '132.0', word: 'CRITICAL HIGH', level: 'crit' },
    { role: 'Environmental Sensor', data: { 'temperature:0': { tC: 1 } }, main: '1.0', word: 'FREEZE RISK', level: 'crit' },
    { role: 'Environmental Sensor', data: { 'temperature:0': { tC: 1.1 } }, main: '1.1', word: 'NORMAL', level: 'ok' },
    { role: 'Flood Sensor', data: { 'flood:0': { alarm: true } }, main: '🚨 FLOOD DETECTED', word: null, level: 'crit' },
    { role: 'Flood Sensor', data: { 'flood:0': { alarm: false } }, main: '✅ DRY (SAFE)', word: null, level: 'ok' },
    { role: 'Flood Sensor', data: {}, main: '—', word: null, level: 'none' },
    { role: 'Switch', data: { 'switch:0': { output: true } }, main: '🔌 ON', word: null, level: 'ok' },
    { role: 'Switch', data: { 'switch:0': { output: false } }, main: '⚪ OFF', word: null, level: 'ok' },
    { role: 'Switch', data: {}, main: '—', word: null, level: 'none' },
    { role: 'Pump', data: {}, main: 'Unknown Shelly Type', word: null, level: 'none' },
  ])('$role $data → $main $word', ({ role, data, main, word, level }) => {
    const c = sensorCardContent(rec(role, { tempUnit: 'c' }), data, settings());
    expect([c.main, c.classWord, c.level]).toEqual([main, word, level]);
  });

  it('a battery at 12.6 V: nominal 12.6 V, the trend from critical − 0.4 to over + 0.4 with five lines', () => {
    const c = sensorCardContent(rec('Low Power Sensor'), battery(12.6), settings());
    expect(c.caption).toBe('Battery Monitor');
    expect(c.trend).toMatchObject({
      caption: 'Voltage trend · nominal 12.6 V · thresholds 11.8 / 12.2 / 13.6 / 15 V',
      min: 11.4,
      max: 15.4,
    });
    expect(c.trend!.thresholds.map((t) => t.v)).toEqual([11.8, 12.2, 12.6, 13.6, 15]);
  });

  it.each([
    { what: 'missing', value: null },
    { what: 'zero', value: '0' },
    { what: 'negative', value: '-3' },
    { what: 'not a number', value: 'abc' },
  ])('a $what threshold takes its default', ({ value }) => {
    const s = value === null ? settings() : settings({ lt_batt_low_v: value, lt_batt_normal_v: value, lt_shore_normal_v: value });
    expect(sensorCardContent(rec('Low Power Sensor'), battery(12.2), s).classWord).toBe('LOW');
    expect(sensorCardContent(rec('Low Power Sensor'), battery(12.2), s).trend!.caption).toContain('nominal 12.6 V');
    expect(sensorCardContent(rec('High Power Sensor'), shore(120), s).extras).toEqual(['nominal 120 V']);
  });

  it('set thresholds move the classes', () => {
    const s = settings({ lt_batt_low_v: '24.2', lt_batt_crit_v: '23.5', lt_batt_charge_v: '27', lt_batt_over_v: '30' });
    expect(sensorCardContent(rec('Low Power Sensor'), battery(24), s).classWord).toBe('LOW');
  });

  it('extras of a climate and a flood sensor, in the sensor’s unit', () => {
    const climate = sensorCardContent(
      rec('Environmental Sensor', { tempUnit: 'f' }),
      { 'temperature:0': { tC: 20 }, 'humidity:0': { rh: 48.6 }, 'devicepower:0': { battery: { percent: 86 } } },
      settings(),
    );
    expect([climate.main, climate.unit, climate.extras, climate.trend?.caption]).toEqual(['68.0', '°F', ['💧 49% RH', '🔋 86%'], 'Temperature trend (°F)']);
    const flood = sensorCardContent(
      rec('Flood Sensor'),
      { 'flood:0': { alarm: true }, 'temperature:0': { tC: 4.25 }, 'devicepower:0': { battery: { percent: 77 } } },
      settings({ lt_temp_unit: 'c' }),
      { floodChangedAt: 5, formatAt: () => '10:04' },
    );
    expect(flood.extras).toEqual(['🌡️ 4.3°C', '🔋 77%', 'Wet since 10:04']);
  });

  it('a switch shows its power and its state for the button', () => {
    const c = sensorCardContent(rec('Switch', { switchChannel: 1 }), { 'switch:1': { output: true, apower: 7.25 } }, settings());
    expect([c.main, c.extras, c.switchOn]).toEqual(['🔌 ON', ['⚡ 7.3 W'], true]);
  });

  it('trend values: volts, and °C for climate', () => {
    expect(trendValueOf(rec('Low Power Sensor'), battery(12.5), settings())).toBe(12.5);
    expect(trendValueOf(rec('Environmental Sensor', { tempUnit: 'f' }), { 'temperature:0': { tC: 3 } }, settings())).toBe(3);
    expect(trendValueOf(rec('Flood Sensor'), { 'flood:0': { alarm: true } }, settings())).toBeNull();
  });
});

describe('hosts, cadence and lines', () => {
  it.each([
    { record: { localIp: '192.168.8.40', shellyDeviceId: 'shellyplusht-ABC' }, lanBuild: true, desktopShell: true, want: ['192.168.8.40', 'shellyplusht-abc.local'] },
    { record: { localIp: '192.168.8.40', mdnsHost: 'bilge.local', shellyDeviceId: 'shellyflood-1' }, lanBuild: true, desktopShell: true, want: ['192.168.8.40', 'bilge.local'] },
    { record: { shellyDeviceId: 'A0B1C2' }, lanBuild: true, desktopShell: true, want: [] },
    { record: { localIp: '192.168.8.40', shellyDeviceId: 'shellyflood-1' }, lanBuild: true, desktopShell: false, want: ['192.168.8.40'] },
    { record: { localIp: '192.168.8.40', shellyDeviceId: 'shellyflood-1' }, lanBuild: false, desktopShell: false, want: [] },
  ])('$record (lan $lanBuild, desktop $desktopShell) → $want', ({ record, lanBuild, desktopShell, want }) => {
    expect(sensorHosts(record, { lanBuild, desktopShell })).toEqual(want);
  });

  it('mains sensors are read every 8 s with a LAN host, 15 s without', () => {
    expect([mainsReadEveryMs(['h']), mainsReadEveryMs([])]).toEqual([8000, 15000]);
  });

  it.each([
    { event: 'flood.alarm', red: true },
    { event: 'flood.alarm_off', red: false },
    { event: 'LEAK', red: true },
    { event: 'temperature.change', red: false },
    { event: 'smoke.alarm_clear', red: false },
  ])('last report $event in red: $red', ({ event, red }) => expect(isAlarmEvent(event)).toBe(red));

  it.each([
    { battery: false, read: 1000, now: 61_000, want: 'on-LAN' },
    { battery: false, read: 1000, now: 61_001, want: 'last known' },
    { battery: true, read: 1000, now: 1000, want: 'last known' },
    { battery: false, read: null, now: 1000, want: 'last known' },
  ])('signal freshness $battery $read $now → $want', ({ battery: b, read, now, want }) => {
    expect(signalFreshness(b, read, now)).toBe(want);
  });

  it('an empty category says how to add one', () => {
    expect(emptyCategoryText('flood')).toBe('No flood sensors configured yet. Add one in Settings → Devices → Add Device.');
  });
});
