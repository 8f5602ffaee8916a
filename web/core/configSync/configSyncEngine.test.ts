// The orchestrator on a manual clock: its own timers (2 s push delay, 12 s cycle, 15 s
// create pass) move only when the test says, while the feed and the cloud calls are real
// traffic to the fake cloud on 127.0.0.1.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud';
import { cloudAs, feedOptionsAs, until } from '../../../tests/fakes/cloud/configTestKit';
import { createManualClock, type ManualClock } from '../base/clock';
import { readConfigBase } from './configSync';
import { startVehicleConfigSync, GAVE_UP_TEXT, NOT_SYNCING_TEXT, pushVesselConfigNow, type VehicleConfigSync } from './configSyncEngine';
import { resetPendingCreatesInFlight } from './configSyncCreates';
import { installConfigSyncNeedsPart } from './needs';
import { resetConfigSyncSeams } from './testing/neutralNeeds';
import { attachFeed, createFeed, type Feed } from '../feed/feed';
import { feedCacheIndexKey, feedCacheKey } from '../feed/cache';
import {
  addDemoVehicle,
  createLocalVehicle,
  getActiveVehicleId,
  getPendingCreateIds,
  getVehiclesMap,
  resetPendingCreateMemory,
  saveVehiclesMap,
  switchVehicle,
} from '../store/VehicleManager';
import { WINDOW_EVENTS, announceSettingsUpdated, raiseWindowEvent } from '../base/windowEvents';
import { subscribeConfigHistory, type ConfigHistoryEntry } from './configSyncHistory';
import { SyncBannerView } from './configSyncHooks';
import { renderToStaticMarkup } from 'react-dom/server';
import { createElement } from 'react';
import { MemoryStorage, setWebStorage } from '../base/webStorage';
import { WAIT_LIMIT_MS } from '../../../tests/limits';

let cloud: FakeCloud;
let storage: MemoryStorage;
let clock: ManualClock;
let feed: Feed;
let sync: VehicleConfigSync;
const cleanups: (() => void)[] = [];

const OLGA_V1 = {
  owner: 'olga',
  allowedUsers: ['olga', 'mona'],
  members: { olga: { role: 'coowner' }, mona: { role: 'monitor' } },
  configRev: 5,
  lt_vessel_name: 'Osprey',
};

beforeEach(async () => {
  cloud = await startFakeCloud({ control: true });
  storage = new MemoryStorage();
  setWebStorage(storage);
  resetPendingCreateMemory();
  resetPendingCreatesInFlight();
  resetConfigSyncSeams();
  clock = createManualClock();
});
afterEach(async () => {
  while (cleanups.length) cleanups.pop()!();
  await cloud.close();
  resetPendingCreateMemory();
  resetPendingCreatesInFlight();
  setWebStorage(null);
});

function startPage(uid: string): void {
  feed = createFeed({ ...feedOptionsAs(cloud, uid), storage });
  const detach = attachFeed(feed);
  feed.start();
  sync = startVehicleConfigSync({ uid, clock, cloud: cloudAs(cloud, uid), appVersion: '1.0.119' });
  cleanups.push(() => {
    sync.stop();
    detach();
    feed.stop();
  });
}

const posts = (path: string) => cloud.state.requests.filter((r) => r.method === 'POST' && r.path === path);
const configPosts = () => posts('/api/vehicles/v1/config');

function edit(values: Record<string, string>, fromSync = false): void {
  for (const [k, v] of Object.entries(values)) storage.setItem(k, v);
  announceSettingsUpdated({ fromSync });
}

/** Advances the manual clock and lets the cloud calls it started finish. */
async function advance(ms: number): Promise<void> {
  clock.advance(ms);
  await sync.whenIdle();
}

async function signedInOn(uid: string, vid: string): Promise<void> {
  startPage(uid);
  await until(() => getActiveVehicleId() === vid && readConfigBase(vid) !== null, `${vid} applied`);
  await sync.whenIdle();
}

