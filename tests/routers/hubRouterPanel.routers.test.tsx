// @vitest-environment jsdom
// The hub-managed router panel against the fake hub's router routes (delivered as the relay
// delivers them) and the fake cloud that issues keys: the GPS switch, "Issue a key", the
// sign-in and the address "Save" reach the hub as the hub reads them, and what the hub then
// lists says so.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../fakes/cloud/index';
import { startFakeHub, type FakeHub, type LanRouterStandIn } from '../fakes/hub/index';
import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';
import { getDevices, type DeviceRecord } from '../../web/core/store/VehicleManager';
import { toFakeCloud } from '../../web/hub/testing/hubTestKit';
import { setRoutersEnvironment } from '../../web/routers/index';
import { HubRouterPanel, type HubRouterCalls } from '../../web/routers/panel/HubRouterPanel';

if (process.env.QB_IN_NETNS !== '1') throw new Error('run these with tests/run.d/46-netns-routers.sh');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const VID = 'v_hubrouters1';
const UID = 'owner-hubrouters';
const ID = 'mgt_net_003044aabbcc';
const OLD_HOST = '10.0.0.3';
const NEW_HOST = '10.0.0.9';

let hub: FakeHub;
let cloud: FakeCloud;
let root: Root;
let container: HTMLElement;
let restore: () => void;

const peplink: DeviceRecord = {
  id: ID,
  name: 'Mast Peplink',
  type: 'network_device',
  role: 'Connectivity',
  netVendor: 'peplink',
  netManagedBy: 'hub',
  netHost: OLD_HOST,
  netPort: 443,
};

async function deliver(method: string, path: string, body?: unknown): Promise<Record<string, unknown>> {
  const answer = await hub.link().deliver({ method, path, body });
  const parsed = JSON.parse(answer.text) as Record<string, unknown>;
  if (answer.status !== 200) throw new Error(String(parsed.error));
  return parsed;
}
const calls: HubRouterCalls = {
  list: async () => (await deliver('GET', '/api/hub/routers')).routers as unknown[],
  action: (a) => deliver('POST', '/api/hub/routers', a),
};

// The router on the vessel network, as the hub reaches it (at either address).
const standIn: LanRouterStandIn = {
  vendor: 'peplink',
  password: 'pep-pw',
  probe: { model: 'MAX BR1 Pro 5G', firmware: '8.4.1' },
  gpsSupported: 'yes',
  state: { wan: { wan: 'lte', up: true }, modem: { sim: 'ok', carrier: 'Harbour Mobile', mode: 'LTE', rsrp: -90 } },
};

beforeAll(async () => {
  cloud = await startFakeCloud();
  hub = await startFakeHub({ vid: VID, lanRouters: { [OLD_HOST]: standIn, [NEW_HOST]: standIn } });
});
afterAll(async () => {
  await hub?.close();
  await cloud?.close();
});
beforeEach(async () => {
  standIn.password = 'pep-pw';
  cloud.state.reset();
  cloud.hub.reset();
  cloud.setDoc(`vehicles/${VID}`, { owner: UID, allowedUsers: [UID] });
  hub.state.routers = [];
  hub.state.routerActions.length = 0;
  // The router as the wizard handed it over: with its password, GPS off, no cloud key.
  await deliver('POST', '/api/hub/routers', { action: 'add', id: ID, vendor: 'peplink', name: 'Mast Peplink', host: OLD_HOST, port: 443, password: 'pep-pw', gpsEnabled: false });
  const storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', VID);
  storage.setItem('lt_devices', JSON.stringify([peplink]));
  setWebStorage(storage);
  const token = makeEmulatorStyleToken(UID);
  const cloudOptions = { getIdToken: () => token, fetchFn: toFakeCloud(cloud.url) };
  restore = setRoutersEnvironment({ common: { cloudOptions: () => cloudOptions, hubContext: () => ({ vid: VID, ...cloudOptions }) } });
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => root.render(<HubRouterPanel device={peplink} setDevices={() => {}} calls={calls} />));
  await until(() => text().includes('GPS: '));
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  restore();
  setWebStorage(null);
});

