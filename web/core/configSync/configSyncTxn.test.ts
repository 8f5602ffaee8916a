// The configuration transaction and the push against the stateful fake cloud on 127.0.0.1.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud';
import { cloudAs } from '../../../tests/fakes/cloud/configTestKit';
import { CLIENT_CODES, CloudWriteError, type CloudCallOptions } from '../cloud/cloudClient';
import {
  KEPT_CHANGING_TEXT,
  StaleBaseError,
  VesselNotFoundError,
  pushLocalConfig,
  readConfigBase,
  updateVehicleConfig,
  writeConfigBase,
  type VesselDoc,
} from './configSync';
import { restoreConfigHistory } from './configSyncHistory';
import { resetConfigSyncSeams } from './testing/neutralNeeds';
import { saveVehiclesMap } from '../store/VehicleManager';
import { VEHICLE_DEFAULT_CONFIG } from '../store/vehicleKeys';
import { MemoryStorage, setWebStorage } from '../base/webStorage';

let cloud: FakeCloud;
let storage: MemoryStorage;

beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(async () => {
  await cloud.close();
  setWebStorage(null);
});

const VESSEL = {
  owner: 'olga',
  allowedUsers: ['olga', 'mona', 'adam'],
  members: { olga: { role: 'coowner' }, mona: { role: 'monitor' }, adam: { role: 'admin' } },
  configRev: 3,
  lt_vessel_name: 'Osprey',
  lt_unit: 'metric',
};

beforeEach(() => {
  cloud.state.reset();
  cloud.setDoc('vehicles/v1', structuredClone(VESSEL));
  storage = new MemoryStorage();
  setWebStorage(storage);
  resetConfigSyncSeams();
});

const as = (uid: string) => ({ uid, cloud: cloudAs(cloud, uid), appVersion: '1.0.119' });
const configPosts = () => cloud.state.requests.filter((r) => r.path === '/api/vehicles/v1/config');

