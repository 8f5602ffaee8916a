import { describe, expect, it } from 'vitest';

import { batteryOf, headlineParts, humidityOf, newestReading, uptimeText, valveFaultWord } from './liveReadings';

describe('the newer of a sensor’s two sources', () => {
  const read = { data: { 'flood:0': { alarm: false } }, source: 'cloud' as const, at: 5_000 };
  const wet = { at: 6_000, status: { 'flood:0': { alarm: true } } };
  it.each([
    { name: 'no stored status', r: read, s: null, want: read },
    { name: 'a stored status newer than the read', r: read, s: wet, want: { data: wet.status, source: 'local', at: 6_000 } },
    { name: 'a stored status older than the read', r: read, s: { ...wet, at: 4_000 }, want: read },
    { name: 'nothing read yet (a sleeping sensor)', r: { data: null, source: null, at: null }, s: wet, want: { data: wet.status, source: 'local', at: 6_000 } },
  ])('$name', ({ r, s, want }) => expect(newestReading(r, s)).toEqual(want));
});

describe('sensor extras', () => {
  it.each([
    [{ 'humidity:0': { rh: 61.4 } }, 61.4],
    [{ hum: { value: 40 } }, 40],
    [{ 'humidity:0': { rh: 'x' } }, null],
  ])('humidity of %j', (s, want) => expect(humidityOf(s)).toBe(want));
  it.each([
    [{ 'devicepower:0': { battery: { percent: 18 } } }, 18],
    [{ device_power: { battery: { percent: 90 } } }, 90],
    [{ bat: { value: 55 } }, 55],
    [null, null],
  ])('battery of %j', (s, want) => expect(batteryOf(s)).toBe(want));
});

describe('the valve’s fault word', () => {
  it.each([
    { faults: { broken: null, leak: true, clog: true, cutoff: null }, alarm: 'noError', want: 'Leak' },
    { faults: { broken: false, leak: false, clog: false, cutoff: false }, alarm: 'lowBattery', want: 'lowBattery' },
    { faults: null, alarm: 'noError', want: null },
    { faults: null, alarm: undefined, want: null },
  ])('$faults / $alarm → $want', ({ faults, alarm, want }) => expect(valveFaultWord(faults, alarm)).toBe(want));
});

describe('hub texts', () => {
  it.each([
    [59, '0 min'],
    [3600, '1 h'],
    [3 * 3600 + 12 * 60, '3 h 12 min'],
    [2 * 86400 + 4 * 3600, '2 d 4 h'],
    ['up a while', 'up a while'],
    [-1, null],
    [undefined, null],
  ])('uptime %j → %j', (v, want) => expect(uptimeText(v)).toBe(want));
  it.each([
    ['✅ Online — reporting to the cloud', { icon: '✅', text: 'Online — reporting to the cloud' }],
    ['Offline', { icon: '', text: 'Offline' }],
    [null, null],
  ])('headline %j', (h, want) => expect(headlineParts(h)).toEqual(want));
});
