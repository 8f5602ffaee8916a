// @vitest-environment jsdom
// A valve's stop on every road, end to end inside a private network namespace: two valve
// cards on two LinkTap gateways (127.0.0.2:80 and 127.0.0.3:80) beside the frame's valve
// watches, in a fake desktop shell whose native commands run the real ones in one serving
// qb-invoke (lan_http_request to the fake hub, raw_linktap_post to the fake gateways). The
// stop is pressed while a start is still on its way; a direct stop goes to the valve's own
// gateway; and with the cloud, the hub and the gateway all out of reach the stop is held
// and delivered when the hub or the cloud comes back.
import { act } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../fakes/cloud/index';
import { startFakeHub, type FakeHub } from '../fakes/hub/index';
import { startFakeGateway, type FakeGateway } from '../fakes/linktap/index';
import { mountPage, type MountedPage } from '../support/mountPage';
import { serveNative, stopNativeProcesses, type NativeServer } from '../support/nativeTool';
import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';
import { recordingAudio } from '../../web/core/alarm/testing/recordingAudio';
import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';
import { toFakeCloud } from '../../web/hub/testing/hubTestKit';
import { forgetHubLitePort } from '../../web/hub/hubDoor';
import { ValveCard, ValveWatches } from '../../web/devices/screens';
import { forgetPollMemory, setDevicesEnvironment } from '../../web/devices';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const VID = 'v_stops0001';
const UID = 'owner-stops';
const FORE = 'LT-VALVE-01';
const AFT = 'LT-AFT-02';
const HUB_RECORD = { id: 'hub_stops01', name: 'Hub', type: 'network_device', role: 'Hub', hubRole: true };
// The fore valve is an older record: it names no gateway, and the vessel's keys are its gateway's.
const FORE_RECORD = { id: 'mgt_lt_fore', name: 'Fore tank', type: 'linktap_valve', role: 'Valve', linktapDeviceId: FORE };
const AFT_RECORD = {
  id: 'mgt_lt_aft',
  name: 'Aft tank',
  type: 'linktap_valve',
  role: 'Valve',
  linktapDeviceId: AFT,
  linktapGatewayId: 'GW-0200',
  linktapGatewayIp: '127.0.0.3',
};

let native: NativeServer;
const ipc = new FakeShellIpc()
  .handle('lan_http_request', (args) => native.call('lan_http_request', args))
  .handle('raw_linktap_post', (args) => native.call('raw_linktap_post', args));

let cloud: FakeCloud;
let hub: FakeHub;
let foreGateway: FakeGateway;
let aftGateway: FakeGateway | null = null;
/** The page's way to the cloud is cut (the hub's own connection to it stays). */
let cloudDown = false;

const startAftGateway = async () => {
  aftGateway = await startFakeGateway({ host: '127.0.0.3', port: 80, gwId: 'GW-0200', valves: [{ id: AFT, name: 'Aft tank' }] });
};

beforeAll(async () => {
  native = serveNative(() => {}, { webhooks: {} });
  await native.ready;
  cloud = await startFakeCloud();
  hub = await startFakeHub({ vid: VID });
  foreGateway = await startFakeGateway({ host: '127.0.0.2', port: 80, gwId: 'GW-0001', valves: [{ id: FORE, name: 'Fore tank' }] });
});
afterAll(async () => {
  await hub?.close();
  await foreGateway?.close();
  await cloud?.close();
  await stopNativeProcesses();
});

let page: MountedPage;
let storage: MemoryStorage;
let restoreEnv: () => void;

beforeEach(async () => {
  cloudDown = false;
  cloud.state.reset();
  cloud.hub.reset();
  cloud.setDoc(`vehicles/${VID}`, { owner: UID, allowedUsers: [UID] });
  hub.state.capabilities = ['linktap', 'sensors'];
  hub.state.valveCommands.length = 0;
  hub.state.valves.clear();
  for (const devId of [FORE, AFT]) hub.state.valves.set(devId, { devId, watering: '0', rf: '1', battery: '90', signal: '75' });
  foreGateway.requests.length = 0;
  await startAftGateway();
  await cloud.hub.connect(VID, hub.link());

  storage = new MemoryStorage();
  setWebStorage(storage);
  forgetHubLitePort();
  forgetPollMemory();
  for (const [k, v] of Object.entries({
    lt_active_vehicle_id: VID,
    lt_devices: JSON.stringify([HUB_RECORD, FORE_RECORD, AFT_RECORD]),
    lt_gateway_ip: '127.0.0.2',
    lt_gateway_id: 'GW-0001',
    lt_is_local_polling: 'true',
    lt_hub_host: '127.0.0.1',
    lt_hub_port: String(hub.port),
    lt_my_role: 'control',
  })) {
    storage.setItem(k, v);
  }
  const token = makeEmulatorStyleToken(UID);
  const toCloud = toFakeCloud(cloud.url);
  const audio = recordingAudio();
  restoreEnv = setDevicesEnvironment({
    valves: {
      hubContext: () => ({
        vid: VID,
        getIdToken: () => token,
        fetchFn: (url, init) => (cloudDown ? Promise.reject(new TypeError('fetch failed')) : toCloud(url, init)),
      }),
      isSignedIn: async () => true,
      alarmDeps: () => ({ audio: audio.factory, notify: async () => {} }),
    },
  });
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
  page = await mountPage(
    <>
      <ValveWatches />
      <ValveCard device={FORE_RECORD as never} />
      <ValveCard device={AFT_RECORD as never} />
    </>, { quietWarnings: true });
});

