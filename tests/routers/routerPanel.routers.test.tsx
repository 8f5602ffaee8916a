// @vitest-environment jsdom
// The app-managed router panel end to end, inside a private network namespace: one address
// on loopback, 192.168.8.1, carries a router's peers — the router stand-in's SSH on port 22
// (dropbear over busybox, tests/fakes/router), the fake GL.iNet's RPC on 80 and, where a
// test starts it, the fake router agent's door on 8181. The panel's native commands
// (lan_http_request, read_lockdown, apply_lockdown, enroll_qb_os_hub_lite,
// list_router_serial_ports, setup_usb_gps, set_hub_lite_gps_device, local_ipv4s) run in one
// serving qb-invoke; the cloud is the fake cloud on 127.0.0.1.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../fakes/cloud/index';
import { createFakeGlinet, type FakeGlinet } from '../fakes/glinet/index';
import { startFakeHub, type FakeHub } from '../fakes/hub/index';
import { serveFake, type ServedFake } from '../fakes/routerHttp';
import { startRouterStandIn, type RouterStandIn } from '../fakes/router/standIn';
import { serveNative, stopNativeProcesses, type NativeServer } from '../support/nativeTool';
import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';
import { nativeFetch } from '../../web/shell/index';
import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';
import { getDevices, type DeviceRecord } from '../../web/core/store/VehicleManager';
import { forgetHubLitePort } from '../../web/hub/index';
import { toFakeCloud } from '../../web/hub/testing/hubTestKit';
import { glinetSessions, setRoutersEnvironment } from '../../web/routers/index';
import { RouterPanel } from '../../web/routers/screens';
import { WAIT_LIMIT_MS } from '../limits';

if (process.env.QB_IN_NETNS !== '1') throw new Error('these tests dial 192.168.8.0/24: run them with tests/run.d/46-netns-routers.sh');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const VID = 'v_routerpanel1';
const UID = 'owner-routerpanel';
const ROUTER_ID = 'mgt_net_9483c4bb0001';
const PASSWORD = 'harbour-Admin-7';
const HOST = '192.168.8.1';
// This computer on the vessel network (the suite puts it on loopback) and a Shelly sensor.
const SELF = { mac: 'AA:BB:CC:00:00:23', ip: '192.168.8.23' };
const SHELLY = { mac: 'AA:BB:CC:00:00:40', ip: '192.168.8.40' };
// Under load a request through qb-invoke can take far longer than a router's own limit.
const LAN_LIMIT_MS = 60_000;

let native: NativeServer;
let cloud: FakeCloud;
let dataHome: string;
let glinet: FakeGlinet;
let rpc: ServedFake;
let router: RouterStandIn | null = null;
let agent: FakeHub | null = null;
const ipc = new FakeShellIpc();
for (const command of [
  'lan_http_request',
  'local_ipv4s',
  'read_lockdown',
  'apply_lockdown',
  'enroll_qb_os_hub_lite',
  'list_router_serial_ports',
  'setup_usb_gps',
  'set_hub_lite_gps_device',
  'forget_router_host_key',
]) {
  ipc.handle(command, (args) => native.call(command, args));
}

let storage: MemoryStorage;
let root: Root;
let container: HTMLElement;
let restores: (() => void)[] = [];

const glinetRecord: DeviceRecord = {
  id: ROUTER_ID,
  name: 'Mast router',
  type: 'network_device',
  role: 'Connectivity',
  netVendor: 'glinet',
  netHost: HOST,
  netModel: 'GL-X750',
  netFirmware: '4.3.7',
};
const qbOsRecord: DeviceRecord = { ...glinetRecord, netVendor: 'quaybright', netFirmware: 'Quaybright OS 1.4.2', netGpsPollSec: 90 };

