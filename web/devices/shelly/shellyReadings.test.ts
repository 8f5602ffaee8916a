import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../../core/base/webStorage';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { describeSensorReading, shellyStatusFromReport, shellyWifiSignal, switchPowerText } from './shellyReadings';
import { valveAlarmText, valveStatusLevel } from '../valves/valveLevels';
import { switchStateOf } from './shellySetup';

const rec = (role: string, extra: Partial<DeviceRecord> = {}): DeviceRecord => ({ id: 'mgt_sh_1', name: 'S', type: 'shelly_sensor', role, ...extra });

function storage(values: Record<string, string> = {}): MemoryStorage {
  const s = new MemoryStorage();
  for (const [k, v] of Object.entries(values)) s.setItem(k, v);
  return s;
}

describe('status from a report', () => {
  it.each([
    { role: 'High Power Sensor', doc: { v: '121.4' }, want: { 'pm1:0': { voltage: 121.4 } } },
    { role: 'High Power Sensor', doc: { vraw: '119' }, want: { 'pm1:0': { voltage: 119 } } },
    { role: 'Low Power Sensor', doc: { v: '12.71', vraw: '3.1' }, want: { 'voltmeter:100': { id: 100, voltage: 3.1, xvoltage: 12.71 } } },
    { role: 'Low Power Sensor', doc: { v: '${ev.xvoltage}' }, want: { 'voltmeter:100': { id: 100, voltage: undefined, xvoltage: undefined } } },
    { role: 'Environmental Sensor', doc: { tC: '4.5', rh: 61 }, want: { 'temperature:0': { tC: 4.5 }, 'humidity:0': { rh: 61 } } },
    { role: 'Flood Sensor', doc: { event: 'flood.alarm', batt: '77' }, want: { 'devicepower:0': { battery: { percent: 77 } }, 'flood:0': { alarm: true } } },
    { role: 'Flood Sensor', doc: { event: 'Flood.Alarm_Off' }, want: { 'flood:0': { alarm: false } } },
    { role: 'Flood Sensor', doc: { event: 'leak.dry' }, want: { 'flood:0': { alarm: false } } },
    { role: 'Switch', doc: { out: '1', w: '7.25' }, want: { 'switch:0': { output: true, apower: 7.25 } } },
    { role: 'Switch', doc: { out: 'false', w: 'x' }, want: { 'switch:0': { output: false, apower: undefined } } },
    { role: 'Switch', doc: { event: 'switch.off' }, want: { 'switch:0': { output: false, apower: undefined } } },
    { role: 'Switch', doc: { event: 'switch.toggle' }, want: {} },
  ])('$role $doc', ({ role, doc, want }) => expect(shellyStatusFromReport(role, doc)).toEqual(want));
});

