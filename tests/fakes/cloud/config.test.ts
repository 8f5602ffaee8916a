// The fake cloud's configuration paths on their own: what they refuse, and the history
// entry an applied change leaves.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from './index';

let cloud: FakeCloud;
beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(async () => {
  await cloud.close();
});
beforeEach(() => {
  cloud.state.reset();
  cloud.setDoc('vehicles/v1', {
    owner: 'olga',
    allowedUsers: ['olga', 'mona'],
    members: { olga: { role: 'coowner' }, mona: { role: 'monitor' } },
    configRev: 2,
    lt_devices: '[{"id":"a","name":"Bilge"},{"id":"b","label":"Bow"}]',
  });
});

async function post(uid: string, path: string, body: unknown) {
  const res = await fetch(cloud.url + path, {
    method: 'POST',
    headers: { Authorization: `Bearer ${makeEmulatorStyleToken(uid)}`, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  return { status: res.status, json: (await res.json()) as Record<string, unknown> };
}

const change = (changed: Record<string, string>, base: Record<string, string>, baseRev = 2) => ({
  baseRev,
  changed,
  base,
  appVersion: '1.0.119',
});

describe('the configuration transaction', () => {
  it.each([
    { name: 'a key that is not a vessel key', body: change({ owner: 'mona' }, { owner: 'olga' }), status: 400 },
    { name: 'a value that is not text', body: { ...change({}, {}), changed: { lt_unit: 3 } }, status: 400 },
    { name: 'no base value for a changed key', body: change({ lt_unit: 'metric' }, {}), status: 400 },
    { name: 'nothing to change', body: change({}, {}), status: 400 },
  ])('refuses $name', async ({ body, status }) => {
    expect((await post('olga', '/api/vehicles/v1/config', body)).status).toBe(status);
    expect(cloud.getDoc('vehicles/v1')?.configRev).toBe(2);
  });

  it.each([
    { name: 'their own push destination, on a vessel without a list', list: [{ id: 'push:mona', channel: 'push', address: 'mona', categories: [], verified: true, memberUid: 'mona' }], status: 200 },
    { name: 'another member’s destination, on a vessel without a list', list: [{ id: 'push:olga', channel: 'push', address: 'olga', categories: [], verified: true, memberUid: 'olga' }], status: 403 },
  ])('a monitor adding $name is answered $status', async ({ list, status }) => {
    const r = await post('mona', '/api/vehicles/v1/config', change({ sh_notify_endpoints: JSON.stringify(list) }, { sh_notify_endpoints: '' }));
    expect(r.status).toBe(status);
  });

  it('answers a drifted key with conflict and the fresh document', async () => {
    const r = await post('olga', '/api/vehicles/v1/config', change({ lt_unit: 'metric' }, { lt_unit: 'nautical' }));
    expect(r.status).toBe(409);
    expect(r.json).toMatchObject({ code: 'conflict', rev: 2, drifted: ['lt_unit'], fresh: { configRev: 2 } });
  });

  it('a stale revision without drift is applied; the history names added and removed devices', async () => {
    const devices = '[{"id":"a","name":"Bilge"},{"id":"c","displayName":"Cabin"}]';
    const r = await post(
      'olga',
      '/api/vehicles/v1/config',
      change({ lt_devices: devices, lt_vehicle_location: '{"ts":1}' }, { lt_devices: cloud.getDoc('vehicles/v1')!.lt_devices as string, lt_vehicle_location: '' }, 1),
    );
    expect(r).toEqual({ status: 200, json: { changed: ['lt_devices', 'lt_vehicle_location'], rev: 3 } });
    const history = [...cloud.state.docs.entries()].filter(([p]) => p.startsWith('vehicles/v1/configHistory/'));
    expect(history.map(([, d]) => d)).toEqual([
      expect.objectContaining({
        rev: 3,
        uid: 'olga',
        appVersion: '1.0.119',
        devicesAdded: [{ id: 'c', name: 'Cabin' }],
        devicesRemoved: [{ id: 'b', name: 'Bow' }],
        changed: { lt_devices: expect.objectContaining({ after: devices }) },
      }),
    ]);
  });
});

describe('creating a vessel and its owner', () => {
  it('creates once; a second create is a conflict without a fresh document', async () => {
    expect((await post('mona', '/api/vehicles', { vid: 'v_new', config: { lt_vessel_name: 'Skiff' } })).status).toBe(200);
    expect(cloud.getDoc('vehicles/v_new')).toMatchObject({ allowedUsers: ['mona'], configRev: 0, lt_vessel_name: 'Skiff' });
    const again = await post('olga', '/api/vehicles', { vid: 'v_new', config: {} });
    expect(again.status).toBe(409);
    expect(again.json.code).toBe('conflict');
    expect(again.json).not.toHaveProperty('fresh');
  });

  it('ensure-owner records the creator, leaves an owned vessel alone, and answers not_found for none', async () => {
    await post('mona', '/api/vehicles', { vid: 'v_new', config: {} });
    expect((await post('mona', '/api/vehicles/v_new/members/ensure-owner', {})).json).toEqual({ ok: true, owner: 'mona' });
    expect(cloud.getDoc('vehicles/v_new')?.owner).toBe('mona');
    expect((await post('mona', '/api/vehicles/v1/members/ensure-owner', {})).json).toEqual({ ok: true, owner: 'olga' });
    expect((await post('mona', '/api/vehicles/v9/members/ensure-owner', {})).json.code).toBe('not_found');
  });
});
