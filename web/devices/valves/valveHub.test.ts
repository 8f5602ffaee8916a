// The valve commands and the poller against the fake hub and the fake cloud over real
// sockets on 127.0.0.1: the hub's LAN door, the cloud relay when the LAN door fails, and
// the relay's hold while the hub is offline, delivered when it reconnects. The gateway is
// a recorder here (port 80 belongs to the network-namespace suite).

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { systemClock } from '../../core/base/clock';
import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { startFakeHub, type FakeHub } from '../../../tests/fakes/hub/index';
import { watchHubAt, type HubWatch } from '../../../tests/fakes/cloud/hubWatch';
import {
  cancelHeldCommand,
  hubValveCommand,
  hubValveState,
  listHeldCommands,
  pollHeldCommand,
  probeHub,
} from '../../hub/index';
import { toFakeCloud } from '../../hub/testing/hubTestKit';
import { GATEWAY_ID, GATEWAY_IP, VALVE, VID, recordingLog, valveTestPage, type ValveTestPage } from '../testing/valveTestKit';
import { VALVE_TEXT } from './valveConstants';
import { ValveCommandEngine } from './valveCommands';
import { ValvePoller, type ValvePollInputs } from './valvePolling';
import { WAIT_LIMIT_MS } from '../../../tests/limits';

const UID = 'owner-valves';
let cloud: FakeCloud;
let hub: FakeHub;
let page: ValveTestPage;

beforeAll(async () => {
  // A long poll still out when a test ends fails once the hub goes away, and says so.
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  cloud = await startFakeCloud();
  hub = await startFakeHub({ vid: VID });
});
afterAll(async () => {
  await hub.close();
  await cloud.close();
  await new Promise((r) => setTimeout(r, 50));
  vi.restoreAllMocks();
});

beforeEach(async () => {
  cloud.state.reset();
  cloud.hub.reset();
  cloud.setDoc(`vehicles/${VID}`, { owner: UID, allowedUsers: [UID] });
  hub.requests.length = 0;
  hub.state.valveCommands.length = 0;
  hub.state.valves.clear();
  hub.state.capabilities = ['linktap', 'sensors', 'routers'];
  await hub.start().catch(() => {});
  page = valveTestPage();
  page.storage.setItem('lt_hub_host', '127.0.0.1');
  page.storage.setItem('lt_hub_port', String(hub.port));
  const token = makeEmulatorStyleToken(UID);
  page.env({
    clock: systemClock,
    hub: { probeHub, hubValveCommand, hubValveState, pollHeldCommand, listHeldCommands, cancelHeldCommand },
    hubContext: () => ({ vid: VID, getIdToken: () => token, fetchFn: toFakeCloud(cloud.url) }),
  });
  // The hub is connected to the cloud, which hands it this member's key.
  await cloud.hub.connect(VID, hub.link());
});
afterEach(() => page.done());