describe('the orchestrator', () => {
  it('starts on the cloud vessel and coalesces several edits into one push 2 s after the last', async () => {
    cloud.setDoc('vehicles/v1', OLGA_V1);
    await signedInOn('olga', 'v1');
    expect(storage.getItem('lt_vessel_name')).toBe('Osprey');
    expect(storage.getItem('lt_my_role')).toBe('coowner');
    expect(storage.getItem('lt_is_owner')).toBe('1');

    edit({ lt_vessel_name: 'Tern' });
    await advance(1000);
    edit({ lt_unit: 'metric' });
    await advance(1999);
    expect(configPosts()).toHaveLength(0);
    await advance(1);
    expect(configPosts().map((r) => (r.body as { changed: unknown }).changed)).toEqual([
      { lt_vessel_name: 'Tern', lt_unit: 'metric' },
    ]);
    expect(cloud.getDoc('vehicles/v1')).toMatchObject({ configRev: 6, lt_vessel_name: 'Tern', lt_unit: 'metric' });
    await advance(12_000);
    expect(configPosts()).toHaveLength(1);
  });

  it('pushNow pushes a pending edit without waiting for the delay, and says why when it cannot', async () => {
    cloud.setDoc('vehicles/v1', OLGA_V1);
    await signedInOn('olga', 'v1');
    edit({ lt_vessel_name: 'Tern' });
    expect(await pushVesselConfigNow('v1')).toBeNull();
    expect(cloud.getDoc('vehicles/v1')).toMatchObject({ configRev: 6, lt_vessel_name: 'Tern' });
    // The delayed push that was pending finds nothing left to send.
    await advance(2000);
    expect(configPosts()).toHaveLength(1);
    expect(await pushVesselConfigNow('v2')).toBe(NOT_SYNCING_TEXT);
    sync.stop();
    expect(await pushVesselConfigNow('v1')).toBe(NOT_SYNCING_TEXT);
  });

  it('never pushes a change announced from sync, nor an edit of the demo vessel', async () => {
    cloud.setDoc('vehicles/v1', OLGA_V1);
    cloud.setDoc('vehicles/demo-vehicle', { owner: 'olga', allowedUsers: ['olga'], configRev: 1, lt_vessel_name: 'Demo Vehicle' });
    cloud.setDoc('users/olga', { startupMode: 'default', activeVehicleId: 'v1' });
    await signedInOn('olga', 'v1');

    edit({ lt_vessel_name: 'Applied from elsewhere' }, true);
    await advance(2000);
    expect(configPosts()).toHaveLength(0);

    addDemoVehicle();
    await until(() => readConfigBase('demo-vehicle') !== null, 'the demo vessel applied');
    edit({ lt_vessel_name: 'My demo' });
    await advance(2000);
    await advance(12_000);
    expect(posts('/api/vehicles/demo-vehicle/config')).toHaveLength(0);
    expect(configPosts()).toHaveLength(0);
  });

  it('ignores a cloud document older than the base', async () => {
    cloud.setDoc('vehicles/v1', OLGA_V1);
    await signedInOn('olga', 'v1');
    cloud.setDoc('vehicles/v1', { ...OLGA_V1, configRev: 4, lt_vessel_name: 'Stale echo' });
    await until(() => feed.store.view('user').docs['vehicles/v1']?.configRev === 4, 'the stale document');
    await advance(12_000);
    expect(storage.getItem('lt_vessel_name')).toBe('Osprey');
    expect(readConfigBase('v1')?.rev).toBe(5);

    cloud.setDoc('vehicles/v1', { ...OLGA_V1, configRev: 6, lt_vessel_name: 'Kittiwake' });
    await until(() => storage.getItem('lt_vessel_name') === 'Kittiwake', 'the newer document applied');
  });

  it('a monitor’s own-category edit pushes only those categories', async () => {
    const dest = (id: string, memberUid: string, categories: string[]) => ({ id, channel: 'email', address: id, memberUid, categories });
    cloud.setDoc('vehicles/v1', {
      ...OLGA_V1,
      sh_notify_endpoints: JSON.stringify([dest('email:mona', 'mona', ['flood']), dest('email:olga', 'olga', ['flood'])]),
      lt_devices: '[{"id":"mgt_sh_1","name":"Bilge"}]',
    });
    await signedInOn('mona', 'v1');
    expect(storage.getItem('lt_my_role')).toBe('monitor');

    const mine = JSON.stringify([dest('email:mona', 'mona', ['flood', 'battery']), dest('email:olga', 'olga', ['flood'])]);
    edit({ sh_notify_endpoints: mine, lt_devices: '[]' });
    await advance(2000);
    expect(configPosts().map((r) => (r.body as { changed: unknown }).changed)).toEqual([{ sh_notify_endpoints: mine }]);
    expect(cloud.getDoc('vehicles/v1')?.lt_devices).toBe('[{"id":"mgt_sh_1","name":"Bilge"}]');
    expect(sync.banner.message()).toBeNull();

    // Someone else's destination: nothing goes out for the key.
    edit({ sh_notify_endpoints: JSON.stringify([dest('email:mona', 'mona', ['flood', 'battery']), dest('email:olga', 'olga', [])]) });
    await advance(2000);
    expect(configPosts()).toHaveLength(1);
  });

  it('after a vessel switch the new vessel’s role decides what is pushed', async () => {
    cloud.setDoc('vehicles/v1', OLGA_V1);
    cloud.setDoc('vehicles/v2', {
      owner: 'xeno',
      allowedUsers: ['xeno', 'olga'],
      members: { xeno: { role: 'coowner' }, olga: { role: 'monitor' } },
      configRev: 2,
      lt_vessel_name: 'Tern',
    });
    await signedInOn('olga', 'v1');
    switchVehicle('v2');
    await until(() => readConfigBase('v2') !== null, 'v2 applied');
    expect(storage.getItem('lt_my_role')).toBe('monitor');

    edit({ lt_devices: '[{"id":"mgt_sh_9","name":"Mine"}]', lt_unit: 'metric' });
    await advance(2000);
    expect(posts('/api/vehicles/v2/config').map((r) => [r.status, (r.body as { changed: unknown }).changed])).toEqual([
      [200, { lt_unit: 'metric' }],
    ]);
  });

  it('a push that keeps meeting newer revisions gives up with the banner, and tries again later', async () => {
    cloud.setDoc('vehicles/v1', OLGA_V1);
    await signedInOn('olga', 'v1');
    cloud.fail({
      path: '/api/vehicles/v1/config',
      status: 409,
      json: { code: 'conflict', error: 'Changed.', fresh: { ...OLGA_V1, configRev: 5 }, rev: 5, drifted: [] },
      times: 15,
    });
    edit({ lt_unit: 'metric' });
    await advance(2000);
    expect(sync.banner.message()).toBe(GAVE_UP_TEXT);
    expect(storage.getItem('lt_unit')).toBe('metric');
    await advance(12_000);
    expect(cloud.getDoc('vehicles/v1')?.lt_unit).toBe('metric');
  });

  it('creates a vessel made here, backing off 15 s and then 30 s after failures', async () => {
    const seen: string[] = [];
    installConfigSyncNeedsPart({ hub: { refreshAfterPush: (vid) => seen.push('hub ' + vid) } });
    cloud.fail({ path: '/api/vehicles', method: 'POST', status: 503, json: { code: 'unavailable', error: 'Try later.' }, times: 2 });
    const vid = createLocalVehicle('Sea Breeze', '', { getIdToken: () => null });
    startPage('olga');
    await until(() => posts('/api/vehicles').length === 1, 'the first create');
    await sync.whenIdle();
    expect(sync.banner.message()).toBe('Cloud sync failed: Try later.');

    await advance(14_999);
    expect(posts('/api/vehicles')).toHaveLength(1);
    await advance(1);
    expect(posts('/api/vehicles')).toHaveLength(2);
    await advance(15_000);
    expect(posts('/api/vehicles')).toHaveLength(2);
    await advance(15_000);
    expect(posts('/api/vehicles').map((r) => r.status)).toEqual([503, 503, 200]);

    expect(getPendingCreateIds()).toEqual([]);
    expect(readConfigBase(vid)).toMatchObject({ rev: 0, values: { lt_vessel_name: 'Sea Breeze' } });
    expect(posts(`/api/vehicles/${vid}/members/ensure-owner`)).toHaveLength(1);
    expect(cloud.getDoc(`vehicles/${vid}`)).toMatchObject({ owner: 'olga', lt_vessel_name: 'Sea Breeze', configRev: 0 });

    // The new vessel syncs like any other from here on, and a watch change asks the hub.
    await until(() => storage.getItem('lt_is_owner') === '1', 'the role on the new vessel');
    edit({ lt_anchor_watch: '{"on":true}' });
    await advance(2000);
    expect(cloud.getDoc(`vehicles/${vid}`)).toMatchObject({ lt_anchor_watch: '{"on":true}', configRev: 1 });
    expect(seen).toEqual(['hub ' + vid]);
  });

  it('keeps a vessel it just created while the live list does not show it yet', async () => {
    // The create is answered, but the new document reaches this page's list later.
    cloud.fail({ path: '/api/vehicles', method: 'POST', status: 200, json: { ok: true } });
    const vid = createLocalVehicle('Sea Breeze', '', { getIdToken: () => null });
    startPage('olga');
    await until(() => posts('/api/vehicles').length === 1, 'the create');
    await sync.whenIdle();
    expect(getPendingCreateIds()).toEqual([]);
    cloud.setDoc('vehicles/v1', OLGA_V1);
    await until(() => !!getVehiclesMap().v1, 'a live list without the new vessel');
    expect(getVehiclesMap()[vid]).toBeDefined();
    expect(getActiveVehicleId()).toBe(vid);
  });

  it('removes a vanished vessel only once the list comes from the live feed', async () => {
    cloud.setDoc('vehicles/v1', OLGA_V1);
    saveVehiclesMap({ v1: { id: 'v1', config: { lt_vessel_name: 'Osprey' } }, v_old: { id: 'v_old', config: {} } });
    storage.setItem('lt_active_vehicle_id', 'v_old');
    // A cached copy of the user topic from an earlier session lists neither vessel.
    storage.setItem(feedCacheKey('olga', 'user'), JSON.stringify({ epoch: 'old', seq: 3, docs: [{ path: 'users/olga', data: {} }] }));
    storage.setItem(feedCacheIndexKey('olga'), JSON.stringify(['user']));
    await fetch(cloud.url + '/__fake/feed', { method: 'POST', body: JSON.stringify({ failNextOpens: 1000, failCode: 1006 }) });

    startPage('olga');
    await until(() => feed.store.view('user').status === 'cached', 'the cached user topic');
    await advance(12_000);
    expect(Object.keys(getVehiclesMap()).sort()).toEqual(['v1', 'v_old']);

    await fetch(cloud.url + '/__fake/feed', { method: 'POST', body: JSON.stringify({ failNextOpens: 0 }) });
    feed.retryNow();
    await until(() => !getVehiclesMap().v_old, 'the vanished vessel removed', WAIT_LIMIT_MS);
    expect(getActiveVehicleId()).toBe('v1');
  });

  it('names a key whose local edit lost to another device, and shows account sync errors', async () => {
    cloud.setDoc('vehicles/v1', OLGA_V1);
    await signedInOn('olga', 'v1');
    edit({ lt_vessel_name: 'Tern', lt_unit: 'metric' });
    cloud.setDoc('vehicles/v1', { ...OLGA_V1, configRev: 6, lt_vessel_name: 'Kittiwake' });
    await until(() => feed.store.view('user').docs['vehicles/v1']?.configRev === 6, 'the other device’s change');
    await advance(2000);
    expect(sync.banner.message()).toBe('Not saved: vessel name changed on another device first, so that version was kept.');
    expect(storage.getItem('lt_vessel_name')).toBe('Kittiwake');
    expect(cloud.getDoc('vehicles/v1')).toMatchObject({ lt_vessel_name: 'Kittiwake', lt_unit: 'metric', configRev: 7 });

    raiseWindowEvent(WINDOW_EVENTS.cloudSyncError, 'Account sync failed: Could not reach the server.');
    expect(sync.banner.message()).toBe('Account sync failed: Could not reach the server.');
    const html = renderToStaticMarkup(createElement(SyncBannerView, { message: sync.banner.message(), onDismiss: () => {} }));
    expect(html).toContain('⚠️ Account sync failed: Could not reach the server.');
    expect(html).toContain('>Dismiss</button>');
    sync.banner.dismiss();
    expect(sync.banner.message()).toBeNull();
  });

  it('lists the configuration history newest first', async () => {
    cloud.setDoc('vehicles/v1', OLGA_V1);
    await signedInOn('olga', 'v1');
    edit({ lt_vessel_name: 'Tern' });
    await advance(2000);
    edit({ lt_unit: 'metric' });
    await advance(2000);
    let entries: ConfigHistoryEntry[] = [];
    cleanups.push(subscribeConfigHistory('v1', (list) => (entries = list)));
    await until(() => entries.length === 2, 'two history entries');
    expect(entries.map((e) => [e.rev, Object.keys(e.changed ?? {})])).toEqual([
      [7, ['lt_unit']],
      [6, ['lt_vessel_name']],
    ]);
  });
});
