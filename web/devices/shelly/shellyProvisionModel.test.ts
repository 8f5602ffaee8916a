import { describe, expect, it } from 'vitest';

import { shellyHookUrl } from './shellyHooks';
import {
  desiredSensorHooks,
  detectShellyRole,
  hubWiringRequest,
  isSleepyShelly,
  newShellyRecord,
  sensorHookHealth,
  sensorHubBase,
  shellyIdOf,
  wiringProgressText,
} from './shellyProvisionModel';

describe('what a device is', () => {
  it.each([
    { info: { app: 'Plus1PM', model: 'SNSW-001P16EU', id: 'shellyplus1pm-aa' }, want: 'Switch' },
    { info: { app: 'Plus2PM', model: 'SNSW-102P16EU', id: 'shellyplus2pm-aa' }, want: 'Switch' },
    { info: { app: 'FloodG4', model: 'S4SN-0071A', id: 'shellyfloodg4-aa' }, want: 'Flood Sensor' },
    { info: { app: 'HTG3', model: 'S3SN-0U12A', id: 'shellyhtg3-aa' }, want: 'Environmental Sensor' },
    { info: { app: 'PlusHT', model: 'SNSN-0013A', id: 'shellyplusht-aa' }, want: 'Environmental Sensor' },
    { info: { app: 'H&T', model: 'x', id: 'y' }, want: 'Environmental Sensor' },
    { info: { app: 'PlusUni', model: 'SNSN-0043X', id: 'shellyplusuni-aa' }, want: 'Low Power Sensor' },
    { info: { app: 'Pro3EM', model: 'SPEM-003CEBEU', id: 'shellypro3em-aa' }, want: 'High Power Sensor' },
    { info: { app: 'PlusPlugS', model: 'SNPL-00112EU', id: 'shellyplusplugs-aa' }, want: null },
    { info: null, want: null },
  ])('$info.app → $want', ({ info, want }) => expect(detectShellyRole(info)).toBe(want));

  it.each([
    { id: 'shellyfloodg4-aa', role: '', want: true },
    { id: 'shellyht-aa', role: '', want: true },
    { id: 'shellyplusht-aa', role: '', want: true },
    { id: 'shellyblumotion-aa', role: '', want: true },
    { id: 'shellyplus1pm-aa', role: 'Switch', want: false },
    { id: 'A0B1C2D3E4F5', role: 'Flood Sensor', want: true },
    { id: 'shellyplusuni-aa', role: 'Low Power Sensor', want: false },
  ])('$id ($role) sleeps: $want', ({ id, role, want }) => expect(isSleepyShelly(id, role)).toBe(want));

  it.each([
    { info: { id: 'shellyplusuni-aa', mac: 'AA' }, want: 'shellyplusuni-aa' },
    { info: { mac: 'A0B1C2' }, want: 'A0B1C2' },
    { info: {}, want: 'UNKNOWN_SHELLY' },
  ])('the Shelly id of $info is $want', ({ info, want }) => expect(shellyIdOf(info)).toBe(want));

  it('writes the record fields', () => {
    expect(newShellyRecord({ id: 'mgt_sh_1', role: 'Flood Sensor', name: '  ', shellyDeviceId: 'shellyFloodG4-AA', fwVersion: '1.4', localIp: '192.168.8.5' })).toEqual({
      id: 'mgt_sh_1',
      type: 'shelly_sensor',
      role: 'Flood Sensor',
      name: 'Flood Sensor',
      shellyDeviceId: 'shellyFloodG4-AA',
      mdnsHost: 'shellyfloodg4-aa.local',
      fwVersion: '1.4',
      fwUpdateVersion: '',
      batteryPowered: true,
      localIp: '192.168.8.5',
    });
    expect(newShellyRecord({ id: 'mgt_sh_2', role: 'Switch', name: ' Fan ', shellyDeviceId: 'A0B1' })).toMatchObject({ name: 'Fan', batteryPowered: false });
    expect(newShellyRecord({ id: 'mgt_sh_2', role: 'Switch', name: '', shellyDeviceId: 'A0B1' })).not.toHaveProperty('mdnsHost');
  });
});