async function until(check: () => boolean, what: string, ms = WAIT_LIMIT_MS): Promise<void> {
  const deadline = Date.now() + ms;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

function engine() {
  const log = recordingLog();
  const e = new ValveCommandEngine({
    gatewayIp: GATEWAY_IP,
    gatewayId: GATEWAY_ID,
    valveKey: VALVE,
    pollIntervalMs: 5000,
    canControl: true,
    log: log.log,
    setError: () => {},
    setTargets: () => {},
    resetRunCounters: () => {},
    requestRefresh: () => {},
    isFlooded: () => false,
  });
  return { e, log };
}

describe('valve commands through the fake hub', () => {
  it('open and stop go through the hub’s LAN door; the gateway gets nothing', async () => {
    const { e, log } = engine();
    try {
      expect(await e.executeStartCommand(20, 40)).toEqual({ kind: 'ran' });
      expect(await e.executeStopCommand('manual')).toEqual({ kind: 'stopped', via: 'hub' });
      expect(hub.state.valveCommands).toEqual([
        { door: 'lan', body: { devId: VALVE, action: 'open', durationSecs: 1200, volumeCapL: 40, mode: 'normal' } },
        { door: 'lan', body: { devId: VALVE, action: 'close' } },
      ]);
      expect(page.gateway.posts).toEqual([]);
      expect(log.messages()).toContain('Open command sent through the hub, which owns this valve.');
    } finally {
      e.dispose();
    }
  });

  it('with the LAN door down the commands go through the cloud relay', async () => {
    await hub.stop();
    const { e } = engine();
    try {
      expect(await e.executeStopCommand('limit')).toEqual({ kind: 'stopped', via: 'hub' });
      expect(hub.state.valveCommands).toEqual([{ door: 'relay', body: { devId: VALVE, action: 'close' } }]);
      expect(page.gateway.posts).toEqual([]);
    } finally {
      e.dispose();
    }
  });

  it('a hub that lost valve control: the stop goes to the gateway, the open fails', async () => {
    hub.state.capabilities = ['sensors'];
    const { e, log } = engine();
    try {
      expect(await e.executeStopCommand('manual')).toEqual({ kind: 'stopped', via: 'gateway' });
      expect((await e.executeStartCommand(10, 10)).kind).toBe('failed');
      expect(hub.state.valveCommands).toEqual([]);
      expect(page.gateway.posts.map((p) => p.body)).toEqual([{ cmd: 7, gw_id: GATEWAY_ID, dev_id: VALVE }]);
      expect(log.messages()).toContain('This hub does not run valve control yet — sending the command directly.');
    } finally {
      e.dispose();
    }
  });

  it('with the hub offline a manual stop goes to the gateway at once and is held; the hold is delivered when the hub reconnects', async () => {
    await hub.stop();
    cloud.hub.disconnect(VID);
    const { e, log } = engine();
    try {
      expect(await e.executeStopCommand('manual')).toEqual({ kind: 'stopped', via: 'gateway' });
      expect(page.gateway.posts.map((p) => p.body)).toEqual([{ cmd: 7, gw_id: GATEWAY_ID, dev_id: VALVE }]);
      expect(e.state.valveHold).toMatchObject({ kind: 'waiting', action: 'close' });
      await cloud.hub.connect(VID, hub.link());
      await until(() => e.state.valveHold === null, 'the delivery');
      expect(hub.state.valveCommands).toEqual([{ door: 'relay', body: { devId: VALVE, action: 'close' } }]);
      expect(log.lines.at(-1)).toEqual(['success', 'Close command sent through the hub, which owns this valve.']);
    } finally {
      e.dispose();
    }
  });

  it('with the hub offline a user’s open is held, never sent to the gateway, and delivered on reconnect', async () => {
    await hub.stop();
    cloud.hub.disconnect(VID, { reconnecting: true });
    const { e, log } = engine();
    try {
      expect((await e.executeStartCommand(5, 20)).kind).toBe('held');
      expect(page.gateway.posts).toEqual([]);
      await cloud.hub.connect(VID, hub.link());
      await until(() => e.state.valveHold === null, 'the delivery');
      expect(hub.state.valveCommands.map((c) => [c.door, c.body.action])).toEqual([['relay', 'open']]);
      expect(log.lines.at(-1)).toEqual(['success', 'Open command sent through the hub, which owns this valve.']);
      expect(e.state.isCommandLoading).toBe('start');
    } finally {
      e.dispose();
    }
  });
});

describe('the poller on the hub’s long poll', () => {
  it('follows the valve within a moment of a change', async () => {
    hub.state.valves.set(VALVE, { devId: VALVE, watering: '0', rf: '1', battery: '77' });
    const { e } = engine();
    const inputs: ValvePollInputs = {
      valveKey: VALVE,
      enabled: true,
      localPolling: true,
      cloudPolling: false,
      pollIntervalMs: 5000,
      cardIntervalMs: 5000,
      liveDoc: null,
      commands: e,
      targets: { durationSecs: 600, volumeL: 40 },
      setTargets: () => {},
      normalRun: { minutes: 60, litres: 100, volumeText: '26 gal', autoRestart: false },
      addUsage: () => {},
      log: () => {},
      setError: () => {},
      isFlooded: () => false,
    };
    const poller = new ValvePoller(inputs);
    try {
      poller.start();
      await until(() => poller.state.lastUpdated > 0, 'the first reading');
      expect(poller.state).toMatchObject({ isWatering: false, battery: 77, connectionStatus: 'connected' });
      const reads = () => hub.requestsTo('/api/hub/linktap/state');
      const before = reads().length;
      await e.executeStartCommand(10, 40);
      // The long poll answers at the change; that reading is too young to confirm the open,
      // so it is read again at once 1.5 s after the command (a read that does not wait), and
      // the long poll resumes. A card that waited for the next change instead would confirm
      // on a long poll from the new revision on, which answers only at its end, a minute on.
      let confirmedBy: (typeof hub.requests)[number] | undefined;
      await until(() => {
        if (poller.state.isWatering !== true || e.state.isCommandLoading !== false) return false;
        confirmedBy = reads().slice(before).filter((r) => r.status !== 0).at(-1);
        return true;
      }, 'the open confirmed');
      expect(confirmedBy).toBeDefined();
      expect(confirmedBy!.query.since).not.toBe(String(hub.state.valveRev));
      await until(() => reads().at(-1)!.query.wait === '60', 'the next long poll');
    } finally {
      poller.stop();
      e.dispose();
    }
  });

  it('a hub that stops mid-session is shown disconnected at once, and connected again when it returns', async () => {
    hub.state.valves.set(VALVE, { devId: VALVE, watering: '0', rf: '1', signal: '70', battery: '77' });
    const { e } = engine();
    const errors: (string | null)[] = [];
    const poller = new ValvePoller({
      valveKey: VALVE,
      enabled: true,
      localPolling: true,
      cloudPolling: true,
      pollIntervalMs: 500,
      cardIntervalMs: 5000,
      liveDoc: null,
      commands: e,
      targets: { durationSecs: 0, volumeL: 0 },
      setTargets: () => {},
      normalRun: { minutes: 60, litres: 100, volumeText: '26 gal', autoRestart: false },
      addUsage: () => {},
      log: () => {},
      setError: (m) => void errors.push(m),
      isFlooded: () => false,
    });
    try {
      poller.start();
      await until(() => poller.state.connectionStatus === 'connected', 'the first reading');
      await hub.stop();
      cloud.hub.disconnect(VID);
      await until(() => poller.state.connectionStatus === 'disconnected', 'the outage shown');
      expect(poller.state.isRfLinked).toBeNull();
      // Shown because the open read failed, not because the hub then stayed silent past its
      // limit (over a minute later).
      expect(errors.at(-1)).toMatch(/^Failed to connect to gateway \(Native Proxy\): /);
      expect(errors.at(-1)).not.toContain(VALVE_TEXT.hubSilent);
      await hub.start();
      await cloud.hub.connect(VID, hub.link());
      await until(() => poller.state.connectionStatus === 'connected' && poller.state.isRfLinked === true, 'the hub back');
    } finally {
      poller.stop();
      e.dispose();
    }
  });
});

describe('a hub that runs as its own process, followed by the relay on its LAN door', () => {
  let watch: HubWatch;
  beforeEach(async () => {
    cloud.hub.disconnect(VID);
    // As in local mode: the hub process was started with the member's key the cloud holds.
    cloud.hub.setMemberKey(VID, UID, 'hk_own_process_member');
    hub.state.memberKeys = new Set(['hk_own_process_member']);
    watch = watchHubAt(cloud.hub, { vid: VID, url: hub.url, intervalMs: 100 });
    await until(() => watch.linked, 'the relay linked to the hub');
  });
  afterEach(() => watch.stop());

  it('a START pressed while the hub is gone is held and reaches the hub once it is back', async () => {
    const { e, log } = engine();
    try {
      await hub.stop();
      await until(() => !watch.linked, 'the relay seeing the hub gone');
      expect((await e.executeStartCommand(5, 20)).kind).toBe('held');
      expect(e.state.valveHold).toMatchObject({ kind: 'waiting', action: 'open' });
      await hub.start();
      await until(() => e.state.valveHold === null, 'the delivery');
      expect(hub.state.valveCommands.map((c) => [c.door, c.body.action])).toEqual([['relay', 'open']]);
      expect(log.lines.at(-1)).toEqual(['success', 'Open command sent through the hub, which owns this valve.']);
      expect(page.gateway.posts).toEqual([]);
    } finally {
      e.dispose();
    }
  });

  it('a hub that does not return in time: the hold expires, is shown as not sent, and never runs later', async () => {
    cloud.hub.holdMs = 600;
    const { e } = engine();
    try {
      await hub.stop();
      await until(() => !watch.linked, 'the relay seeing the hub gone');
      expect((await e.executeStartCommand(5, 20)).kind).toBe('held');
      await until(() => e.state.valveHold?.kind === 'expired', 'the expiry');
      await hub.start();
      // The relay hands the hub what it holds as it links, before its next ping: once a ping
      // follows the one that linked it, all that was held has been handed over.
      const pings = () => hub.requestsTo('/api/hub/ping').length;
      let linkedAt = 0;
      await until(() => watch.linked && (linkedAt = pings()) > 0, 'the hub back');
      await until(() => pings() > linkedAt, 'the relay’s next ping');
      expect(hub.state.valveCommands).toEqual([]);
    } finally {
      cloud.hub.holdMs = 10 * 60_000;
      e.dispose();
    }
  });
});
