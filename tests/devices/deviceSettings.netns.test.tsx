// @vitest-environment jsdom
// Settings → Devices end to end, inside a private network namespace whose loopback carries
// 192.168.4.20/24 (tests/run.d/44-netns-devices.sh): the real `discover_gateway`,
// `raw_linktap_post` and `lan_http_request` of one serving qb-invoke, fake LinkTap gateways
// at 192.168.4.7 (two valves, listed only when asked by its id) and 192.168.4.200, and a
// Shelly without a password at 192.168.4.50; the rest of the /24 refuses at once.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { startFakeGateway, type FakeGateway } from '../fakes/linktap/index';
import { sha256Hex, startFakeShelly, type FakeShelly } from '../fakes/shelly/index';
import { serveNative, stopNativeProcesses, type NativeServer } from '../support/nativeTool';
import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';
import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';
import { getDevices, type DeviceRecord } from '../../web/core/store/VehicleManager';
import { setDevicesEnvironment } from '../../web/devices';
import { AddLinkTapValveDialog, DeviceConfigList } from '../../web/devices/screens';
import { SETTINGS_DEVICE_PANELS } from '../../web/vessel/screens';
import { WAIT_LIMIT_MS } from '../limits';

if (process.env.QB_IN_NETNS !== '1') throw new Error('these tests sweep a /24: run them with tests/run.d/44-netns-devices.sh');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const VESSEL_PW = 'vessel-pw-44';

let native: NativeServer;
const ipc = new FakeShellIpc()
  .handle('lan_http_request', (args) => native.call('lan_http_request', args))
  .handle('raw_linktap_post', (args) => native.call('raw_linktap_post', args))
  .handle('discover_gateway', (args) => native.call('discover_gateway', args));

let storage: MemoryStorage;
let root: Root;
let container: HTMLElement;
let restore: () => void;
let closers: (() => Promise<void>)[] = [];

