import { afterEach, describe, expect, it } from 'vitest';

import { createManualClock } from '../../core/base/clock';
import { MemoryStorage } from '../../core/base/webStorage';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { startSensorCard, type SensorCardDeps, type SensorCardState } from './sensorCard';
import { forgetWrittenReportTargets, type ReportTarget } from './sensorHookUpkeep';

const settle = async () => {
  for (let i = 0; i < 10; i++) await new Promise((r) => setImmediate(r));
};

interface Setup {
  record?: Record<string, unknown>;
  local?: (host: string) => Promise<unknown>;
  server?: string;
  key?: string;
  cloud?: () => Promise<unknown>;
  target?: () => Promise<ReportTarget>;
  hookWrite?: () => Promise<string[]>;
  desktopShell?: boolean;
  stored?: { at: number; status: Record<string, unknown> } | null;
  devices?: DeviceRecord[];
}

function card(setup: Setup = {}) {
  const clock = createManualClock(1_000_000);
  const reads: string[] = [];
  const cloudReads: string[] = [];
  const writes: { mode: string; args: unknown[] }[] = [];
  const updates: { id: string; fields: Record<string, unknown> }[] = [];
  const states: SensorCardState[] = [];
  let report: ((doc: Record<string, unknown> | null) => void) | null = null;
  let statusListener: ((d: { deviceId?: unknown; status?: unknown }) => void) | null = null;
  const record = {
    id: 'mgt_sh_1',
    name: 'House',
    type: 'shelly_sensor',
    role: 'Low Power Sensor',
    shellyDeviceId: 'shellyplusuni-1',
    ...setup.record,
  } as DeviceRecord;
  const write = (mode: string) => async (...args: unknown[]) => {
    writes.push({ mode, args });
    return setup.hookWrite ? setup.hookWrite() : ['voltmeter.change'];
  };
  const deps: SensorCardDeps = {
    reader: {
      clock,
      canDialLan: () => true,
      readLocal: (host) => {
        reads.push(host);
        return setup.local ? setup.local(host) : Promise.resolve({ 'voltmeter:100': { xvoltage: 12.6 }, wifi: { rssi: -58 } });
      },
      fetchCloud: async (url) => {
        cloudReads.push(url);
        const json = setup.cloud ? await setup.cloud() : null;
        return { ok: json !== null, json: async () => json };
      },
      shellyServer: () => setup.server ?? '',
      authKey: () => setup.key ?? '',
      subscribeReport: (_path, onDoc) => {
        report = onDoc;
        return () => (report = null);
      },
    },
    upkeep: {
      rpcAt: () => async () => ({}),
      apiBase: () => 'https://api.example',
      webhookSecret: async () => 'sec',
      cachedSecret: () => 'sec',
      resolveTarget: setup.target ?? (async () => ({ kind: 'cloud', base: 'https://api.example' })),
      localIp: async () => '192.168.8.10',
      updateDevice: (id, fields) => updates.push({ id, fields }),
      writeHub: write('hub'),
      writeCloud: write('cloud'),
      writeLocal: write('local'),
    },
    lanBuild: true,
    desktopShell: setup.desktopShell ?? true,
    ios: false,
    storage: new MemoryStorage(),
    readStored: () => setup.stored ?? null,
    onShellyStatus: (l) => {
      statusListener = l;
      return () => (statusListener = null);
    },
    setSwitch: async () => undefined,
    updateDevice: (id, fields) => updates.push({ id, fields }),
    recordNow: (id) => setup.devices?.find((d) => d.id === id) ?? null,
  };
  const control = startSensorCard(record, 'v_boat', deps, (s) => states.push(s));
  return {
    clock,
    reads,
    cloudReads,
    writes,
    updates,
    states,
    control,
    last: () => states.at(-1)!,
    report: (doc: Record<string, unknown>) => report?.(doc),
    status: (d: { deviceId?: unknown; status?: unknown }) => statusListener?.(d),
  };
}

afterEach(() => forgetWrittenReportTargets());