describe('updateVehicleConfig', () => {
  it('sends only the keys that differ, with the revision and values it read', async () => {
    const update = await updateVehicleConfig('v1', { lt_vessel_name: 'Tern', lt_unit: 'metric', lt_tz: 'Europe/Oslo' }, as('olga'));
    expect(update).toEqual({
      values: { lt_vessel_name: 'Tern', lt_tz: 'Europe/Oslo' },
      changed: ['lt_vessel_name', 'lt_tz'],
      configRev: 4,
      configWrittenBy: 'olga',
    });
    expect(configPosts()[0].body).toEqual({
      baseRev: 3,
      changed: { lt_vessel_name: 'Tern', lt_tz: 'Europe/Oslo' },
      base: { lt_vessel_name: 'Osprey', lt_tz: '' },
      appVersion: '1.0.119',
    });
    expect(cloud.getDoc('vehicles/v1')).toMatchObject({ lt_vessel_name: 'Tern', configRev: 4, configWrittenBy: 'olga' });
  });

  it('sends nothing when no key differs (absent fields read as defaults)', async () => {
    await expect(updateVehicleConfig('v1', { lt_vessel_name: 'Osprey', lt_batt_type: 'flooded' }, as('olga'))).resolves.toBeNull();
    expect(configPosts()).toHaveLength(0);
  });

  it('a conflict repeats the try from the read, so the patch function sees the fresh document', async () => {
    const seen: unknown[] = [];
    const update = await updateVehicleConfig(
      'v1',
      (doc) => {
        seen.push(doc.lt_vessel_name);
        // Another device writes between this read and our post.
        if (seen.length === 1) cloud.setDoc('vehicles/v1', { ...VESSEL, configRev: 4, lt_vessel_name: 'Kittiwake' });
        return { lt_vessel_name: `${doc.lt_vessel_name} II` };
      },
      as('olga'),
    );
    expect(seen).toEqual(['Osprey', 'Kittiwake']);
    expect(update).toMatchObject({ values: { lt_vessel_name: 'Kittiwake II' }, configRev: 5 });
    expect(configPosts().map((r) => r.status)).toEqual([409, 200]);
  });

  it('five conflicts in a row end with the last StaleBaseError', async () => {
    cloud.fail({
      path: '/api/vehicles/v1/config',
      status: 409,
      json: { code: 'conflict', error: 'Changed.', fresh: { configRev: 9 }, rev: 9, drifted: ['lt_vessel_name'] },
      times: 5,
    });
    const err = await updateVehicleConfig('v1', { lt_vessel_name: 'Tern' }, as('olga')).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(StaleBaseError);
    expect(err).toMatchObject({ rev: 9, drifted: ['lt_vessel_name'], fresh: { configRev: 9 } });
    expect(configPosts()).toHaveLength(5);
  });

  it('five empty answers end with “kept changing”', async () => {
    cloud.fail({ path: '/api/vehicles/v1/config', status: 200, json: { changed: [], rev: 3 }, times: 5 });
    await expect(updateVehicleConfig('v1', { lt_vessel_name: 'Tern' }, as('olga'))).rejects.toThrow(KEPT_CHANGING_TEXT);
    expect(configPosts()).toHaveLength(5);
  });

  it.each([
    { name: 'no changed list', json: { ok: true } },
    { name: 'a revision that is not an integer', json: { changed: ['lt_vessel_name'], rev: '4' } },
  ])('a malformed answer ($name) is qb_client_malformed_body', async ({ json }) => {
    cloud.fail({ path: '/api/vehicles/v1/config', status: 200, json });
    const err = await updateVehicleConfig('v1', { lt_vessel_name: 'Tern' }, as('olga')).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(CloudWriteError);
    expect(err).toMatchObject({
      code: CLIENT_CODES.malformedBody,
      status: 200,
      path: '/api/vehicles/v1/config',
      message: 'The server sent back something this app could not read.',
    });
  });

  it('a missing vessel is VesselNotFoundError and sends no change', async () => {
    // The cloud's read rules refuse a vessel nobody may see; a deleted one reads as null.
    cloud.fail({ path: '/api/read', status: 200, json: { doc: null } });
    const err = await updateVehicleConfig('v9', { lt_vessel_name: 'Tern' }, as('olga')).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(VesselNotFoundError);
    expect((err as Error).message).toBe('This vessel is not in the cloud.');
    expect(cloud.state.requests.map((r) => r.path)).toEqual(['/api/read']);
  });

  it('refuses without a signed-in user', async () => {
    await expect(updateVehicleConfig('v1', { lt_vessel_name: 'x' }, { uid: null })).rejects.toThrow('Must be logged in');
    expect(cloud.state.requests).toHaveLength(0);
  });

  it('the cloud enforces roles per key', async () => {
    const dest = (id: string, memberUid: string, categories: string[]) => ({ id, channel: 'email', address: id, memberUid, categories });
    cloud.setDoc('vehicles/v1', {
      ...VESSEL,
      sh_notify_endpoints: JSON.stringify([dest('m', 'mona', ['flood']), dest('o', 'olga', ['flood'])]),
    });
    const monaOwn = JSON.stringify([dest('m', 'mona', ['flood', 'battery']), dest('o', 'olga', ['flood'])]);
    const monaOther = JSON.stringify([dest('m', 'mona', ['flood']), dest('o', 'olga', [])]);
    await expect(updateVehicleConfig('v1', { sh_notify_endpoints: monaOwn }, as('mona'))).resolves.toMatchObject({ configRev: 4 });
    await expect(updateVehicleConfig('v1', { sh_notify_endpoints: monaOther }, as('mona'))).rejects.toMatchObject({
      status: 403,
      code: 'forbidden_role',
    });
    await expect(updateVehicleConfig('v1', { lt_devices: '[{"id":"x"}]' }, as('mona'))).rejects.toMatchObject({ status: 403 });
    await expect(updateVehicleConfig('v1', { lt_mode_alarms: '{}' }, as('adam'))).rejects.toMatchObject({ status: 403 });
    await expect(updateVehicleConfig('v1', { lt_devices: '[]', lt_vessel_name: 'A' }, as('adam'))).resolves.toMatchObject({ changed: ['lt_vessel_name'] });
  });
});

