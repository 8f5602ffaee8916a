import { describe, expect, it } from 'vitest';

import { createManualClock } from '../../core/base/clock';
import { startShellyReader, type ShellyReaderDeps, type ShellyReadings } from './shellyReader';

const settle = () => new Promise((r) => setImmediate(r));

interface Setup {
  lan?: boolean;
  local?: () => Promise<unknown>;
  cloud?: (url: string) => Promise<{ ok?: boolean; json(): Promise<unknown> }>;
  server?: string;
  key?: string;
}

function reader(record: Record<string, unknown>, setup: Setup = {}) {
  const clock = createManualClock(1_000_000);
  const states: ShellyReadings[] = [];
  const localReads: string[] = [];
  const cloudUrls: string[] = [];
  let report: ((doc: Record<string, unknown> | null) => void) | null = null;
  const paths: string[] = [];
  const deps: ShellyReaderDeps = {
    clock,
    canDialLan: () => setup.lan ?? true,
    readLocal: (ip) => {
      localReads.push(ip);
      return setup.local ? setup.local() : Promise.resolve({ 'flood:0': { alarm: false } });
    },
    fetchCloud: (url) => {
      cloudUrls.push(url);
      return setup.cloud ? setup.cloud(url) : Promise.reject(new Error('offline'));
    },
    shellyServer: () => setup.server ?? '',
    authKey: () => setup.key ?? '',
    subscribeReport: (path, onDoc) => {
      paths.push(path);
      report = onDoc;
      return () => (report = null);
    },
  };
  const stop = startShellyReader(
    { role: 'Flood Sensor', shellyDeviceId: 'shellyflood-1', ...record },
    'v_boat',
    12_000,
    deps,
    (s) => states.push(s),
  );
  return { clock, states, localReads, cloudUrls, paths, stop, report: (doc: Record<string, unknown>) => report?.(doc) };
}

const cloudOk = (status: unknown) => async () => ({ ok: true, json: async () => ({ isok: true, data: { device_status: status } }) });

describe('reading a sensor', () => {
  it('reads a mains device over the LAN at once and every 12 s', async () => {
    const r = reader({ role: 'High Power Sensor', localIp: '192.168.1.50' });
    await settle();
    expect(r.states).toEqual([{ data: { 'flood:0': { alarm: false } }, source: 'local', at: 1_000_000 }]);
    r.clock.advance(12_000);
    await settle();
    expect(r.localReads).toEqual(['192.168.1.50', '192.168.1.50']);
    expect(r.paths).toEqual(['vehicles/v_boat/sensorState/shellyflood-1']);
  });

  it('falls back to the Shelly cloud when the device cannot be read here', async () => {
    const r = reader(
      { localIp: '192.168.1.50' },
      { local: () => Promise.reject(new Error('Couldn’t reach 192.168.1.50.')), server: 'https://shelly-77-eu.shelly.cloud/', key: 'K&1', cloud: cloudOk({ 'flood:0': { alarm: true } }) },
    );
    await settle();
    expect(r.cloudUrls).toEqual(['https://shelly-77-eu.shelly.cloud/device/status?id=shellyflood-1&auth_key=K%261']);
    expect(r.states).toEqual([{ data: { 'flood:0': { alarm: true } }, source: 'cloud', at: 1_000_000 }]);
  });

  it.each([
    { what: 'a browser build', setup: { lan: false }, record: { localIp: '192.168.1.50' }, localReads: 0 },
    { what: 'no known address', setup: {}, record: {}, localReads: 0 },
    { what: 'a device answering with an error', setup: { local: async () => ({ error: { code: -1 } }) }, record: { localIp: '10.0.0.4' }, localReads: 1 },
  ])('goes to the cloud with $what', async ({ setup, record, localReads }) => {
    const r = reader(record, { ...setup, server: 'shelly.example', key: 'k', cloud: cloudOk({ tmp: { tC: 3 } }) });
    await settle();
    expect(r.localReads).toHaveLength(localReads);
    expect(r.states.map((s) => s.source)).toEqual(['cloud']);
  });

  it.each([
    { what: 'no server or key', setup: {} },
    { what: 'an answer without isok', setup: { server: 's', key: 'k', cloud: async () => ({ ok: true, json: async () => ({ data: { device_status: {} } }) }) } },
    { what: 'a refused answer', setup: { server: 's', key: 'k', cloud: async () => ({ ok: false, json: async () => ({}) }) } },
  ])('shows nothing from the cloud with $what', async ({ setup }) => {
    const r = reader({}, setup);
    await settle();
    expect(r.states).toEqual([]);
  });

  it('does not show a report within 20 s of a good LAN read, and does after', async () => {
    const r = reader({ localIp: '192.168.1.50', batteryPowered: true });
    await settle();
    r.clock.advance(19_999);
    r.report({ event: 'flood.alarm', at: 5 });
    expect(r.states).toHaveLength(1);
    r.clock.advance(1);
    r.report({ event: 'flood.alarm', at: 5 });
    expect(r.states.at(-1)).toEqual({ data: { 'flood:0': { alarm: true } }, source: 'cloud', at: 5 });
    r.report({ event: 'flood.alarm_off', at: 0 });
    expect(r.states.at(-1)).toEqual({ data: { 'flood:0': { alarm: false } }, source: 'cloud', at: null });
  });

  it.each([
    { what: 'a device flagged battery-powered', record: { role: 'High Power Sensor', batteryPowered: true } },
    { what: 'a flood sensor without the flag', record: { role: 'Flood Sensor' } },
    { what: 'an environmental sensor without the flag', record: { role: 'Environmental Sensor' } },
  ])('reads $what once, from the device or the Shelly cloud', async ({ record }) => {
    const lan = reader({ ...record, localIp: '192.168.1.50' });
    const cloud = reader(record, { server: 'shelly.example', key: 'k', cloud: cloudOk({ tmp: { tC: 3 } }) });
    await settle();
    lan.clock.advance(60_000);
    cloud.clock.advance(60_000);
    await settle();
    expect(lan.localReads).toHaveLength(1);
    expect(cloud.cloudUrls).toHaveLength(1);
    expect([lan.clock.pending(), cloud.clock.pending()]).toEqual([[], []]);
  });

  it('drops answers that arrive after the card is gone', async () => {
    let answer!: (v: unknown) => void;
    const r = reader({ localIp: '192.168.1.50' }, { local: () => new Promise((res) => (answer = res)) });
    r.stop();
    answer({ 'flood:0': { alarm: true } });
    await settle();
    r.report({ event: 'flood.alarm', at: 9 });
    expect(r.states).toEqual([]);
    expect(r.clock.pending()).toEqual([]);
  });

  it.each([
    { what: 'a disabled record', record: { enabled: false, localIp: '192.168.1.50' } },
    { what: 'a record without a Shelly id', record: { shellyDeviceId: '', localIp: '192.168.1.50' } },
  ])('does nothing for $what', async ({ record }) => {
    const r = reader(record);
    await settle();
    expect([r.states, r.localReads, r.paths]).toEqual([[], [], []]);
  });
});
