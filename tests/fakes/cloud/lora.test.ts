// The fake cloud's LoRaWAN routes as a peer sees them over HTTP.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from './index';

let cloud: FakeCloud;
let now = 1_800_000_000_000;

beforeAll(async () => {
  cloud = await startFakeCloud({ now: () => now });
});
afterAll(() => cloud.close());
beforeEach(() => {
  now = Date.now();
  cloud.state.reset();
  cloud.lora.reset();
  cloud.setDoc('vehicles/v1', { owner: 'olga', members: { mona: { role: 'monitor' }, carl: { role: 'control' } } });
  cloud.setDoc('vehicles/v2', { owner: 'xeno' });
  cloud.lora.addProduct('A84041000181C0DE', 'qb-flood-1');
});

async function call(method: string, path: string, uid: string | null, body?: unknown) {
  const headers: Record<string, string> = {};
  if (uid) headers.Authorization = `Bearer ${makeEmulatorStyleToken(uid, { nowMs: now })}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const res = await fetch(cloud.url + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  return { status: res.status, json: (await res.json()) as Record<string, unknown> };
}

const add = (uid: string, body: Record<string, unknown>) => call('POST', '/api/docks/lora/add', uid, body);
const list = async (uid: string, vid = 'v1') => (await call('GET', `/api/docks/lora/list?vid=${vid}`, uid)).json.devices as Record<string, unknown>[];

describe('the fake cloud’s LoRa sensors', () => {
  it('one claim per DevEUI across vessels; a sensor joins after the set number of list reads', async () => {
    expect(await add('olga', { vid: 'v1', devEui: 'a84041000181c0de', name: 'Bilge' })).toEqual({ status: 200, json: { devEui: 'A84041000181C0DE' } });
    expect((await add('xeno', { vid: 'v2', devEui: 'A84041000181C0DE' })).json).toMatchObject({ error: 'already_added' });
    expect((await list('olga'))[0]).toMatchObject({ name: 'Bilge', joined: false, lastSeenAt: 0, catalogId: 'qb-flood-1', relay: null });
    expect((await list('mona'))[0]).toMatchObject({ joined: true, lastSeenAt: now });
    expect((await call('GET', '/api/docks/lora/list?vid=v1', 'xeno')).json.error).toMatch(/^forbidden/);
  });

  it('the relay: pending → sent → failed when told to fail, and only for control_devices', async () => {
    cloud.lora.seed('v1', { devEui: 'A840410000000001', catalogId: 'qb-outlet-1' });
    cloud.lora.relayOutcome = 'fail';
    expect((await call('POST', '/api/docks/lora/relay', 'mona', { vid: 'v1', devEui: 'A840410000000001', on: true })).status).toBe(403);
    const posted = await call('POST', '/api/docks/lora/relay', 'carl', { vid: 'v1', devEui: 'A840410000000001', on: false });
    expect(posted.json.relay).toMatchObject({ command: { want: 'off', state: 'pending', sends: 0, expiresAt: now + 600_000 } });
    const read = () => call('GET', '/api/docks/lora/relay?vid=v1&devEui=A840410000000001', 'mona');
    expect((await read()).json.relay).toMatchObject({ command: { state: 'sent', sends: 1 } });
    expect((await read()).json.relay).toMatchObject({ on: null, command: { state: 'failed' } });
  });

  it.each([
    { mode: 'unknown-route' as const, status: 404, error: 'unknown route' },
    { mode: 'missing-vid' as const, status: 400, error: 'missing or invalid vid' },
  ])('not yet ($mode): every LoRa path answers $status', async ({ mode, status, error }) => {
    cloud.lora.notYet = mode;
    for (const [method, path] of [
      ['POST', '/api/docks/lora/add'],
      ['GET', '/api/docks/lora/list?vid=v1'],
      ['POST', '/api/docks/lora/rename'],
      ['POST', '/api/docks/lora/remove'],
      ['POST', '/api/docks/lora/relay'],
      ['GET', '/api/docks/lora/relay?vid=v1&devEui=A840410000000001'],
    ]) {
      expect(await call(method, path, 'olga', method === 'POST' ? { vid: 'v1' } : undefined)).toMatchObject({ status, json: { error } });
    }
  });

  it('the catalogue needs no sign-in and holds a tracker and a switchable outlet', async () => {
    const { status, json } = await call('GET', '/api/station/v1/catalog', null);
    expect(status).toBe(200);
    const devices = json.devices as Record<string, unknown>[];
    expect(devices.some((d) => d.role === 'tracker')).toBe(true);
    expect(devices.some((d) => d.switchable === true)).toBe(true);
  });
});