beforeAll(async () => {
  // qb-invoke keeps the routers' SSH host keys in this file's own data folder.
  dataHome = mkdtempSync(join(tmpdir(), 'qb-routerpanel-data-'));
  process.env.XDG_DATA_HOME = dataHome;
  native = serveNative();
  await native.ready;
  cloud = await startFakeCloud();
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
});
afterAll(async () => {
  await stopNativeProcesses();
  await cloud?.close();
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
  rmSync(dataHome, { recursive: true, force: true });
});
beforeEach(async () => {
  // Each test's router stand-in is a new one, with a new SSH identity.
  rmSync(join(dataHome, 'quaybright', 'router-ssh-host-keys'), { force: true });
  glinetSessions.clear();
  forgetHubLitePort();
  glinet = createFakeGlinet({
    password: PASSWORD,
    panel: {
      clients: [
        { mac: SELF.mac, ip: SELF.ip, type: 2, online: true },
        { mac: SHELLY.mac, ip: SHELLY.ip, type: 0, online: true },
      ],
    },
  });
  rpc = await serveFake(glinet.handle, { host: HOST, port: 80 });
  cloud.state.reset();
  cloud.hub.reset();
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
        hubContext: () => ({ vid: VID, ...cloudOptions }),
        lanFetch: (url, options) => nativeFetch(url, { ...options, timeoutMs: Math.max(options.timeoutMs ?? 0, LAN_LIMIT_MS) }),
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
  await rpc.close();
  await router?.stop();
  router = null;
  await agent?.close();
  agent = null;
});