describe('reading classes', () => {
  const cases: { what: string; role: string; status: unknown; settings?: Record<string, string>; record?: Partial<DeviceRecord>; want: Record<string, unknown> }[] = [
    // Shore power: ≤104 crit, ≤114 warn, ≥132 crit, ≥126 warn.
    { what: 'shore 104.0', role: 'High Power Sensor', status: { 'pm1:0': { voltage: 104 } }, want: { primary: '104.0', badge: { t: 'CRIT LOW', c: '#b3271b' }, level: 'crit' } },
    { what: 'shore 104.1', role: 'High Power Sensor', status: { 'pm1:0': { voltage: 104.1 } }, want: { badge: { t: 'LOW', c: '#8a5300' }, level: 'warn' } },
    { what: 'shore 114.1', role: 'High Power Sensor', status: { 'switch:0': { voltage: 114.1 } }, want: { badge: { t: 'NORMAL', c: '#0b7a4c' }, level: 'ok', unit: 'V', secondary: 'Shore power' } },
    { what: 'shore 126', role: 'High Power Sensor', status: { 'em:0': { a_voltage: 126 } }, want: { badge: { t: 'HIGH', c: '#8a5300' }, level: 'warn' } },
    { what: 'shore 132 from meters', role: 'High Power Sensor', status: { meters: [{ voltage: 132 }] }, want: { primary: '132.0', badge: { t: 'CRIT HIGH', c: '#b3271b' }, level: 'crit' } },
    { what: 'shore with a raised low setting', role: 'High Power Sensor', status: { 'pm1:0': { voltage: 116 } }, settings: { lt_shore_low_v: '118' }, want: { level: 'warn' } },
    { what: 'shore with a non-positive setting', role: 'High Power Sensor', status: { 'pm1:0': { voltage: 110 } }, settings: { lt_shore_low_v: '-5', lt_shore_crit_low_v: 'abc' }, want: { badge: { t: 'LOW', c: '#8a5300' } } },
    // House battery: ≤11.8 crit, ≤12.2 warn, ≥15 crit, ≥13.6 ok charging.
    { what: 'battery 11.8', role: 'Low Power Sensor', status: { 'voltmeter:100': { xvoltage: 11.8 } }, want: { primary: '11.80', badge: { t: 'CRITICAL', c: '#b3271b' }, level: 'crit' } },
    { what: 'battery 12.2', role: 'Low Power Sensor', status: { 'voltmeter:0': { voltage: 12.2 } }, want: { badge: { t: 'LOW', c: '#8a5300' }, level: 'warn' } },
    { what: 'battery 12.21', role: 'Low Power Sensor', status: { 'voltmeter:0': { xvoltage: 12.21, voltage: 2 } }, want: { primary: '12.21', badge: { t: 'NORMAL', c: '#0b7a4c' } } },
    { what: 'battery 13.6', role: 'Low Power Sensor', status: { adcs: [{ voltage: 13.6 }] }, want: { badge: { t: 'CHARGING', c: '#0b7a4c' }, level: 'ok' } },
    { what: 'battery 15.0', role: 'Low Power Sensor', status: { 'voltmeter:100': { voltage: 15 } }, want: { badge: { t: 'OVER', c: '#b3271b' }, level: 'crit', secondary: 'House battery' } },
    { what: 'battery from a universal input', role: 'Low Power Sensor', status: { 'input:2': { percent: 42 } }, want: { primary: '12.60', value: 12.6 } },
    { what: 'universal input with a full scale of 20 V', role: 'Low Power Sensor', status: { 'input:0': { percent: 60 } }, settings: { lt_uni_volt_fullscale: '20' }, want: { primary: '12.00' } },
    { what: 'universal input with a missing full scale', role: 'Low Power Sensor', status: { 'input:0': { percent: 60 } }, settings: { lt_uni_volt_fullscale: '0' }, want: { primary: '18.00', level: 'crit' } },
    // Flood.
    { what: 'flood wet', role: 'Flood Sensor', status: { 'flood:0': { alarm: true }, 'devicepower:0': { battery: { percent: 64 } } }, want: { primary: 'Wet', badge: { t: 'FLOOD', c: '#b3271b' }, level: 'crit', secondary: 'Sensor battery 64%' } },
    { what: 'flood dry', role: 'Flood Sensor', status: { flood: { alarm: false }, bat: { value: 90 } }, want: { primary: 'Dry', badge: { t: 'DRY', c: '#2c6e8f' }, level: 'ok', secondary: 'Sensor battery 90%' } },
    { what: 'flood unknown with battery', role: 'Flood Sensor', status: { device_power: { battery: { percent: 12 } } }, want: { primary: '—', level: 'none', badge: null, secondary: 'Sensor battery 12%' } },
    { what: 'flood unknown', role: 'Flood Sensor', status: {}, want: { primary: '—', level: 'none', secondary: 'Bilge / hull' } },
    // Switch.
    { what: 'switch on at 7.25 W', role: 'Switch', status: { 'switch:0': { output: true, apower: 7.25 } }, want: { primary: 'On', badge: { t: 'ON', c: '#0b7a4c' }, secondary: '7.3 W', level: 'ok' } },
    { what: 'switch channel 2 off', role: 'Switch', record: { switchChannel: 2 }, status: { 'switch:0': { output: true }, 'switch:2': { output: false, apower: 120.4 } }, want: { primary: 'Off', badge: { t: 'OFF', c: '#59716c' }, secondary: '120 W' } },
    { what: 'switch with a bad channel', role: 'Switch', record: { switchChannel: 9 }, status: { 'switch:0': { output: true } }, want: { primary: 'On', secondary: 'Switch' } },
    // Climate.
    { what: 'climate 1.0 °C', role: 'Environmental Sensor', record: { tempUnit: 'c' }, status: { 'temperature:0': { tC: 1.0 } }, want: { primary: '1.0', unit: '°C', badge: { t: 'FREEZE RISK', c: '#b3271b' }, level: 'crit' } },
    { what: 'climate 1.1 °C', role: 'Environmental Sensor', record: { tempUnit: 'c' }, status: { 'temperature:0': { tC: 1.1 }, 'humidity:0': { rh: 55.5 } }, want: { badge: null, level: 'ok', secondary: 'Humidity 56%' } },
    { what: 'climate in °F from the vessel', role: 'Environmental Sensor', settings: { lt_temp_unit: 'f' }, status: { tmp: { tC: 20 }, hum: { value: 40 } }, want: { primary: '68.0', unit: '°F', secondary: 'Humidity 40%' } },
    { what: 'climate by metric units', role: 'Environmental Sensor', settings: { lt_unit: 'metric' }, status: { 'temperature:0': { tC: 20 } }, want: { unit: '°C', secondary: 'Climate' } },
    { what: 'climate by default units', role: 'Environmental Sensor', status: { 'temperature:0': { tC: 0 } }, want: { primary: '32.0', unit: '°F', level: 'crit' } },
    { what: 'climate without a value', role: 'Environmental Sensor', status: null, want: { primary: '—', unit: '', level: 'none', secondary: 'Climate', value: null } },
  ];
  it.each(cases)('$what', ({ role, status, settings, record, want }) =>
    expect(describeSensorReading(rec(role, record), status, storage(settings))).toMatchObject(want));

  it.each([
    [7.25, '7.3 W'], [9.94, '9.9 W'], [0, '0.0 W'], [10, '10 W'], [120.4, '120 W'], [1499.6, '1500 W'],
  ])('%s W reads "%s"', (watts, want) => expect(switchPowerText(watts)).toBe(want));

  it.each([
    { status: { 'switch:1': { output: true, apower: 3.5 } }, channel: 1, want: { on: true, watts: 3.5 } },
    { status: { 'switch:1': { output: 'on', apower: '3' } }, channel: 1, want: { on: null, watts: null } },
    { status: { 'switch:0': { output: false } }, channel: 1, want: { on: null, watts: null } },
  ])('switch state of channel $channel', ({ status, channel, want }) => expect(switchStateOf(status, channel)).toEqual(want));
});

