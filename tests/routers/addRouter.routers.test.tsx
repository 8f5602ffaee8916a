// @vitest-environment jsdom
// Adding a router end to end, inside a private network namespace: with 192.168.8.23/24 on
// loopback and a fake GL.iNet router on 192.168.8.1:80, the add-router wizard finds it
// through the real `local_ipv4s` and `lan_http_request` (one serving qb-invoke), signs in
// against the fake's `openssl passwd` crypt string, adds it, its credential reaches the fake
// cloud, and the router card's check shows its modem headline and advice.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../fakes/cloud/index';
import { createFakeGlinet, type FakeGlinet } from '../fakes/glinet/index';
import { serveFake, type ServedFake } from '../fakes/routerHttp';
import { serveNative, stopNativeProcesses, type NativeServer } from '../support/nativeTool';
import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';
import { nativeFetch } from '../../web/shell/index';
import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';
import { getDevices } from '../../web/core/store/VehicleManager';
import { toFakeCloud } from '../../web/hub/testing/hubTestKit';
import { glinetSessions, setRoutersEnvironment } from '../../web/routers/index';
import { AddRouterWizard, RouterCard } from '../../web/routers/screens';

if (process.env.QB_IN_NETNS !== '1') throw new Error('these tests dial 192.168.8.0/24: run them with tests/run.d/46-netns-routers.sh');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const VID = 'v_routers01';
const UID = 'owner-routers';
const ROUTER_ID = 'mgt_net_9483c4123456';
// Under load a request through qb-invoke can take far longer than a router's own limit;
// this test is about the path, not the limit.
const LAN_LIMIT_MS = 60_000;

let native: NativeServer;
let cloud: FakeCloud;
let router: FakeGlinet;
let served: ServedFake;
const ipc = new FakeShellIpc()
  .handle('lan_http_request', (args) => native.call('lan_http_request', args))
  .handle('local_ipv4s', (args) => native.call('local_ipv4s', args))
  .handle('default_gateways', (args) => native.call('default_gateways', args));

let storage: MemoryStorage;
let root: Root;
let container: HTMLElement;
let restores: (() => void)[] = [];

beforeAll(async () => {
  native = serveNative();
  await native.ready;
  cloud = await startFakeCloud();
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
});
afterAll(async () => {
  await stopNativeProcesses();
  await cloud.close();
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
});
beforeEach(async () => {
  glinetSessions.clear();
  router = createFakeGlinet({ password: 'Harbour-Admin-1', alg: 5, hashMethod: 'sha256' });
  served = await serveFake(router.handle, { host: '192.168.8.1', port: 80 });
  cloud.state.reset();
  cloud.routers.reset();
  cloud.setDoc(`vehicles/${VID}`, { owner: UID, allowedUsers: [UID] });
  storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', VID);
  setWebStorage(storage);
  const token = makeEmulatorStyleToken(UID);
  const cloudOptions = { getIdToken: () => token, fetchFn: toFakeCloud(cloud.url) };
  restores = [
    setRoutersEnvironment({
      common: {
        cloudOptions: () => cloudOptions,
        lanFetch: (url, options) => nativeFetch(url, { ...options, timeoutMs: Math.max(options.timeoutMs ?? 0, LAN_LIMIT_MS) }),
      },
      wizard: {
        probeHub: async () => ({ reachable: false, error: 'no hub', failure: null }),
        loadWifi: async () => null,
      },
    }),
  ];
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(async () => {
  act(() => root.unmount());
  container.remove();
  while (restores.length) restores.pop()!();
  setWebStorage(null);
  await served.close();
});

const text = () => container.textContent ?? '';
const button = (label: string) => {
  const b = [...container.querySelectorAll('button')].find((x) => (x.textContent ?? '').startsWith(label));
  if (!b) throw new Error(`no button “${label}” in: ${text()}`);
  return b as HTMLButtonElement;
};
const click = (label: string) => act(async () => button(label).click());

async function type(selector: string, value: string): Promise<void> {
  const el = container.querySelector(selector) as HTMLInputElement;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function until(what: () => boolean, ms = 120_000): Promise<void> {
  const end = Date.now() + ms;
  while (!what()) {
    if (Date.now() > end) throw new Error(`timed out; the screen shows: ${text()}`);
    await act(() => new Promise((r) => setTimeout(r, 25)));
  }
}

describe('adding a GL.iNet router on the vessel network', () => {
  it('finds it, adds it with its password in the cloud, and the card reads its modem', async () => {
    expect(await native.call('local_ipv4s')).toContain('192.168.8.23');
    await act(async () => root.render(<AddRouterWizard onClose={() => {}} localDeviceHttp />));
    await until(() => text().includes('✓ Found your GL.iNet router at 192.168.8.1.'));
    expect(router.state.challenges).toBe(1);

    await click('⚡ Quick setup (recommended)');
    await until(() => text().includes('This router has already been set up, so it has a password of its own.'));
    await type('#router-password', 'Harbour-Admin-1');
    await click('Next →');
    await until(() => text().includes('Nothing has been applied yet.'));
    expect(text()).toContain('Password: the one you entered (unchanged on the router)');
    await click('Add Router');
    await until(() => text().includes('Router Added!'));

    const [record] = getDevices();
    expect(record).toMatchObject({ id: ROUTER_ID, type: 'network_device', netVendor: 'glinet', netHost: '192.168.8.1', netModel: 'GL-X3000', netFirmware: '4.5.16' });
    expect(cloud.routers.netCreds.get(`${VID}\n${ROUTER_ID}`)).toEqual({ username: 'root', password: 'Harbour-Admin-1' });
    expect(router.state.failedLogins).toBe(0);

    act(() => root.unmount());
    root = createRoot(container);
    await act(async () => root.render(<RouterCard device={record} />));
    await until(() => text().includes('Read from the router just now'));
    expect(text()).toContain('✅ Harbour Mobile · LTE — signal fair (-95 dBm)');
    expect(text()).toContain('✅ Cellular: Harbour Mobile · LTE — SIM registered and data connection up.');
  });

  it('a router that was never set up gets the vessel’s device password in its first-time set-up', async () => {
    await served.close();
    router = createFakeGlinet({ initialized: false });
    served = await serveFake(router.handle, { host: '192.168.8.1', port: 80 });
    cloud.state.secretsOf(VID).devicePassword = 'Vessel-Device-9';
    await act(async () => root.render(<AddRouterWizard onClose={() => {}} localDeviceHttp initialVendor="glinet" />));
    await click('⚡ Quick setup (recommended)');
    await until(() => text().includes('This router hasn’t been set up yet — it has no password at all.'));
    await click('Next →');
    await until(() => text().includes("Password: set to this vessel's Device Password — this router has none yet"));
    await click('Add Router');
    await until(() => text().includes('Router Added!'));
    expect(text()).toContain("Its password is now this vehicle's Device Password");
    expect(router.state.initArgs).toMatchObject({ password: 'Vessel-Device-9' });
    expect(cloud.routers.netCreds.get(`${VID}\n${ROUTER_ID}`)).toEqual({ username: 'root', password: 'Vessel-Device-9' });
  });
});