const text = () => container.textContent ?? '';
const buttons = (label: string) => [...container.querySelectorAll('button')].filter((b) => (b.textContent ?? '').startsWith(label));
async function click(label: string) {
  const b = buttons(label)[0];
  if (!b) throw new Error(`no button “${label}” in: ${text()}`);
  await act(async () => b.click());
}
async function until(what: () => boolean, ms = 120_000): Promise<void> {
  const end = Date.now() + ms;
  while (!what()) {
    if (Date.now() > end) throw new Error(`timed out; the panel shows: ${text()}`);
    await act(() => new Promise((r) => setTimeout(r, 50)));
  }
}
function type(selector: string, value: string) {
  const input = container.querySelector<HTMLInputElement>(selector);
  if (!input) throw new Error(`no ${selector} in: ${text()}`);
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
// The panel's own message line (the sections have messages of their own).
const message = () => container.querySelector('.router-panel > .router-ok, .router-panel > .router-error')?.textContent ?? '';
const DRIFT = "🛑 The router's firewall does not match what this app last applied";
const summary = () => container.querySelector('[data-testid="lockdown-summary"]')?.textContent ?? '';

/** The panel as the device list hosts it: the record it shows follows the saved devices. */
function Host() {
  const [devices, setDevices] = useState(getDevices);
  return <RouterPanel device={devices.find((d) => d.id === ROUTER_ID)!} setDevices={setDevices} />;
}

function open(device: DeviceRecord, saved = PASSWORD) {
  storage.setItem('lt_devices', JSON.stringify([device, { id: 'sh_1', name: 'Bilge', type: 'shelly_sensor', role: 'Flood Sensor', localIp: SHELLY.ip }]));
  storage.setItem(`net_cred_${ROUTER_ID}`, JSON.stringify({ username: 'root', password: saved }));
  act(() => root.render(<Host />));
}

/** The router agent's door on the router's own address (its default port). */
async function startAgent(os: { version: string; profile: string } | null) {
  agent = await startFakeHub({ lite: true, host: HOST, port: 8181, hubId: ROUTER_ID, vid: VID, os });
  agent.state.mgmtKeys = new Set([cloud.hub.mgmtKey(VID, ROUTER_ID)]);
  forgetHubLitePort();
  return agent;
}

/** Picks "Wired and Wi-Fi" and applies it; `done` says when the router has answered. */
async function applyBoth(done: () => boolean) {
  await act(async () => container.querySelector<HTMLInputElement>('input[name="aclScope"][value="both"]')!.click());
  // The approved devices: the Shelly sensor, and this computer found among the clients.
  expect(text()).toContain('⭐ Bilge');
  expect(text()).toContain('📱 This device');
  await click('Apply security settings…');
  await click('Apply');
  await until(done, 180_000);
}

const firewallRules = () =>
  router!
    .read('/etc/config/firewall')
    .split('\nconfig ')
    .filter((s) => s.includes("option name 'mgtl_lk_"))
    .map((s) => [/option name '([^']+)'/.exec(s)![1], /option src_mac '([^']+)'/.exec(s)?.[1] ?? null]);

describe('a GL.iNet router', () => {
  it('security: the lockdown is applied and read back over SSH without an agent, then through the agent’s door', async () => {
    router = await startRouterStandIn({ address: HOST, password: PASSWORD });
    open(glinetRecord);
    await click('🔒 Security');
    await until(() => summary() !== '' || message() !== '');
    expect(summary()).toContain('Lockdown off');
    // A scope picked but not applied yet is no change made behind the app's back.
    await act(async () => container.querySelector<HTMLInputElement>('input[name="aclScope"][value="both"]')!.click());
    expect(text()).not.toContain(DRIFT);

    await applyBoth(() => /applied/.test(message()));
    expect(message()).toBe('Security settings applied — the router confirmed them.');
    expect(summary()).toContain('Devices restricted');
    expect(firewallRules()).toEqual([
      ['mgtl_lk_allow_0', 'aa:bb:cc:00:00:40'],
      ['mgtl_lk_allow_1', 'aa:bb:cc:00:00:23'],
      ['mgtl_lk_deny', null],
    ]);

    // The router now carries its agent: the door answers first, and SSH is not used again.
    const door = await startAgent(null);
    door.state.lockdownRaw = 'MGTL_LK_NONE';
    const sshCalls = router.log('exec.log');
    await click('Reload');
    await until(() => summary().includes('Lockdown off'));
    // What the agent reports is not what this app applied last.
    expect(text()).toContain(DRIFT);
    await applyBoth(() => door.state.lockdownRaw !== 'MGTL_LK_NONE' && summary().includes('Devices restricted'));
    expect(message()).toBe('Security settings applied — the router confirmed them.');
    expect(door.state.lockdownRaw.split('\n')).toEqual([
      "firewall.@rule[0].name='mgtl_lk_allow_0'",
      "firewall.@rule[0].src_mac='aa:bb:cc:00:00:40'",
      "firewall.@rule[1].name='mgtl_lk_allow_1'",
      "firewall.@rule[1].src_mac='aa:bb:cc:00:00:23'",
      "firewall.@rule[2].name='mgtl_lk_deny'",
    ]);
    expect(router.log('exec.log')).toBe(sshCalls);
    expect(text()).not.toContain(DRIFT);
  }, 400_000);

  it('a reset router is refused before sign-in until the panel forgets its old SSH identity', async () => {
    router = await startRouterStandIn({ address: HOST, password: PASSWORD });
    open(glinetRecord);
    await click('🔒 Security');
    await until(() => summary() !== '' || message() !== '');
    expect(summary()).toContain('Lockdown off');

    // A factory reset: the same address, a new SSH identity.
    await router.stop();
    router = await startRouterStandIn({ address: HOST, password: PASSWORD });
    await click('Reload');
    await until(() => message().includes('no longer has the SSH identity'));
    expect(message()).toContain('If the router was reset or replaced, forget its old identity');
    expect(router.log('exec.log')).toBe('');
    await click('The router was reset — forget its old identity…');
    await click('Yes, forget it');
    await until(() => message().startsWith('Forgot'));
    expect(message()).toBe('Forgot the router’s old identity — the next connection learns its new one. Try again now.');
    await click('Reload');
    await until(() => router!.log('exec.log').includes('uci show firewall'));
    await until(() => !buttons('Reload')[0]?.disabled);
    expect(summary()).toContain('Lockdown off');
    expect(message()).not.toContain('no longer has the SSH identity');
  }, 400_000);

  it('a refused saved password opens the prompt, and “Verify & save” stores the new one here and in the cloud', async () => {
    open(glinetRecord, 'an-old-password');
    await click('🔄 Refresh status');
    await until(() => text().includes('🔑 The router refused the saved password'));
    type('input[aria-label="Router admin password"]', 'still-wrong');
    await click('Verify & save');
    await until(() => message() === 'That password was refused by the router.');
    type('input[aria-label="Router admin password"]', PASSWORD);
    await click('Verify & save');
    await until(() => message() === 'Password verified and saved.');
    expect(JSON.parse(storage.getItem(`net_cred_${ROUTER_ID}`)!)).toMatchObject({ username: 'root', password: PASSWORD });
    expect(JSON.stringify([...cloud.routers.netCreds.values()])).toContain(PASSWORD);
    await click('🔄 Refresh status');
    await until(() => message() === 'Status updated.' || message().includes('refused'));
    expect(message()).toBe('Status updated.');
  }, 400_000);
});

describe('a Quaybright OS router', () => {
  /** A stand-in running Quaybright OS with its agent installed, and the agent's door. */
  async function qbOsRouter({ agentStarts, door = true }: { agentStarts: boolean; door?: boolean }) {
    router = await startRouterStandIn({ address: HOST, password: PASSWORD });
    router.write('/etc/qb-release', 'QB_OS_VERSION=1.4.2\n');
    router.write('/usr/bin/mgtl-hub-lite', router.read('/stand-in/agent'), 0o755);
    if (!agentStarts) router.write('/stand-in/agent-fails', '');
    if (door) await startAgent({ version: '1.4.2', profile: 'hub-lite' });
  }

  const PUTTING = 'Putting the new key on the router…';
  async function connect(label: string) {
    const before = message();
    await click(label);
    await until(() => message() !== before, WAIT_LIMIT_MS);
    await until(() => message() !== PUTTING, 180_000);
  }

  it('“Connect to cloud” puts the key on the router, and says “Connected” only once its agent runs', async () => {
    await qbOsRouter({ agentStarts: false });
    open(qbOsRecord);
    await connect('Connect to cloud');
    expect(message()).toBe("Key in place. The router hasn't started reporting yet — it should within a minute.");
    const conf = router!.read('/etc/mgtl-hub-lite.conf');
    expect(conf).toContain(`VID="${VID}"`);
    expect(conf).toContain(`DEVICE_ID="${ROUTER_ID}"`);
    const token = /^DEVICE_TOKEN="([A-Za-z0-9_-]+)"$/m.exec(conf)?.[1];
    expect(cloud.hub.credentials.filter((c) => !c.revoked).map((c) => c.token)).toContain(token);
    expect(getDevices()[0].netAgentEnrolled).toBe(true);

    // The agent can start now: the re-issued key replaces the first and the agent runs.
    rmSync(join(router!.root, 'stand-in/agent-fails'));
    await connect('Re-issue key');
    expect(message()).toBe('Connected — the router now reports on its own.');
    expect(router!.read('/etc/mgtl-hub-lite.conf')).not.toContain(`DEVICE_TOKEN="${token}"`);
  }, 400_000);

  it('with its agent’s door down, the key, the port scan, the drivers and the automatic receiver all reach it over SSH', async () => {
    await qbOsRouter({ agentStarts: true, door: false });
    router!.write('/usr/bin/mgtl-setup-usb-gps', router!.read('/stand-in/setup-usb-gps'), 0o755);
    open({ ...qbOsRecord, netProvidesGps: true, netGpsKind: 'nmea', netGpsDevice: '/dev/ttyACM0' });
    await connect('Connect to cloud');
    expect(message()).toBe('Connected — the router now reports on its own.');
    const token = /^DEVICE_TOKEN="([A-Za-z0-9_-]+)"$/m.exec(router!.read('/etc/mgtl-hub-lite.conf'))?.[1];
    expect(cloud.hub.credentials.filter((c) => !c.revoked).map((c) => c.token)).toEqual([token]);
    expect(getDevices()[0].netAgentEnrolled).toBe(true);
    expect(text()).toContain('☁️ Cloud reporting · connected');
    // The receiver this app chose earlier, as the agent's settings hold it.
    router!.write('/etc/mgtl-hub-lite.conf', router!.read('/etc/mgtl-hub-lite.conf') + 'GPS_SOURCE=nmea\nGPS_DEVICE=/dev/ttyACM0\n', 0o600);

    await click('📍 Position (GPS)');
    const choices = () => [...container.querySelectorAll('select option')].map((o) => o.textContent);
    await until(() => choices().length > 1);
    expect(choices()).toContain('/dev/ttyACM0');
    // The scan that opening started has ended once the buttons are free again.
    await until(() => buttons('🛰 Install USB GPS Drivers')[0]?.disabled === false);
    const connected = message();
    await click('🛰 Install USB GPS Drivers');
    await until(() => message() !== connected && !message().startsWith('Installing'), 180_000);
    expect(router!.log('init.log')).toContain('mgtl-setup-usb-gps');
    expect(message()).not.toMatch(/failed|needs/);
    // Automatic reaches the router as automatic (GPS_SOURCE=auto), with no receiver of its own.
    const select = container.querySelector<HTMLSelectElement>('select')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')!.set!.call(select, '');
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await until(() => buttons('Apply')[0]?.disabled === false);
    await click('Apply');
    await until(() => text().includes('✓ Applied') || message().includes('could not'), 180_000);
    expect(message()).not.toContain('could not');
    const conf = router!.read('/etc/mgtl-hub-lite.conf');
    expect(conf.match(/^GPS_(SOURCE|DEVICE)=.*$/gm)).toEqual(['GPS_SOURCE=auto']);
    expect(getDevices()[0]).not.toHaveProperty('netGpsKind');
  }, 400_000);

  it('with its door down and a saved password the router refuses, no key stays issued and it is not marked enrolled', async () => {
    await qbOsRouter({ agentStarts: true, door: false });
    open(qbOsRecord, 'an-old-password');
    await connect('Connect to cloud');
    expect(message()).not.toContain('Connected');
    expect(router!.exists('/etc/mgtl-hub-lite.conf')).toBe(false);
    expect(cloud.hub.credentials.filter((c) => !c.revoked)).toEqual([]);
    expect(getDevices()[0].netAgentEnrolled).toBeUndefined();
    expect(text()).not.toContain('☁️ Cloud reporting · connected');
  }, 400_000);

  it('position: opening the section and “Scan” list the router’s serial ports without the modem’s AT port', async () => {
    await qbOsRouter({ agentStarts: true });
    router!.write('/etc/mgtl-hub-lite.conf', 'DEVICE_ID="x"\nAT_PORT="/dev/ttyUSB0"\n', 0o600);
    open(qbOsRecord);
    await click('📍 Position (GPS)');
    const choices = () => [...container.querySelectorAll('select option')].map((o) => o.textContent);
    await until(() => choices().length > 1);
    expect(choices()).toEqual(['Automatic (modem first, then USB)', '/dev/ttyACM0']);
    // The receiver goes; the scan says so.
    router!.write('/etc/mgtl-hub-lite.conf', 'DEVICE_ID="x"\nAT_PORT="/dev/ttyACM0"\n', 0o600);
    await click('🔍 Scan');
    await until(() => message().includes('serial device'));
    expect(message()).toBe('Found 1 serial device.');
    expect(choices()).toEqual(['Automatic (modem first, then USB)', '/dev/ttyUSB0']);
    expect(router!.log('exec.log')).toContain('for d in /dev/ttyACM* /dev/ttyUSB*');
  }, 400_000);
});