describe('Wi-Fi signal', () => {
  it.each([
    { rssi: 0, sleepy: false, want: null },
    { rssi: -130, sleepy: false, want: null },
    { rssi: -1, sleepy: false, want: 'good' },
    { rssi: -66, sleepy: false, want: 'good' },
    { rssi: -67, sleepy: false, want: 'marginal' },
    { rssi: -75, sleepy: false, want: 'marginal' },
    { rssi: -76, sleepy: false, want: 'poor' },
    { rssi: -59, sleepy: true, want: 'good' },
    { rssi: -60, sleepy: true, want: 'marginal' },
    { rssi: -70, sleepy: true, want: 'marginal' },
    { rssi: -120, sleepy: true, want: 'poor' },
  ])('$rssi dBm (sleepy $sleepy) → $want', ({ rssi, sleepy, want }) =>
    expect(shellyWifiSignal({ wifi: { rssi } }, sleepy)?.grade ?? null).toBe(want));

  it('reads wifi_sta and words the advice by power source', () => {
    expect(shellyWifiSignal({ wifi_sta: { rssi: -80.4 } }, true)).toEqual({
      grade: 'poor',
      rssi: -80.4,
      label: 'Weak signal',
      icon: '📵',
      valueText: '-80 dBm',
      advice:
        'This is a battery sensor: it wakes, associates, and pushes its event in one shot, so a marginal link drops reports rather than retrying. Move the router/gateway closer or into the open, add a 2.4 GHz antenna, or put an AP/repeater between them.',
    });
    expect(shellyWifiSignal({ wifi: { rssi: -70 } }, false)?.advice).toBe(
      'The device retries through a marginal link, but reports will be slow or intermittent. Consider relocating the router/gateway — it is usually free and the biggest single improvement.',
    );
    expect(shellyWifiSignal({ wifi: { rssi: -40 } }, false)).toMatchObject({ label: 'Good signal', icon: '📶', advice: 'Comfortable margin for retries.' });
  });
});

describe('valve summary', () => {
  it.each([
    { state: { faults: { broken: true, clog: true }, alarm: 'noError', isWatering: true }, text: 'Broken, Clog', level: 'crit' },
    { state: { faults: { leak: true }, alarm: 'Water cut', isWatering: false }, text: 'Leak, Water cut', level: 'crit' },
    { state: { faults: { cutoff: null }, alarm: 'noError', isWatering: true }, text: null, level: 'warn' },
    { state: { faults: { broken: false }, isWatering: false }, text: null, level: 'ok' },
    { state: {}, text: null, level: 'none' },
  ])('$state', ({ state, text, level }) => {
    expect(valveAlarmText(state)).toBe(text);
    expect(valveStatusLevel(state)).toBe(level);
  });
});
