// @vitest-environment jsdom
// The main road end to end, inside a private network namespace: a valve card is mounted as the
// Water screen mounts it, in a fake desktop shell whose native commands run the real ones in
// one serving qb-invoke (lan_http_request to the fake hub, raw_linktap_post to a fake LinkTap
// gateway on 127.0.0.2:80); a flood reported to the real web-hook receiver (127.0.0.1, a free
// port) reaches the page's flood watch. With the hub there the valve is stopped through the
// hub and the gateway receives nothing; with the hub taken away (gone, or without valve
// control) the gateway receives command 7 for that valve.
import { request } from 'node:http';
import { act } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../fakes/cloud/index';
import { startFakeHub, type FakeHub } from '../fakes/hub/index';
import { startFakeGateway, type FakeGateway } from '../fakes/linktap/index';
import { mountPage, type MountedPage } from '../support/mountPage';
import { serveNative, stopNativeProcesses, type NativeServer } from '../support/nativeTool';
import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';
import { recordingAudio } from '../../web/core/alarm/testing/recordingAudio';
import { resetQuietMode, startFloodWatch } from '../../web/core/alarm/index';
import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';
import { toFakeCloud } from '../../web/hub/testing/hubTestKit';
import { forgetHubLitePort } from '../../web/hub/hubDoor';
import { FloodAlarmLayer, ValveCard, ValveWatches } from '../../web/devices/screens';
import { forgetPollMemory, setDevicesEnvironment } from '../../web/devices';
import { WAIT_LIMIT_MS } from '../limits';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const VID = 'v_flood0001';
let stopFlood: () => void = () => {};
const UID = 'owner-flood';
const SECRET = 'wh-3c9e77a1';
const VALVE = 'LT-VALVE-01';
const GW_ID = 'GW-0001';
const VALVE_RECORD = { id: 'mgt_lt_flood', name: 'Fresh water', type: 'linktap_valve', role: 'Valve', linktapDeviceId: VALVE };
const HUB_RECORD = { id: 'hub_flood01', name: 'Hub', type: 'network_device', role: 'Hub', hubRole: true };

// ---- The native side, headless: one serving qb-invoke runs the receiver and the commands ----

let native: NativeServer;
const ipc = new FakeShellIpc()
  .handle('lan_http_request', (args) => native.call('lan_http_request', args))
  .handle('raw_linktap_post', (args) => native.call('raw_linktap_post', args));

let receiverPort = 0;
const delivered: string[] = [];

async function startNative(): Promise<void> {
  native = serveNative(
    (event, payload) => {
      delivered.push(event);
      ipc.emit(event, payload);
    },
    { webhooks: {} },
  );
  await native.ready;
  receiverPort = native.port;
}

/** What a flood sensor does: POST the flood web hook with the vessel's secret. */
function reportFlood(k: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port: receiverPort, path: `/api/webhook/flood?vid=${VID}&k=${k}`, method: 'POST' }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode ?? 0));
    });
    req.on('error', reject);
    req.end('{}');
  });
}

// ---- The peers --------------------------------------------------------------------------------

let cloud: FakeCloud;
let hub: FakeHub;
let gateway: FakeGateway;

beforeAll(async () => {
  await startNative();
  cloud = await startFakeCloud();
  hub = await startFakeHub({ vid: VID });
  gateway = await startFakeGateway({ host: '127.0.0.2', port: 80, gwId: GW_ID, valves: [{ id: VALVE, name: 'Fresh water' }] });
});
afterAll(async () => {
  await hub?.close();
  await gateway?.close();
  await cloud?.close();
  await stopNativeProcesses();
});

// ---- The page ---------------------------------------------------------------------------------

let page: MountedPage;
let storage: MemoryStorage;
let audio: ReturnType<typeof recordingAudio>;
let restoreEnv: () => void;

beforeEach(async () => {
  cloud.state.reset();
  cloud.hub.reset();
  cloud.setDoc(`vehicles/${VID}`, { owner: UID, allowedUsers: [UID] });
  await hub.start().catch(() => {});
  hub.state.capabilities = ['linktap', 'sensors', 'routers'];
  hub.state.valveCommands.length = 0;
  hub.state.valves.clear();
  hub.state.valves.set(VALVE, { devId: VALVE, watering: '0', rf: '1', battery: '90', signal: '75' });
  gateway.requests.length = 0;
  await cloud.hub.connect(VID, hub.link());

  storage = new MemoryStorage();
  setWebStorage(storage);
  forgetHubLitePort();
  forgetPollMemory();
  for (const [k, v] of Object.entries({
    lt_active_vehicle_id: VID,
    lt_devices: JSON.stringify([HUB_RECORD, VALVE_RECORD]),
    lt_gateway_ip: '127.0.0.2',
    lt_gateway_id: GW_ID,
    lt_is_local_polling: 'true',
    lt_hub_host: '127.0.0.1',
    lt_hub_port: String(hub.port),
    lt_my_role: 'control',
    sh_webhook_secret: SECRET,
    sh_webhook_secret_vid: VID,
    lt_alarm_sound: 'siren',
  })) {
    storage.setItem(k, v);
  }
  resetQuietMode();
  audio = recordingAudio();
  const token = makeEmulatorStyleToken(UID);
  restoreEnv = setDevicesEnvironment({
    valves: {
      hubContext: () => ({ vid: VID, getIdToken: () => token, fetchFn: toFakeCloud(cloud.url) }),
      isSignedIn: async () => true,
      alarmDeps: () => ({ audio: audio.factory, notify: async () => {} }),
    },
  });
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
  // The page's flood watch, as the root frame starts it for a signed-in member.
  stopFlood = startFloodWatch({ alarm: { audio: audio.factory, notify: async () => {} } });
  // The card (its section may be hidden) beside the frame's valve watches and flood layer.
  page = await mountPage(
    <>
      <ValveWatches />
      <div hidden>
        <ValveCard device={VALVE_RECORD as never} />
      </div>
      <FloodAlarmLayer />
    </>, { quietWarnings: true });
});