describe('handing a sensor to the hub', () => {
  const API = 'https://api.example';
  it.each([
    { host: '192.168.8.5', want: 'http://192.168.8.5:8722' },
    { host: '127.0.0.1', want: 'http://__HUB__:8722' },
    { host: 'localhost', want: 'http://__HUB__:8722' },
  ])('the hub base for a hub at $host is $want', ({ host, want }) => expect(sensorHubBase(host, 8722)).toBe(want));

  it('a flood sensor: alarms to the hub and the cloud, measurements to the cloud', () => {
    const hub = sensorHubBase('127.0.0.1', 8722);
    const r = hubWiringRequest({ shellyId: 'shellyFloodG4-AA', role: 'Flood Sensor', host: '0.0.0.0', password: 'pw', hubBase: hub, apiBase: API, vid: 'v_boat', secret: 's' });
    expect(r).toMatchObject({ id: 'shellyfloodg4-aa', hosts: ['shellyfloodg4-aa.local'], password: 'pw', bleOff: true });
    const hooks = r.hooks as { event: string; urls: string[] }[];
    expect(hooks.map((h) => [h.event, h.urls.length])).toEqual([
      ['flood.alarm', 2],
      ['flood.alarm_off', 2],
      ['temperature.change', 1],
      ['temperature.measurement', 1],
      ['devicepower.battery_change', 1],
    ]);
    expect(hooks[0].urls).toEqual([
      shellyHookUrl('hub', 'http://__HUB__:8722', 'v_boat', 'shellyFloodG4-AA', 'flood.alarm', 's'),
      shellyHookUrl('cloud', API, 'v_boat', 'shellyFloodG4-AA', 'flood.alarm', 's'),
    ]);
  });

  it.each([
    { role: 'Environmental Sensor', apiBase: API, events: ['temperature.change', 'temperature.measurement', 'humidity.change', 'humidity.measurement', 'devicepower.battery_change'] },
    { role: 'Environmental Sensor', apiBase: null, events: [] },
    { role: 'Switch', apiBase: API, events: [] },
  ])('a $role (cloud $apiBase) gets hooks for $events', ({ role, apiBase, events }) => {
    const r = hubWiringRequest({ shellyId: 'shellyplusht-aa', role, host: '192.168.8.9', hubBase: 'http://192.168.8.5:8722', apiBase, vid: 'v', secret: null });
    expect((r.hooks as { event: string }[]).map((h) => h.event)).toEqual(events);
    expect(r.hosts).toEqual(['192.168.8.9']);
    expect(r).not.toHaveProperty('password');
  });

  it.each([
    { state: null, ms: 3000, want: 'The hub is looking for the sensor on the vessel network…' },
    { state: { id: 'a', state: 'looking', attempts: 4 }, ms: 12_000, want: 'The hub is looking for the sensor on the vessel network (4 tries)…' },
    {
      state: { id: 'a', state: 'looking', attempts: 40 },
      ms: 125_000,
      want: 'The hub is looking for the sensor on the vessel network (40 tries, 2 min)… If it has gone back to sleep, press its button once — the hub catches it the moment it wakes.',
    },
    { state: { id: 'a', state: 'wired', host: '192.168.8.9', bleDisabled: true }, ms: 9000, want: 'The hub reached the sensor at 192.168.8.9 and verified its alert destinations; Bluetooth is off until a factory reset.' },
    { state: { id: 'a', state: 'wired' }, ms: 9000, want: 'The hub reached the sensor at its address and verified its alert destinations.' },
    { state: { id: 'a', state: 'failed', lastError: 'Hook slots full' }, ms: 9000, want: 'Hook slots full' },
    { state: { id: 'a', state: 'failed' }, ms: 9000, want: 'The hub reached the sensor but could not set its alert destinations.' },
  ])('progress for $state after $ms ms', ({ state, ms, want }) => expect(wiringProgressText(state, ms)).toBe(want));
});

describe('a sensor’s alert hooks and their health', () => {
  it('a flood sensor wants each alarm at the hub and the cloud; other roles nothing', () => {
    const where = { hubBase: 'http://192.168.8.5:8722', apiBase: 'https://api.example', vid: 'v' };
    expect(desiredSensorHooks('shellyflood-1', 'Flood Sensor', 's', where).map((h) => h.urls.length)).toEqual([2, 2]);
    expect(desiredSensorHooks('shellyflood-1', 'Flood Sensor', 's', { ...where, hubBase: null }).map((h) => h.urls.length)).toEqual([1, 1]);
    expect(desiredSensorHooks('shellyplusht-1', 'Environmental Sensor', 's', where)).toEqual([]);
  });

  it.each([
    { input: { appWroteWebhooks: true, sleepy: true, everReachedOnLan: false, alarmCritical: true }, health: 'ok', detail: '' },
    {
      input: { appWroteWebhooks: false, sleepy: true, everReachedOnLan: false, alarmCritical: true },
      health: 'unknown',
      detail: 'This sensor sleeps to save battery, so the app has never been able to check where it reports. Wake it (press its button) while the app is open to set up and verify its alerts.',
    },
    {
      input: { appWroteWebhooks: false, sleepy: true, everReachedOnLan: false, alarmCritical: false },
      health: 'unknown',
      detail: 'This sensor sleeps to save battery, so the app has not been able to check where it reports. Wake it while the app is open to verify.',
    },
    {
      input: { appWroteWebhooks: false, sleepy: true, everReachedOnLan: true, alarmCritical: true },
      health: 'unconfigured',
      detail: 'This sensor has no alert destination set up, so a flood would not reach you or close the valve. Open it in the app while it is awake to fix this.',
    },
    { input: { appWroteWebhooks: false, sleepy: false, everReachedOnLan: false, alarmCritical: false }, health: 'unconfigured', detail: 'This sensor has no reporting destination set up yet.' },
  ])('$input → $health', ({ input, health, detail }) => {
    expect(sensorHookHealth(input)).toEqual({ health, detail, urgent: input.alarmCritical });
  });
});
