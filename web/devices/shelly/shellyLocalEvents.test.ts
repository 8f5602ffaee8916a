import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { FakeShellyDevice } from '../../../tests/fakes/shelly/device';
import { isGenuineLocalEvent } from '../../core/alarm/localEvents';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { WINDOW_EVENTS, onWindowEvent, type ShellyStatusDetail } from '../../core/base/windowEvents';
import { createShellyLocalEventHandler, type ShellyLocalEventDeps } from './shellyLocalEvents';
import { shellyHookUrl } from './shellyHooks';
import type { ShellyRpcFn } from './shellyRpc';

const SECRET = 'wh-7f3a9c1e';
const SHELLY_ID = 'shellyflood-a1';

let storage: MemoryStorage;
let announced: ShellyStatusDetail[];
let stopListening: () => void;
beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  storage.setItem('sh_webhook_secret', SECRET);
  storage.setItem('sh_webhook_secret_vid', 'v_boat');
  announced = [];
  stopListening = onWindowEvent(WINDOW_EVENTS.shellyStatus, (d) => announced.push(d));
});
afterEach(() => {
  stopListening();
  setWebStorage(null);
});

function setup(opts: { records?: DeviceRecord[]; localIp?: string | null; statusFails?: boolean } = {}) {
  const device = new FakeShellyDevice({
    id: SHELLY_ID,
    status: { 'flood:0': { alarm: true }, wifi: { sta_ip: '192.168.1.60', rssi: -60 } },
    supportedEvents: ['flood.alarm'],
  });
  if (opts.statusFails) device.fail({ method: 'Shelly.GetStatus', error: { code: -1, message: 'busy' } });
  let records: DeviceRecord[] = opts.records ?? [
    { id: 'mgt_sh_1', name: 'Bilge', type: 'shelly_sensor', role: 'Flood Sensor', shellyDeviceId: SHELLY_ID, localIp: '192.168.1.50', webhookAppIp: '192.168.1.9' },
  ];
  const dialled: { host: string; password: string; method: string }[] = [];
  const deps: ShellyLocalEventDeps = {
    isGenuine: (p) => isGenuineLocalEvent(p),
    devices: () => records,
    updateDevice: (id, fields) => (records = records.map((r) => (r.id === id ? ({ ...r, ...fields } as DeviceRecord) : r))),
    localPassword: () => 'devpass',
    rpcAt: (host, password): ShellyRpcFn => async (method, params) => {
      dialled.push({ host, password, method });
      const o = device.call(method, params);
      if ('error' in o) throw new Error(o.error.message);
      return o.result;
    },
    secretFor: (vid) => (vid === 'v_boat' ? SECRET : ''),
    activeVid: () => 'v_boat',
    localIp: async () => (opts.localIp === undefined ? '192.168.1.20' : opts.localIp),
    now: () => 1_700_000_123_000,
  };
  const handler = createShellyLocalEventHandler(deps);
  return { device, handler, dialled, records: () => records };
}

const event = (over: Record<string, string> = {}) => ({ device: SHELLY_ID, event: 'flood.alarm', ip: '192.168.1.60', k: SECRET, vid: 'v_boat', ...over });

describe('a local Shelly event', () => {
  it('with the secret reads the status, stores and announces it, and follows both addresses', async () => {
    const s = setup();
    expect(await s.handler.handle(event())).toBe('handled');
    await s.handler.settled();
    expect(JSON.parse(storage.getItem(`sh_last_status_${SHELLY_ID}`)!)).toEqual({
      at: 1_700_000_123_000,
      status: { 'flood:0': { alarm: true }, wifi: { sta_ip: '192.168.1.60', rssi: -60 } },
    });
    expect(announced).toEqual([{ deviceId: SHELLY_ID, status: { 'flood:0': { alarm: true }, wifi: { sta_ip: '192.168.1.60', rssi: -60 } } }]);
    expect(s.dialled[0]).toEqual({ host: '192.168.1.60', password: 'devpass', method: 'Shelly.GetStatus' });
    expect(s.records()[0]).toMatchObject({ localIp: '192.168.1.60', webhookAppIp: '192.168.1.20' });
    expect(s.device.hooks.map((h) => h.urls)).toEqual([
      [shellyHookUrl('local', 'http://192.168.1.20:3030', 'v_boat', SHELLY_ID, 'flood.alarm', SECRET)],
    ]);
  });

  it.each([
    { what: 'no secret', payload: event({ k: '' }) },
    { what: 'a wrong secret', payload: event({ k: 'wh-guess' }) },
    { what: "another vessel's id", payload: event({ vid: 'v_other' }) },
    { what: 'no caller address', payload: event({ ip: '' }) },
    { what: 'an address that is not an IPv4 address', payload: event({ ip: 'evil.example' }) },
    { what: 'no device', payload: event({ device: '' }) },
    { what: 'an unknown device', payload: event({ device: 'shellyflood-zz' }) },
    { what: 'no payload', payload: null },
  ])('with $what changes nothing', async ({ payload }) => {
    const s = setup();
    expect(await s.handler.handle(payload)).toBe('ignored');
    await s.handler.settled();
    expect([s.dialled, announced, storage.getItem(`sh_last_status_${SHELLY_ID}`)]).toEqual([[], [], null]);
    expect(s.records()[0]).toMatchObject({ localIp: '192.168.1.50', webhookAppIp: '192.168.1.9' });
  });

  it('ignores a disabled sensor', async () => {
    const s = setup({ records: [{ id: 'mgt_sh_1', name: 'B', type: 'shelly_sensor', role: 'Flood Sensor', shellyDeviceId: SHELLY_ID, enabled: false }] });
    expect(await s.handler.handle(event())).toBe('ignored');
  });

  it('takes the active vessel when the event names none', async () => {
    const s = setup();
    expect(await s.handler.handle(event({ vid: '' }))).toBe('handled');
    await s.handler.settled();
    expect(s.device.hooks[0].urls[0]).toContain('?vid=v_boat&');
  });

  it('stores nothing when the status cannot be read, and still follows the address', async () => {
    const s = setup({ statusFails: true });
    await s.handler.handle(event());
    await s.handler.settled();
    expect([announced, storage.getItem(`sh_last_status_${SHELLY_ID}`)]).toEqual([[], null]);
    expect(s.records()[0].localIp).toBe('192.168.1.60');
  });

  it.each([
    { what: 'no LAN address of this computer', localIp: null, hookWrites: 0, webhookAppIp: '192.168.1.9' },
    { what: 'the same address as before', localIp: '192.168.1.9', hookWrites: 1, webhookAppIp: '192.168.1.9' },
  ])('with $what', async ({ localIp, hookWrites, webhookAppIp }) => {
    const s = setup({ localIp });
    await s.handler.handle(event());
    await s.handler.settled();
    expect(s.device.callsOf('Webhook.Create')).toHaveLength(hookWrites);
    expect(s.records()[0].webhookAppIp).toBe(webhookAppIp);
  });

  it('keeps the old receiver address while no hook could be written', async () => {
    const s = setup();
    s.device.fail({ method: 'Webhook.Create', error: { code: -108, message: 'full' } });
    await s.handler.handle(event());
    await s.handler.settled();
    expect(s.records()[0].webhookAppIp).toBe('192.168.1.9');
  });
});