beforeAll(async () => {
  native = serveNative();
  await native.ready;
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
});
afterAll(async () => {
  await stopNativeProcesses();
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
});
beforeEach(() => {
  storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  storage.setItem('sh_local_password', VESSEL_PW);
  setWebStorage(storage);
  restore = setDevicesEnvironment({ settings: { signedIn: () => false, userAgent: () => 'jsdom' } });
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(async () => {
  act(() => root.unmount());
  container.remove();
  restore();
  setWebStorage(null);
  await Promise.all(closers.map((c) => c()));
  closers = [];
});

const text = () => container.textContent ?? '';
function button(label: string): HTMLButtonElement {
  const b = [...container.querySelectorAll('button')].find((x) => (x.textContent ?? '').trim().startsWith(label) || x.getAttribute('aria-label') === label);
  if (!b) throw new Error(`no button “${label}” in: ${text()}`);
  return b as HTMLButtonElement;
}
const click = (label: string) => act(async () => button(label).click());

async function until(what: () => boolean, ms = WAIT_LIMIT_MS): Promise<void> {
  const end = Date.now() + ms;
  while (!what()) {
    if (Date.now() > end) throw new Error(`timed out; the screen shows: ${text()}`);
    await act(() => new Promise((r) => setTimeout(r, 25)));
  }
}

async function gateway(host: string, gwId: string, valves: { id: string; name: string }[], valvesOnlyById = false): Promise<FakeGateway> {
  const gw = await startFakeGateway({ host, port: 80, gwId, valves, valvesOnlyById });
  closers.push(() => gw.close());
  return gw;
}

describe('a LinkTap valve', () => {
  it('is found on the network, added, checked and its gateway scanned', async () => {
    const gw7 = await gateway('192.168.4.7', 'GW-0007', [{ id: 'LT-A', name: 'Fill' }, { id: 'LT-B', name: 'Deck' }], true);
    const gw200 = await gateway('192.168.4.200', 'GW-0200', [{ id: 'LT-C', name: 'Aft' }]);

    // The wizard: discovery, then the valves of both gateways.
    await act(async () => root.render(<AddLinkTapValveDialog onClose={() => {}} />));
    await click('Already done — continue');
    await until(() => text().includes('Select a Valve'));
    expect([...container.querySelectorAll('input[name="lt-valve"]')].map((i) => (i as HTMLInputElement).value)).toEqual(['LT-A', 'LT-B', 'LT-C']);
    // The gateway that lists valves only by its id was asked twice, the other once.
    expect(gw7.commands().filter((c) => c.cmd === 16)).toEqual([{ cmd: 16 }, { cmd: 16, gw_id: 'GW-0007' }]);
    expect(gw200.commands().filter((c) => c.cmd === 16)).toEqual([{ cmd: 16 }]);

    await act(async () => (container.querySelector('input[value="LT-B"]') as HTMLInputElement).click());
    await click('Add Valve');
    expect(text()).toContain('Valve Added!');
    const [valve] = getDevices();
    expect(valve).toMatchObject({ type: 'linktap_valve', role: 'Fresh Water', name: 'Deck', linktapGatewayId: 'GW-0007', linktapGatewayIp: '192.168.4.7', linktapDeviceId: 'LT-B' });
    expect(valve.id).toMatch(/^mgt_lt_/);
    expect([storage.getItem('lt_gateway_ip'), storage.getItem('lt_gateway_id'), storage.getItem('lt_is_local_polling')]).toEqual([
      '192.168.4.7',
      'GW-0007',
      'true',
    ]);

    // The health check over the real gateway socket, then with the gateway refusing the ids.
    act(() => root.unmount());
    root = createRoot(container);
    await act(async () => root.render(<DeviceConfigList panels={SETTINGS_DEVICE_PANELS} />));
    await click('Device Settings');
    await click('🩺 Scan for issues');
    await until(() => text().includes('Local gateway reachable'));
    expect(gw7.commands().at(-1)).toEqual({ cmd: 3, gw_id: 'GW-0007', dev_id: 'LT-B' });
    expect(text()).not.toContain('Gateway refused this valve');
    gw7.fail({ ret: 1 });
    await click('🩺 Scan for issues');
    await until(() => text().includes('Gateway refused this valve'));
    expect(text()).toContain('Local gateway reachable');

    // "📡 Scan" with one gateway on the network stores it, with its id.
    await gw200.close();
    storage.setItem('lt_gateway_ip', '');
    storage.setItem('lt_gateway_id', '');
    act(() => root.unmount());
    root = createRoot(container);
    await act(async () => root.render(<DeviceConfigList panels={SETTINGS_DEVICE_PANELS} />));
    await click('Device Settings');
    await click('📡 Scan');
    await until(() => text().includes('Gateway found at 192.168.4.7.'));
    await until(() => storage.getItem('lt_gateway_id') === 'GW-0007');
    expect(storage.getItem('lt_gateway_ip')).toBe('192.168.4.7');
  });
});

describe('a Shelly without a password', () => {
  let shelly: FakeShelly;
  beforeEach(async () => {
    shelly = await startFakeShelly({ host: '192.168.4.50', port: 80, id: 'shellyplus1pm-a050', app: 'Plus1PM', password: null, status: { wifi: { sta_ip: '192.168.4.50', rssi: -55 } } });
    closers.push(() => shelly.close());
  });

  it('gets the vessel password from the health check, and the rescan signs in with it', async () => {
    const record: DeviceRecord = {
      id: 'mgt_sh_50',
      type: 'shelly_sensor',
      role: 'Switch',
      name: 'Bilge pump',
      shellyDeviceId: 'shellyplus1pm-a050',
      localIp: '192.168.4.50',
    };
    storage.setItem('lt_devices', JSON.stringify([record]));
    await act(async () => root.render(<DeviceConfigList panels={SETTINGS_DEVICE_PANELS} />));
    await click('Device Settings');
    await click('🩺 Scan for issues');
    await until(() => text().includes('No local password set'));
    expect(shelly.device.ha1).toBeNull();

    const before = shelly.requests.length;
    await click('🔧 Set vessel password');
    await until(() => text().includes('Local password set'), WAIT_LIMIT_MS);
    expect(text()).not.toContain('No local password set');
    // The device now holds the vessel password in its own realm, and demanded it of the rescan.
    expect(shelly.device.ha1).toBe(sha256Hex(`admin:shellyplus1pm-a050:${VESSEL_PW}`));
    const rescan = shelly.requests.slice(before).filter((r) => r.method === 'Shelly.GetStatus');
    expect(rescan.length).toBeGreaterThan(0);
    expect(rescan.at(-1)).toMatchObject({ authenticated: true, auth: expect.objectContaining({ realm: 'shellyplus1pm-a050' }) });
    expect(shelly.requests.slice(before).some((r) => r.status === 401)).toBe(true);
  });
});
