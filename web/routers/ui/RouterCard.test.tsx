// @vitest-environment jsdom
// The router card's check against the fake GL.iNet (in process) and the hub-managed path
// against a scripted hub answer.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { createFakeGlinet } from '../../../tests/fakes/glinet/index';
import { inProcessFetch } from '../../../tests/fakes/routerHttp';
import { glinetSessions } from '../drivers/glinet';
import { type RouterFetch, setRoutersEnvironment } from '../routersEnvironment';
import { RouterCard } from './RouterCard';
import { cleanup, mountRoot, text, until as waitUntil } from '../../core/base/testing/dom';

let root: Root;
let container: HTMLElement;
let restore: () => void;
let storage: MemoryStorage;

const router: DeviceRecord = {
  id: 'mgt_net_9483c4123456',
  name: 'Mast router',
  type: 'network_device',
  role: 'Connectivity',
  netVendor: 'glinet',
  netHost: '192.168.8.1',
  netFirmware: '4.0.5',
};

beforeEach(() => {
  glinetSessions.clear();
  storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  setWebStorage(storage);
  ({ host: container, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  restore();
  setWebStorage(null);
});

const until = (what: () => boolean) => waitUntil(what, 'the card');

describe('RouterCard', () => {
  it('checks an app-managed router by itself and shows its modem headline and advice', async () => {
    const fake = createFakeGlinet({ firmware: '4.0.5' });
    storage.setItem(`net_cred_${router.id}`, JSON.stringify({ password: 'router-pw' }));
    restore = setRoutersEnvironment({ common: { canDialLan: () => true, lanFetch: inProcessFetch({ 'http://192.168.8.1': fake.handle }) as unknown as RouterFetch, cloudOptions: () => ({ getIdToken: () => null }) } });
    await act(async () => root.render(<RouterCard device={router} />));
    await until(() => text().includes('Read from the router just now'));
    expect(text()).toContain('✅ Harbour Mobile · LTE — signal fair (-95 dBm)');
    expect(text()).toContain('Uplink: cellular');
    expect(text()).toContain('⚠️ Firmware too old — Firmware 4.0.5 has known login-security flaws');
    expect(text()).toContain('✅ Signal fair (RSRP -95 dBm) — Cellular signal is healthy.');
  });

  it('a wrong saved password is the refused-password advice', async () => {
    const fake = createFakeGlinet();
    storage.setItem(`net_cred_${router.id}`, JSON.stringify({ password: 'old' }));
    restore = setRoutersEnvironment({ common: { canDialLan: () => true, lanFetch: inProcessFetch({ 'http://192.168.8.1': fake.handle }) as unknown as RouterFetch, cloudOptions: () => ({ getIdToken: () => null }) } });
    await act(async () => root.render(<RouterCard device={router} />));
    await until(() => text().includes('Router password refused'));
  });

  it('an unreachable router with no cloud report says so in red', async () => {
    storage.setItem(`net_cred_${router.id}`, JSON.stringify({ password: 'router-pw' }));
    restore = setRoutersEnvironment({ common: { canDialLan: () => true, lanFetch: inProcessFetch({}) as unknown as RouterFetch, cloudOptions: () => ({ getIdToken: () => null }) } });
    await act(async () => root.render(<RouterCard device={router} />));
    await until(() => text().includes('Router unreachable'));
    expect(container.querySelector('.router-error')?.textContent).toBe('Couldn’t reach 192.168.8.1.');
  });

  it('without LAN access and nothing reported there is no check button', async () => {
    restore = setRoutersEnvironment({ common: { canDialLan: () => false, cloudOptions: () => ({ getIdToken: () => null }) } });
    await act(async () => root.render(<RouterCard device={router} />));
    expect(text()).toContain('No status yet. Turn on cloud reporting in this router’s settings (desktop app)');
    expect(text()).not.toContain('Check now');
  });
});