const text = () => container.textContent ?? '';
async function until(what: () => boolean, ms = 60_000): Promise<void> {
  const end = Date.now() + ms;
  while (!what()) {
    if (Date.now() > end) throw new Error(`timed out; the panel shows: ${text()}`);
    await act(() => new Promise((r) => setTimeout(r, 20)));
  }
}
async function click(label: string) {
  const b = [...container.querySelectorAll('button')].find((e) => (e.textContent ?? '').startsWith(label));
  if (!b) throw new Error(`no button “${label}” in: ${text()}`);
  await act(async () => b.click());
}
function type(input: HTMLInputElement, value: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const listed = async () => ((await deliver('GET', '/api/hub/routers')).routers as Record<string, unknown>[])[0];

describe('a router the hub manages, against the hub', () => {
  it('the GPS switch turns the hub’s GPS on with the GPS device, then off', async () => {
    const gpsBox = () => container.querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    await act(async () => gpsBox().click());
    await until(() => text().includes('GPS is on'));
    const gpsDevice = getDevices().find((d) => d.type === 'gps_source');
    expect(gpsDevice?.gpsRouterId).toBe(ID);
    expect(await listed()).toMatchObject({ gpsEnabled: true, gpsDevId: gpsDevice!.id });
    await act(async () => gpsBox().click());
    await until(() => text().includes('GPS is off'));
    expect(await listed()).toMatchObject({ gpsEnabled: false });
    expect(getDevices().some((d) => d.type === 'gps_source')).toBe(false);
  });

  it('“Issue a key” hands the cloud’s new key to the hub, which then lists the router as enrolled', async () => {
    expect(text()).toContain('Status stays on the hub — this router has no cloud key yet.');
    await click('Issue a key');
    await until(() => text().includes('Key issued and handed to the hub'));
    const issued = cloud.hub.credentials.filter((c) => !c.revoked).map((c) => c.token);
    expect(issued).toContain(hub.state.routers[0].agentToken);
    expect(await listed()).toMatchObject({ agentEnrolled: true });
    expect(getDevices()[0].netAgentEnrolled).toBe(true);
  });

  it('after the password was changed on the router, a new sign-in it refuses is not kept and the one it takes is', async () => {
    standIn.password = 'pep-pw-2026';
    await click('↻ Read now');
    await until(() => text().includes('The hub could not read the router: Router sign-in failed'));
    const passwordInput = () => container.querySelector<HTMLInputElement>('input[type="password"]')!;
    const saveSignin = () =>
      [...container.querySelectorAll('button')].find((b) => b.textContent === 'Save' && passwordInput().compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING)!;
    type(passwordInput(), 'pep-pw');
    await act(async () => saveSignin().click());
    await until(() => text().includes('That sign-in was refused by the router.'));
    type(passwordInput(), 'pep-pw-2026');
    await act(async () => saveSignin().click());
    await until(() => text().includes('Sign-in verified by the hub and saved there.'));
    expect(passwordInput().value).toBe('');
    await click('↻ Read now');
    await until(() => text().includes('Read from the router just now.'));
    expect(hub.state.routers[0].state).toMatchObject({ modem: { carrier: 'Harbour Mobile' } });
  });

  it('the address “Save” moves the router once the hub signs in there, and an address nobody answers changes nothing', async () => {
    const hostInput = () => [...container.querySelectorAll<HTMLInputElement>('input')].find((i) => i.value === OLD_HOST || i.value === NEW_HOST || i.value === '10.0.0.77')!;
    type(hostInput(), '10.0.0.77');
    await click('Save');
    await until(() => text().includes('The hub could not reach the router at that address.'));
    expect(hub.state.routers[0].host).toBe(OLD_HOST);
    expect(getDevices()[0].netHost).toBe(OLD_HOST);

    type(hostInput(), NEW_HOST);
    await click('Save');
    await until(() => text().includes('Address saved — the hub signed in at the new address.'));
    expect(hub.state.routers[0]).toMatchObject({ host: NEW_HOST, port: 443 });
    expect(getDevices()[0]).toMatchObject({ netHost: NEW_HOST, netPort: 443 });
  });
});