describe('pushLocalConfig', () => {
  function activeV1(flat: Record<string, string>, baseRev = 3, baseValues: Record<string, string> = {}) {
    saveVehiclesMap({ v1: { id: 'v1', config: {} } });
    storage.setItem('lt_active_vehicle_id', 'v1');
    storage.setItem('lt_my_role', 'coowner');
    const values = { ...VEHICLE_DEFAULT_CONFIG, lt_vessel_name: 'Osprey', lt_unit: 'metric', ...baseValues };
    for (const [k, v] of Object.entries({ ...values, ...flat })) storage.setItem(k, v);
    writeConfigBase('v1', { rev: baseRev, values });
  }

  it('no base → "no-base"; nothing changed → "clean", without a request', async () => {
    saveVehiclesMap({ v1: { id: 'v1', config: {} } });
    storage.setItem('lt_active_vehicle_id', 'v1');
    expect(await pushLocalConfig('v1', as('olga'))).toEqual({ status: 'no-base', conflicts: [] });
    activeV1({});
    expect(await pushLocalConfig('v1', as('olga'))).toEqual({ status: 'clean', conflicts: [] });
    expect(cloud.state.requests).toHaveLength(0);
  });

  it('pushes the edited keys and moves the base to the new revision', async () => {
    activeV1({ lt_vessel_name: 'Tern' });
    expect(await pushLocalConfig('v1', as('olga'))).toEqual({ status: 'pushed', conflicts: [], rev: 4, pushed: ['lt_vessel_name'] });
    expect(readConfigBase('v1')).toMatchObject({ rev: 4, values: { lt_vessel_name: 'Tern', lt_unit: 'metric' } });
    expect(cloud.getDoc('vehicles/v1')?.lt_vessel_name).toBe('Tern');
  });

  it('rebases onto a document that moved on and pushes again: both edits survive', async () => {
    cloud.setDoc('vehicles/v1', { ...VESSEL, configRev: 4, lt_batt_type: 'agm' });
    activeV1({ lt_vessel_name: 'Tern' });
    const result = await pushLocalConfig('v1', as('olga'));
    expect(result).toMatchObject({ status: 'pushed', conflicts: [], rev: 5 });
    expect(cloud.getDoc('vehicles/v1')).toMatchObject({ lt_vessel_name: 'Tern', lt_batt_type: 'agm', configRev: 5 });
    expect(storage.getItem('lt_batt_type')).toBe('agm');
    expect(readConfigBase('v1')).toMatchObject({ rev: 5, values: { lt_vessel_name: 'Tern', lt_batt_type: 'agm' } });
  });

  it('a key changed differently in the cloud is a conflict; the cloud’s value is kept and nothing is pushed', async () => {
    cloud.setDoc('vehicles/v1', { ...VESSEL, configRev: 4, lt_vessel_name: 'Kittiwake' });
    activeV1({ lt_vessel_name: 'Tern' });
    expect(await pushLocalConfig('v1', as('olga'))).toEqual({ status: 'clean', conflicts: ['lt_vessel_name'] });
    expect(storage.getItem('lt_vessel_name')).toBe('Kittiwake');
  });

  it('gives up after three passes when the vessel keeps changing', async () => {
    activeV1({ lt_vessel_name: 'Tern' });
    let bump = 3;
    const inner = cloudAs(cloud, 'olga');
    const churning: CloudCallOptions = {
      ...inner,
      fetchFn: async (url, init) => {
        // Every read finds a newer revision, as when another device writes continuously.
        if (url.endsWith('/api/read')) cloud.setDoc('vehicles/v1', { ...(cloud.getDoc('vehicles/v1') as VesselDoc), configRev: ++bump });
        return inner.fetchFn!(url, init);
      },
    };
    expect(await pushLocalConfig('v1', { uid: 'olga', cloud: churning })).toEqual({ status: 'gave-up', conflicts: [] });
    expect(storage.getItem('lt_vessel_name')).toBe('Tern');
  });

  it('refuses to push the flat keys of another vessel', async () => {
    activeV1({ lt_vessel_name: 'Tern' });
    storage.setItem('lt_active_vehicle_id', 'v2');
    await expect(pushLocalConfig('v1', as('olga'))).rejects.toThrow('The active vessel changed during sync.');
    expect(cloud.state.requests).toHaveLength(0);
  });
});

describe('restoreConfigHistory', () => {
  it('writes back the “before” texts, never the position', async () => {
    await updateVehicleConfig('v1', { lt_vessel_name: 'Tern', lt_vehicle_location: '{"ts":5}' }, as('olga'));
    const history = [...cloud.state.docs.entries()].filter(([p]) => p.startsWith('vehicles/v1/configHistory/'));
    expect(history).toHaveLength(1);
    const [path, entry] = history[0];
    expect(entry).toMatchObject({ rev: 4, uid: 'olga', changed: { lt_vessel_name: { before: 'Osprey', after: 'Tern' } } });
    expect(entry.changed).not.toHaveProperty('lt_vehicle_location');

    const update = await restoreConfigHistory(
      'v1',
      { id: path.split('/').pop()!, changed: { ...(entry.changed as object), lt_vehicle_location: { before: '{}' }, lt_unit: { before: 3 } } },
      as('olga'),
    );
    expect(update?.values).toEqual({ lt_vessel_name: 'Osprey' });
    expect(cloud.getDoc('vehicles/v1')).toMatchObject({ lt_vessel_name: 'Osprey', lt_vehicle_location: '{"ts":5}' });
  });
});
