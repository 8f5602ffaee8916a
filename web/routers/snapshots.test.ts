// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../core/base/webStorage';
import type { CloudCallOptions } from '../core/cloud/cloudClient';
import { captureSnapshot, readAllSnapshots, readSnapshot, snapshotSummary, syncSnapshotsOnOpen } from './snapshots';

const ID = 'mgt_net_9483c4123456';
let storage: MemoryStorage;
let pushes: unknown[];
let cloudBackups: Record<string, string>;
let events: number;

const cloud: CloudCallOptions = {
  getIdToken: () => 'token',
  fetchFn: async (url, init) => {
    if ((init.method ?? 'GET') === 'POST') {
      pushes.push(JSON.parse(String(init.body)));
      return { status: 200, text: async () => '{"ok":true}' };
    }
    expect(new URL(url).pathname).toBe('/api/routerbackup');
    return { status: 200, text: async () => JSON.stringify({ backups: cloudBackups }) };
  },
};

const onSettings = () => events++;
beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
  pushes = [];
  cloudBackups = {};
  events = 0;
  window.addEventListener('settings_updated', onSettings);
});
afterEach(() => {
  window.removeEventListener('settings_updated', onSettings);
  setWebStorage(null);
});

const apn = { apn: 'harbour.net', password: 'apn-secret' };

describe('router snapshots', () => {
  it('the same capture twice stores and pushes once; a time-only change writes nothing', async () => {
    expect(await captureSnapshot('v_boat', { deviceId: ID, vendor: 'glinet', apn }, 1000, cloud)).toBe(true);
    expect(await captureSnapshot('v_boat', { deviceId: ID, vendor: 'glinet', apn }, 2000, cloud)).toBe(false);
    expect(pushes).toHaveLength(1);
    expect(events).toBe(1);
    expect(readSnapshot(ID)).toEqual({ v: 1, capturedAt: 1000, deviceId: ID, vendor: 'glinet', apn });
    expect(await captureSnapshot('v_boat', { deviceId: ID, lan: { ip: '192.168.8.1', netmask: '255.255.255.0' }, wifi: [] }, 3000, cloud)).toBe(true);
    expect(snapshotSummary(readSnapshot(ID)!)).toBe('APN, LAN');
    expect(pushes).toHaveLength(2);
  });

  it('a cloud copy replaces only a missing or older local one, and never with another version', async () => {
    storage.setItem('lt_router_backups', JSON.stringify({ [ID]: { v: 1, capturedAt: 5000, deviceId: ID, apn } }));
    storage.setItem('sh_backups_seeded', '1');
    cloudBackups = {
      [ID]: JSON.stringify({ v: 1, capturedAt: 4000, deviceId: ID, apn: { apn: 'old' } }),
      mgt_net_other1: JSON.stringify({ v: 2, capturedAt: 9000, deviceId: 'mgt_net_other1' }),
      mgt_net_other2: JSON.stringify({ v: 1, capturedAt: 9000, deviceId: 'mgt_net_other2', lan: { ip: '10.0.0.1', netmask: '255.0.0.0' } }),
      broken: '{not json',
    };
    await syncSnapshotsOnOpen('v_boat', cloud);
    const all = readAllSnapshots();
    expect(Object.keys(all).sort()).toEqual([ID, 'mgt_net_other2']);
    expect(all[ID].apn).toEqual(apn);
    expect(pushes).toHaveLength(0);
  });

  it('pushes this device’s snapshots once per device', async () => {
    storage.setItem('lt_router_backups', JSON.stringify({ [ID]: { v: 1, capturedAt: 5000, deviceId: ID, apn } }));
    await syncSnapshotsOnOpen('v_boat', cloud);
    await syncSnapshotsOnOpen('v_boat', cloud);
    expect(pushes).toHaveLength(1);
  });
});
