// @vitest-environment jsdom
// The dashboard end to end, inside a private network namespace: a flood sensor (the fake
// Shelly device on port 80 of 127.0.0.2) and the fake hub (127.0.0.1:8722) on the vessel
// network, reached through a fake shell IPC whose `lan_http_request` runs in the real native
// code (one serving qb-invoke, which also runs the web-hook receiver on 127.0.0.1:3030). The
// sensor's tile shows what the device answers and the hub card the hub's version and
// platform; when the device reports water to the receiver, the page reads it again, the tile
// turns "Alert" and the status chip counts it and opens the Alerts view.
import { act } from 'react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../fakes/cloud/index';
import { startFakeHub, type FakeHub } from '../fakes/hub/index';
import { startFakeShelly, type FakeShelly } from '../fakes/shelly/index';
import { mountPage, type MountedPage } from '../support/mountPage';
import { serveNative, stopNativeProcesses, type NativeServer } from '../support/nativeTool';
import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';
import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';
import { setShellyHooksLocal, shellyRpcAt, useShellyLocalEvents } from '../../web/devices';
import { hubStatus } from '../../web/hub';
import { forgetHubLitePort } from '../../web/hub/hubDoor';
import { toFakeCloud } from '../../web/hub/testing/hubTestKit';
import { HubStatusCard, SystemsOverview } from '../../web/vessel/screens';
import { WAIT_LIMIT_MS } from '../limits';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const VID = 'v_dash0001';
const UID = 'owner-dash';
const SECRET = 'wh-5d1c0e2b';
const PASSWORD = 'dev-pass-19';
const RECEIVER = 'http://127.0.0.1:3030';
const HUB_RECORD = { id: 'hub_dash01', name: '', type: 'network_device', role: 'Hub', hubRole: true, netAgentEnrolled: true };

let native: NativeServer;
const ipc = new FakeShellIpc()
  .handle('lan_http_request', (args) => native.call('lan_http_request', args))
  .handle('get_local_ip', () => '127.0.0.1');
const delivered: string[] = [];

let cloud: FakeCloud;
let hub: FakeHub;
let shelly: FakeShelly;
let storage: MemoryStorage;
let page: MountedPage;
const navigate = vi.fn();

function Page() {
  useShellyLocalEvents();
  const token = makeEmulatorStyleToken(UID);
  const ask = () => hubStatus({ vid: VID, getIdToken: () => token, fetchFn: toFakeCloud(cloud.url) });
  return (
    <>
      <SystemsOverview navigate={navigate} setSection={() => {}} />
      <HubStatusCard device={HUB_RECORD as never} askStatus={ask} />
    </>
  );
}

async function until(check: () => boolean, what: string, ms = WAIT_LIMIT_MS): Promise<void> {
  const deadline = Date.now() + ms;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; the page shows: ${page.container.textContent}`);
    await act(() => new Promise((r) => setTimeout(r, 25)));
  }
}

beforeAll(async () => {
  native = serveNative(
    (event, payload) => {
      delivered.push(event);
      ipc.emit(event, payload);
    },
    { webhooks: { port: 3030 } },
  );
  await native.ready;
  cloud = await startFakeCloud();
  hub = await startFakeHub({ host: '127.0.0.1', port: 8722, vid: VID, platform: 'linux-arm64', version: '3.2.1' });
  shelly = await startFakeShelly({
    host: '127.0.0.2',
    port: 80,
    password: PASSWORD,
    id: 'shellyfloodg4-d4e5f6',
    supportedEvents: ['flood.alarm', 'flood.alarm_off'],
    status: { 'flood:0': { id: 0, alarm: false }, 'devicepower:0': { battery: { percent: 81 } }, wifi: { sta_ip: '127.0.0.2', rssi: -58 } },
  });
  cloud.setDoc(`vehicles/${VID}`, { owner: UID, allowedUsers: [UID] });
  await cloud.hub.connect(VID, hub.link());

  storage = new MemoryStorage();
  setWebStorage(storage);
  forgetHubLitePort();
  for (const [k, v] of Object.entries({
    lt_active_vehicle_id: VID,
    lt_vessel_name: 'Kestrel',
    lt_hub_host: '127.0.0.1',
    lt_hub_port: '8722',
    sh_webhook_secret: SECRET,
    sh_webhook_secret_vid: VID,
    sh_local_password: PASSWORD,
    lt_devices: JSON.stringify([
      HUB_RECORD,
      { id: 'mgt_sh_bilge', name: 'Bilge', type: 'shelly_sensor', role: 'Flood Sensor', shellyDeviceId: shelly.device.id, localIp: '127.0.0.2', batteryPowered: true },
    ]),
  })) {
    storage.setItem(k, v);
  }
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
  page = await mountPage(<Page />);
});

afterAll(async () => {
  page?.unmount();
  await shelly?.close();
  await hub?.close();
  await cloud?.close();
  await stopNativeProcesses();
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
  setWebStorage(null);
  vi.restoreAllMocks();
});

const tile = () => page.container.querySelector<HTMLElement>('[data-tile="mgt_sh_bilge"] .metric-card');
const chip = () => page.container.querySelector<HTMLElement>('.status-chip');

describe('the dashboard on the vessel network', () => {
  it('shows the sensor’s reading and the hub’s version and platform; a flood report turns the tile "Alert" and the chip opens the alerts', async () => {
    await until(() => tile()?.textContent?.includes('Dry') === true, 'the sensor’s first reading');
    expect(tile()!.textContent).toContain('Sensor battery81%');
    expect(tile()!.textContent).toContain('🏠 Local');
    await until(() => page.container.textContent?.includes('v3.2.1 · linux-arm64') === true, 'the hub’s status');
    expect(chip()!.textContent).toBe('All systems normal');

    // The device reports to this computer's receiver with the vessel's secret.
    expect(await setShellyHooksLocal(shellyRpcAt('127.0.0.2', PASSWORD), RECEIVER, VID, shelly.device.id, null, SECRET)).toEqual([
      'flood.alarm',
      'flood.alarm_off',
    ]);
    shelly.device.status['flood:0'] = { id: 0, alarm: true };
    const results = await shelly.fire('flood.alarm');
    expect(results.map((r) => r.status)).toEqual(results.map(() => 200));
    await until(() => delivered.includes('shelly-local-event'), 'the receiver’s event');

    await until(() => tile()?.dataset.level === 'crit', 'the tile at "Alert"');
    expect(tile()!.textContent).toContain('FLOOD');
    expect(tile()!.textContent).toContain('Wet');
    await until(() => chip()?.textContent === '1 needs attention', 'the chip');
    await act(async () => chip()!.click());
    expect(navigate).toHaveBeenCalledWith({ view: 'alerts' });
  });
});