describe('a sensor card’s reads', () => {
  it.each([
    { what: 'a mains sensor with a LAN host, every 8 s', record: { localIp: '192.168.8.40' }, server: '', after: [0, 7999, 1], want: [1, 1, 2] },
    { what: 'a mains sensor through the Shelly cloud, every 15 s', record: {}, server: 's.example', after: [0, 14_999, 1], want: [1, 1, 2] },
    { what: 'a battery sensor once', record: { localIp: '192.168.8.40', batteryPowered: true }, server: '', after: [0, 60_000, 600_000], want: [1, 1, 1] },
    { what: 'a flood sensor with neither host nor Shelly cloud never', record: { role: 'Flood Sensor' }, server: '', after: [0, 60_000, 600_000], want: [0, 0, 0] },
  ])('reads $what', async ({ record, server, after, want }) => {
    const c = card({ record, server, key: server ? 'k' : '', cloud: async () => ({ isok: true, data: { device_status: {} } }), desktopShell: false });
    const seen: number[] = [];
    for (const ms of after) {
      c.clock.advance(ms);
      await settle();
      seen.push(c.reads.length + c.cloudReads.length);
    }
    expect(seen).toEqual(want);
  });

  it('🔄 reads a battery sensor again', async () => {
    const c = card({ record: { localIp: '192.168.8.40', batteryPowered: true } });
    await settle();
    await c.control.readNow();
    expect(c.reads).toEqual(['192.168.8.40', '192.168.8.40']);
  });

  it('tries each LAN host in turn and applies the first good status', async () => {
    const c = card({
      record: { localIp: '192.168.8.40', shellyDeviceId: 'shellyplusuni-AB' },
      local: async (host) => {
        if (host === '192.168.8.40') throw new Error('Couldn’t reach 192.168.8.40.');
        return { 'voltmeter:100': { xvoltage: 13.7 } };
      },
    });
    await settle();
    expect(c.reads).toEqual(['192.168.8.40', 'shellyplusuni-ab.local']);
    expect(c.last()).toMatchObject({ source: 'local', trend: [13.7], error: null, updatedAt: 1_000_000 });
  });

  it('a cloud report 10 s after a LAN read keeps the LAN data and updates the last report', async () => {
    const c = card({ record: { role: 'Flood Sensor', localIp: '192.168.8.40' }, local: async () => ({ 'flood:0': { alarm: false } }) });
    await settle();
    c.clock.advance(10_000);
    c.report({ event: 'flood.alarm', at: 1_009_000, ip: '192.168.8.40' });
    expect(c.last()).toMatchObject({ data: { 'flood:0': { alarm: false } }, source: 'local', lastReport: { event: 'flood.alarm', at: 1_009_000 } });
    c.clock.advance(10_001);
    c.report({ event: 'flood.alarm', at: 1_020_001 });
    expect(c.last()).toMatchObject({ data: { 'flood:0': { alarm: true } }, source: 'cloud', updatedAt: 1_020_001, floodChangedAt: 1_020_001 });
  });

  it('a report from a new address moves the record there, once', async () => {
    const c = card({ record: { role: 'Flood Sensor', localIp: '192.168.8.40' } });
    c.report({ event: 'flood.alarm', ip: '192.168.8.41' });
    c.report({ event: 'flood.alarm', ip: '192.168.8.41' });
    c.report({ event: 'flood.alarm', ip: 'not-an-ip' });
    expect(c.updates).toEqual([{ id: 'mgt_sh_1', fields: { localIp: '192.168.8.41' } }]);
  });

  it.each([
    { what: 'with the Shelly cloud set, the cloud failing too', server: 's.example', want: 'Offline or Invalid' },
    { what: 'without the Shelly cloud', server: '', want: 'Unreachable on local network' },
  ])('a mains sensor that does not answer $what says so', async ({ server, want }) => {
    const c = card({ record: { localIp: '192.168.8.40' }, server, key: 'k', local: async () => Promise.reject(new Error('x')) });
    await settle();
    expect(c.last().error).toBe(want);
  });

  it('a status event and the stored status count as LAN reads', async () => {
    const c = card({ record: { role: 'Flood Sensor' }, stored: { at: 999_000, status: { 'flood:0': { alarm: false } } } });
    expect(c.last()).toMatchObject({ source: 'local', updatedAt: 999_000, lastLocalReadAt: 999_000 });
    c.clock.advance(5_000);
    c.status({ deviceId: 'other', status: { 'flood:0': { alarm: true } } });
    c.status({ deviceId: 'shellyplusuni-1', status: { 'flood:0': { alarm: true } } });
    expect(c.last()).toMatchObject({ data: { 'flood:0': { alarm: true } }, lastLocalReadAt: 1_005_000, floodChangedAt: 1_005_000 });
    // …so a report within 20 s of it is not shown.
    c.report({ event: 'flood.alarm_off', at: 1_006_000 });
    expect(c.last().data).toEqual({ 'flood:0': { alarm: true } });
  });

  it('keeps the last 40 values of the trend', async () => {
    let v = 12;
    const c = card({ record: { localIp: '192.168.8.40' }, local: async () => ({ 'voltmeter:100': { xvoltage: (v += 0.01) } }) });
    for (let i = 0; i < 45; i++) {
      await settle();
      c.clock.advance(8000);
    }
    await settle();
    expect(c.last().trend).toHaveLength(40);
    expect(c.last().trend.at(-1)).toBeCloseTo(v);
  });

  it('nothing reaches the card after it stopped', async () => {
    let answer!: (v: unknown) => void;
    const c = card({ record: { localIp: '192.168.8.40' }, local: () => new Promise((r) => (answer = r)) });
    c.control.stop();
    answer({ 'voltmeter:100': { xvoltage: 12 } });
    await settle();
    c.report({ event: 'x', at: 5 });
    expect(c.states).toEqual([]);
    expect(c.clock.pending()).toEqual([]);
  });
});