afterEach(async () => {
  stopFlood();
  page.unmount();
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
  restoreEnv();
  setWebStorage(null);
  vi.restoreAllMocks();
});

async function until(check: () => boolean, what: string, ms = WAIT_LIMIT_MS): Promise<void> {
  const deadline = Date.now() + ms;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await act(() => new Promise((r) => setTimeout(r, 25)));
  }
}

const text = (id: string) => page.container.querySelector(`[data-testid="${id}"]`)?.textContent ?? '';
const button = (label: string) => [...page.container.querySelectorAll('button')].find((b) => b.textContent === label)!;
const hubCommands = (action: string) => hub.state.valveCommands.filter((c) => c.body.action === action);

/** The card reads the valve, then a Normal Run is started through the hub's LAN door. */
async function startRunThroughHub(): Promise<void> {
  await until(() => text('valve-status') === 'CLOSED (SECURE)', 'the first reading');
  await act(async () => button('▶ START NORMAL RUN').click());
  await until(() => hubCommands('open').length === 1, 'the open at the hub');
  expect(hubCommands('open')[0]).toMatchObject({ door: 'lan', body: { devId: VALVE, action: 'open', mode: 'normal' } });
}

async function flood(): Promise<void> {
  const before = delivered.length;
  expect(await reportFlood(SECRET)).toBe(200);
  await until(() => delivered.slice(before).includes('flood-alarm'), 'the flood event');
  await until(() => text('flood-overlay') !== '', 'the flood overlay');
}

const sirenPlayed = () => audio.played().some((o) => o.type === 'square');
const STOPPED_TEXT = 'A high water level was detected by the local flood sensor. The smart valve has been instructed to instantly stop water flow.';

describe('a flood with a valve card mounted', () => {
  it('with the hub there: the siren sounds and the valve is stopped through the hub; the gateway receives nothing', async () => {
    await startRunThroughHub();
    await flood();
    await until(() => hubCommands('close').length === 1, 'the stop at the hub');
    await until(() => text('flood-text') === STOPPED_TEXT, 'the stop outcome');
    expect(sirenPlayed()).toBe(true);
    expect(gateway.requests).toEqual([]);
  });

  it.each([
    {
      what: 'the hub gone',
      takeAway: async () => {
        await hub.stop();
        cloud.hub.disconnect(VID);
      },
    },
    { what: 'the hub without valve control', takeAway: async () => void (hub.state.capabilities = ['sensors']) },
  ])('with $what: the siren sounds and the gateway receives command 7 for that valve', async ({ takeAway }) => {
    await startRunThroughHub();
    await takeAway();
    await flood();
    await until(() => gateway.commands().length === 1, 'the stop at the gateway');
    expect(gateway.commands()).toEqual([{ cmd: 7, gw_id: GW_ID, dev_id: VALVE }]);
    expect(gateway.requests[0].requestLine).toBe('POST /api.shtml HTTP/1.1');
    await until(() => text('flood-text') === STOPPED_TEXT, 'the stop outcome');
    expect(sirenPlayed()).toBe(true);
    expect(hubCommands('close')).toEqual([]);
    expect(text('event-log')).toContain('Local API Stop command received by Gateway.');
  });

  it('a gateway that refuses the stop (wrong gateway id) is told as a failure, with what to do, and the stop is held', async () => {
    storage.setItem('lt_gateway_id', 'GW-WRONG');
    await startRunThroughHub();
    await hub.stop();
    cloud.hub.disconnect(VID);
    await flood();
    await until(() => gateway.commands().length >= 1, 'the stop at the gateway');
    await until(() => text('flood-text').includes('until it is delivered, water may still be flowing'), 'the held stop');
    expect(text('flood-text')).toContain('Close the water supply by hand');
    expect(text('card-error')).toContain('The gateway refused the stop command (ret 3).');
    expect(text('event-log')).not.toContain('Local API Stop command received by Gateway.');
  });

  it('a caller without the secret stops nothing', async () => {
    await until(() => text('valve-status') === 'CLOSED (SECURE)', 'the first reading');
    const before = delivered.length;
    expect(await reportFlood('guess')).toBe(200);
    await until(() => delivered.slice(before).includes('flood-alarm'), 'the flood event');
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(text('flood-overlay')).toBe('');
    expect(hubCommands('close')).toEqual([]);
    expect(gateway.requests).toEqual([]);
  });
});
