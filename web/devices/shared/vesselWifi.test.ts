import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { DEFAULT_WORKER_URL } from '../../core/base/constants';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import {
  clearVesselWifiPasswords,
  forgetVesselWifiCredential,
  loadVesselWifiCredential,
  saveVesselWifiCredential,
  type WifiCredentialDeps,
} from './vesselWifi';

let cloud: FakeCloud;
let storage: MemoryStorage;

beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(async () => {
  setWebStorage(null);
  await cloud.close();
});
beforeEach(() => {
  cloud.state.reset();
  cloud.setDoc('vehicles/v1', { owner: 'olga', allowedUsers: ['olga', 'mona', 'cody'], members: { olga: { role: 'coowner' }, mona: { role: 'monitor' }, cody: { role: 'coowner' } } });
  storage = new MemoryStorage();
  setWebStorage(storage);
  clearVesselWifiPasswords();
});

const as = (uid: string): WifiCredentialDeps => ({
  now: () => 5000,
  cloud: {
    getIdToken: () => makeEmulatorStyleToken(uid),
    fetchFn: (url, init) => fetch(String(url).replace(DEFAULT_WORKER_URL.replace(/\/+$/, ''), cloud.url), init),
  },
});

describe('the remembered vessel Wi-Fi', () => {
  it('is kept in the cloud and, on this device, by name only', async () => {
    expect(await saveVesselWifiCredential('v1', ' BoatNet ', 'harbour-5', as('olga'))).toBe(true);
    expect(JSON.parse(storage.getItem('sh_wifi_v1')!)).toEqual({ ssid: 'BoatNet', savedAt: 5000 });
    expect(await loadVesselWifiCredential('v1', 'coowner', true, as('olga'))).toEqual({ ssid: 'BoatNet', password: 'harbour-5', savedAt: 5000 });
  });

  it('another co-owner’s device reads the password from the cloud', async () => {
    await saveVesselWifiCredential('v1', 'BoatNet', 'harbour-5', as('olga'));
    storage.removeItem('sh_wifi_v1');
    clearVesselWifiPasswords();
    expect(await loadVesselWifiCredential('v1', 'coowner', false, as('cody'))).toEqual({ ssid: 'BoatNet', password: 'harbour-5', savedAt: 5000 });
  });

  it('a member who may not see secrets gets no password, and the cloud refuses them too', async () => {
    await saveVesselWifiCredential('v1', 'BoatNet', 'harbour-5', as('olga'));
    clearVesselWifiPasswords();
    expect(await loadVesselWifiCredential('v1', 'monitor', false, as('mona'))).toEqual({ ssid: 'BoatNet', password: null, savedAt: 5000 });
    const refused = await fetch(`${cloud.url}/api/wificred?vid=v1`, { headers: { Authorization: `Bearer ${makeEmulatorStyleToken('mona')}` } });
    expect(refused.status).toBe(403);
  });

  it('forgetting removes both copies; saving an empty name forgets', async () => {
    await saveVesselWifiCredential('v1', 'BoatNet', 'harbour-5', as('olga'));
    await forgetVesselWifiCredential('v1', as('olga'));
    expect(storage.getItem('sh_wifi_v1')).toBeNull();
    expect(await loadVesselWifiCredential('v1', 'coowner', true, as('olga'))).toBeNull();
    await saveVesselWifiCredential('v1', 'BoatNet', 'x', as('olga'));
    expect(await saveVesselWifiCredential('v1', '  ', '', as('olga'))).toBe(false);
    expect(storage.getItem('sh_wifi_v1')).toBeNull();
  });
});