describe('keeping the report hooks pointed', () => {
  it('writes the hooks once for an unchanged target and again when it changes', async () => {
    let target: ReportTarget = { kind: 'cloud', base: 'https://api.example' };
    const c = card({ record: { localIp: '192.168.8.40' }, target: async () => target });
    await settle();
    c.clock.advance(8000);
    await settle();
    expect(c.writes.map((w) => w.mode)).toEqual(['cloud']);
    expect(c.updates).toEqual([{ id: 'mgt_sh_1', fields: { webhookCloudBase: 'https://api.example' } }]);
    target = { kind: 'hub', base: 'http://192.168.8.5:8722' };
    c.clock.advance(8000);
    await settle();
    expect(c.writes.map((w) => w.mode)).toEqual(['cloud', 'hub']);
    expect(c.writes[1].args.slice(1)).toEqual([{ hubBase: 'http://192.168.8.5:8722', cloudBase: 'https://api.example' }, 'v_boat', 'shellyplusuni-1', 'sec', null]);
  });

  it('a failed write is tried again on the next read', async () => {
    let fail = true;
    const c = card({ record: { localIp: '192.168.8.40' }, hookWrite: async () => (fail ? [] : ['voltmeter.change']) });
    await settle();
    fail = false;
    c.clock.advance(8000);
    await settle();
    c.clock.advance(8000);
    await settle();
    expect(c.writes.map((w) => w.mode)).toEqual(['cloud', 'cloud']);
  });

  it('names the earlier cloud base when the record holds another', async () => {
    const c = card({ record: { localIp: '192.168.8.40', webhookCloudBase: 'https://old.example' } });
    await settle();
    expect(c.writes[0].args.slice(1)).toEqual(['https://api.example', 'v_boat', 'shellyplusuni-1', 'https://old.example', 'sec']);
  });

  it('re-arms a battery sensor’s local hooks at this computer’s address, then ensures the target', async () => {
    const devices = [{ id: 'mgt_sh_1', name: '', type: 'shelly_sensor', role: 'Flood Sensor', shellyDeviceId: 'shellyplusuni-1', webhookAppIp: '192.168.8.9' } as DeviceRecord];
    const c = card({ record: { role: 'Flood Sensor', localIp: '192.168.8.40', webhookAppIp: '192.168.8.9' }, devices });
    await settle();
    expect(c.writes.map((w) => w.mode)).toEqual(['local', 'cloud']);
    expect(c.writes[0].args.slice(1)).toEqual(['http://192.168.8.10:3030', 'v_boat', 'shellyplusuni-1', 'http://192.168.8.9:3030', 'sec']);
    expect(c.updates[0]).toEqual({ id: 'mgt_sh_1', fields: { webhookAppIp: '192.168.8.10' } });
  });

  it('re-arms nothing outside the desktop shell or for a mains sensor', async () => {
    const phone = card({ record: { role: 'Flood Sensor', localIp: '192.168.8.40' }, desktopShell: false });
    const mains = card({ record: { localIp: '192.168.8.40' } });
    await settle();
    expect(phone.writes.map((w) => w.mode)).toEqual(['cloud']);
    expect(mains.writes.map((w) => w.mode).filter((m) => m === 'local')).toEqual([]);
  });
});