afterEach(async () => {
  page.unmount();
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
  restoreEnv();
  setWebStorage(null);
  vi.restoreAllMocks();
  await aftGateway?.close();
  aftGateway = null;
});

async function until(check: () => boolean, what: string, ms = 30_000): Promise<void> {
  const deadline = Date.now() + ms;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await act(() => new Promise((r) => setTimeout(r, 25)));
  }
}

const card = (valve: string) => page.container.querySelector(`section[data-valve="${valve}"]`) as HTMLElement;
const text = (valve: string, id: string) => card(valve)?.querySelector(`[data-testid="${id}"]`)?.textContent ?? '';
const button = (valve: string, label: string) => [...card(valve).querySelectorAll('button')].find((b) => b.textContent === label);
const press = (valve: string, label: string) => act(async () => button(valve, label)!.click());
const hubCommands = (devId: string, action: string) => hub.state.valveCommands.filter((c) => c.body.devId === devId && c.body.action === action);
const STOP = '🛑 Stop Water (Close Valve)';

describe('the stop of a valve card', () => {
  it('with a start still on its way, Stop is enabled and its stop reaches the hub; the valve ends closed', async () => {
    await until(() => text(FORE, 'valve-status') === 'CLOSED (SECURE)', 'the first reading');
    // The hub is slow to take the open: it arrives after the stop, as on a busy link.
    hub.fail({ path: '/api/hub/linktap/valve', method: 'POST', delayMs: 2500 });
    await press(FORE, '▶ START NORMAL RUN');
    await until(() => button(FORE, '⏳ STARTING...') !== undefined, 'the pending start');
    expect(button(FORE, STOP)?.disabled).toBe(false);
    await press(FORE, STOP);
    await until(() => hubCommands(FORE, 'close').length === 1, 'the stop at the hub');
    expect(hubCommands(FORE, 'open')).toEqual([]);
    // The open lands late; the stop goes again, and the valve is left closed.
    await until(() => hubCommands(FORE, 'open').length === 1 && hubCommands(FORE, 'close').length === 2, 'the open, then the stop again');
    expect(hub.state.valveCommands.filter((c) => c.body.devId === FORE).map((c) => [c.door, c.body.action])).toEqual([
      ['lan', 'close'],
      ['lan', 'open'],
      ['lan', 'close'],
    ]);
    expect(hub.state.valves.get(FORE)?.watering).toBe('0');
    await until(() => text(FORE, 'valve-status') === 'CLOSED (SECURE)', 'the valve shown closed');
    expect(foreGateway.requests).toEqual([]);
  });

  it('with the hub and the cloud out of reach, a direct stop goes to this valve’s own gateway', async () => {
    await until(() => text(AFT, 'valve-status') === 'CLOSED (SECURE)', 'the first reading');
    await hub.stop();
    cloudDown = true;
    await press(AFT, STOP);
    await until(() => aftGateway!.commands().length === 1, 'the stop at the aft gateway');
    expect(aftGateway!.commands()).toEqual([{ cmd: 7, gw_id: 'GW-0200', dev_id: AFT }]);
    expect(foreGateway.requests).toEqual([]);
    await until(() => text(AFT, 'event-log').includes('Local API Stop command received by Gateway.'), 'the gateway’s receipt');
    expect(text(AFT, 'event-log')).not.toContain('API Stop command failed');
    await hub.start();
  });

  it.each([
    { road: 'the hub’s LAN door', door: 'lan', back: async () => void storage.setItem('lt_hub_port', String(hub.port)) },
    { road: 'the cloud relay', door: 'relay', back: async () => void (cloudDown = false) },
  ])('with every road out of reach, "Stop Water" is held and delivered when $road comes back', async ({ door, back }) => {
    await until(() => text(AFT, 'valve-status') === 'CLOSED (SECURE)', 'the first reading');
    // The page reaches neither the hub's LAN door nor the cloud, and the aft gateway is gone.
    storage.setItem('lt_hub_port', '9');
    cloudDown = true;
    await aftGateway!.close();
    aftGateway = null;
    await press(AFT, STOP);
    await until(() => text(AFT, 'held-stop').startsWith('⏳ Waiting for the hub, the cloud or the gateway to answer…'), 'the held stop');
    expect(text(AFT, 'event-log')).toContain('The hub did not answer — sending the command directly this time.');
    expect(text(AFT, 'event-log')).toContain('API Stop command failed: ');
    expect(button(AFT, STOP)?.disabled).toBe(false);
    expect(hubCommands(AFT, 'close')).toEqual([]);
    expect(foreGateway.requests).toEqual([]);

    await back();
    await until(() => hubCommands(AFT, 'close').length === 1, 'the held stop at the hub');
    expect(hubCommands(AFT, 'close')[0].door).toBe(door);
    await until(() => text(AFT, 'held-stop') === '', 'the held line gone');
    expect(text(AFT, 'event-log')).toContain('Close command sent through the hub, which owns this valve.');
    expect(text(AFT, 'card-error')).not.toContain('API Stop command failed');
    expect(foreGateway.requests).toEqual([]);
  });
});
