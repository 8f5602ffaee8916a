import { afterEach, describe, expect, it, vi } from 'vitest';

import { GATEWAY_ID, GATEWAY_IP, VALVE, VALVE_RECORD, recordingLog, valveTestPage, type ValveTestPage } from '../testing/valveTestKit';
import { ValveCommandEngine } from './valveCommands';
import { HUB_SILENCE_LIMIT_MS, ValvePoller, autoRestartDecision, shownWatering, type ValvePollInputs } from './valvePolling';
import type { LiveValveDoc } from './valveReadings';

// Set by the tests that need a page; the decision table needs none and may run first, in a
// shuffled order, before any page was made.
let page: ValveTestPage;
afterEach(() => {
  page?.done();
  vi.restoreAllMocks();
});

interface RigOptions {
  targets?: { durationSecs: number; volumeL: number };
  autoRestart?: boolean;
  poll?: Partial<ValvePollInputs>;
}

/** One valve as a card runs it: the command engine and the poller sharing their flags. */
function rig(opts: RigOptions = {}) {
  const log = recordingLog();
  const errors: (string | null)[] = [];
  const usage: number[] = [];
  let flooded = false;
  let targets = opts.targets ?? { durationSecs: 0, volumeL: 0 };
  const valve: Record<string, string> = { devId: VALVE, watering: '0', rf: '1', signal: '80', battery: '90' };
  let rev = 1;
  page.hub.stateAnswer = () => ({ rev: String(rev++), valves: [{ ...valve }] });
  let poller: ValvePoller;
  const engine = new ValveCommandEngine({
    gatewayIp: GATEWAY_IP,
    gatewayId: GATEWAY_ID,
    valveKey: VALVE,
    pollIntervalMs: 5000,
    canControl: true,
    log: log.log,
    setError: (e) => void errors.push(e),
    setTargets: (d, v) => (targets = { durationSecs: d, volumeL: v }),
    resetRunCounters: () => poller.resetRunCounters(),
    requestRefresh: () => poller.refresh(),
    isFlooded: () => flooded,
  });
  const inputs = (): ValvePollInputs => ({
    valveKey: VALVE,
    enabled: true,
    localPolling: true,
    cloudPolling: true,
    pollIntervalMs: 5000,
    cardIntervalMs: 5000,
    liveDoc: null,
    commands: engine,
    targets,
    setTargets: (d, v) => (targets = { durationSecs: d, volumeL: v }),
    normalRun: { minutes: 60, litres: 100, volumeText: '26 gal', autoRestart: opts.autoRestart ?? false },
    addUsage: (l) => void usage.push(l),
    log: log.log,
    setError: (e) => void errors.push(e),
    isFlooded: () => flooded,
    ...opts.poll,
  });
  poller = new ValvePoller(inputs());
  // The card hands in fresh inputs on every render; here before every poll.
  const realPoll = poller.pollNow.bind(poller);
  poller.pollNow = () => {
    poller.setInputs(inputs());
    return realPoll();
  };
  return {
    engine,
    poller,
    valve,
    log,
    errors,
    usage,
    targets: () => targets,
    flood: () => {
      flooded = true;
      engine.onFlood();
    },
    shown: () => shownWatering(engine.flags, poller.state),
    opens: () => page.hub.commands.filter((c) => c.command.action === 'open'),
  };
}

describe('confirmation of a stop', () => {
  it('a stale "watering" 1 s after a stop is ignored; after the 30 s command time-out it is shown', async () => {
    page = valveTestPage();
    const r = rig({ targets: { durationSecs: 600, volumeL: 50 } });
    r.valve.watering = '1';
    r.poller.start();
    await page.advance(600);
    expect(r.shown()).toBe(true);

    // The hub takes the stop; the valve keeps reporting "watering" from before it.
    await r.engine.executeStopCommand('manual');
    expect(r.shown()).toBe(false);
    await page.advance(1000);
    expect(r.shown()).toBe(false);
    await page.advance(28_000);
    expect(r.shown()).toBe(false);
    await page.advance(2000);
    expect(r.shown()).toBe(true);
    expect(r.engine.state.isCommandLoading).toBe(false);
  });

  it('a matching reading 1.5 s after the command confirms it', async () => {
    page = valveTestPage();
    const r = rig({ targets: { durationSecs: 600, volumeL: 50 } });
    r.valve.watering = '1';
    r.poller.start();
    await page.advance(600);
    await r.engine.executeStopCommand('manual');
    r.valve.watering = '0';
    await page.advance(1000);
    expect(r.engine.state.isCommandLoading).toBe('stop');
    await page.advance(1000);
    expect(r.engine.state.isCommandLoading).toBe(false);
    expect(r.engine.flags.expectedWatering).toBeNull();
    expect(r.poller.state.isWatering).toBe(false);
  });
});

describe('auto-restart of the Normal Run', () => {
  it.each([
    { what: 'a run that ended by its timer', remain: '10', restart: true, line: 'Timer expired. Auto-restart is ON. Restarting Normal Run profile in 5 seconds...' },
    { what: 'a run closed with 60 s left', remain: '60', restart: false, line: 'Valve closed manually before timer expired. Auto-restart skipped.' },
  ])('$what', async ({ remain, restart, line }) => {
    page = valveTestPage();
    const r = rig({ targets: { durationSecs: 600, volumeL: 50 }, autoRestart: true });
    Object.assign(r.valve, { watering: '1', remain_s: remain });
    r.poller.start();
    await page.advance(1000);
    Object.assign(r.valve, { watering: '0', remain_s: '0' });
    await page.advance(600);
    expect(r.log.messages()).toContain(line);
    await page.advance(4000);
    expect(r.opens()).toEqual([]);
    await page.advance(1500);
    expect(r.opens().length).toBe(restart ? 1 : 0);
    if (restart) expect(r.opens()[0].command).toMatchObject({ durationSecs: 3600, volumeCapL: 100, mode: 'normal' });
  });

  it.each([
    { what: 'a stop this app sent', end: (x: ReturnType<typeof rig>) => x.engine.executeStopCommand('manual'), line: 'Valve closed by a stop from this app. Auto-restart skipped.' },
    { what: 'the limit stop', end: (x: ReturnType<typeof rig>) => x.engine.executeStopCommand('limit'), line: 'Valve closed by a stop from this app. Auto-restart skipped.' },
    {
      what: 'a flood',
      end: async (x: ReturnType<typeof rig>) => {
        x.flood();
        await x.engine.executeStopCommand('limit');
      },
      line: 'Flood alarm active. Auto-restart skipped.',
    },
  ])('never restarts after $what, even at the end of the timer', async ({ end, line }) => {
    page = valveTestPage();
    const r = rig({ targets: { durationSecs: 600, volumeL: 50 }, autoRestart: true });
    Object.assign(r.valve, { watering: '1', remain_s: '8' });
    r.poller.start();
    await page.advance(1000);
    await end(r);
    Object.assign(r.valve, { watering: '0', remain_s: '0' });
    await page.advance(10_000);
    expect(r.log.messages()).toContain(line);
    expect(r.opens()).toEqual([]);
  });

  it('the decision table', () => {
    const base = { autoRestart: true, lastRemainSecs: 20, cardIntervalMs: 5000, appStopSent: false, flooded: false };
    expect(autoRestartDecision(base).restart).toBe(true);
    expect(autoRestartDecision({ ...base, lastRemainSecs: 20.5 }).restart).toBe(false);
    expect(autoRestartDecision({ ...base, autoRestart: false })).toEqual({ restart: false, line: null });
  });
});

describe('what a reading means for the run', () => {
  it('a valve that does not meter is warned about once per run, not on every poll', async () => {
    page = valveTestPage();
    const r = rig({ targets: { durationSecs: 600, volumeL: 50 } });
    Object.assign(r.valve, { watering: '1', meters: '0' });
    r.poller.start();
    await page.advance(3000);
    const warnings = () => r.log.messages().filter((m) => m.startsWith('⚠️ This valve is not reporting water volume'));
    expect(warnings()).toHaveLength(1);
    r.valve.watering = '0';
    await page.advance(1000);
    r.valve.watering = '1';
    await page.advance(1000);
    expect(warnings()).toHaveLength(2);
  });

  it('the volume limit sends one software stop, and the usage is recorded', async () => {
    page = valveTestPage({ devices: [VALVE_RECORD] });
    const r = rig({ targets: { durationSecs: 600, volumeL: 20 } });
    Object.assign(r.valve, { watering: '1', vol_l: '12' });
    r.poller.start();
    await page.advance(600);
    r.valve.vol_l = '20.5';
    await page.advance(2000);
    expect(r.log.messages().filter((m) => m === 'Target volume limit reached. Sending software-enforced stop command.')).toHaveLength(1);
    expect(page.gateway.posts.map((p) => p.body)).toEqual([{ cmd: 7, gw_id: GATEWAY_ID, dev_id: VALVE }]);
    expect(r.usage).toEqual([8.5]);
  });

  it.each([9999, 99999])('a wash-down with a target of %d L is neither stopped at it nor warned about metering', async (volumeL) => {
    page = valveTestPage({ devices: [VALVE_RECORD] });
    const r = rig({ targets: { durationSecs: 600, volumeL } });
    Object.assign(r.valve, { watering: '1', vol_l: '9000' });
    r.poller.start();
    await page.advance(600);
    r.valve.vol_l = String(volumeL + 1);
    await page.advance(2000);
    r.valve.meters = '0';
    await page.advance(2000);
    expect(r.log.messages().filter((m) => m.startsWith('Target volume limit') || m.startsWith('⚠️ This valve is not reporting'))).toEqual([]);
    expect(page.gateway.posts).toEqual([]);
  });

  it('a run started outside the app with no target is taken over once by the Normal Run', async () => {
    page = valveTestPage();
    const r = rig();
    r.valve.watering = '1';
    r.poller.start();
    await page.advance(3000);
    expect(r.log.messages().filter((m) => m.startsWith('Manual valve open detected'))).toEqual([
      'Manual valve open detected — overriding with Normal Run (60m, 26 gal limit).',
    ]);
    expect(r.opens()).toHaveLength(1);
  });

  it('a run with a hub cap fills a target of 0 and is not taken over', async () => {
    page = valveTestPage();
    const r = rig();
    Object.assign(r.valve, { watering: '1', cap_l: '40' });
    r.poller.start();
    await page.advance(1000);
    expect(r.targets().volumeL).toBe(40);
    expect(r.opens()).toEqual([]);
  });

  it('a run record the app wrote makes the run the app’s after a reload', async () => {
    page = valveTestPage();
    page.storage.setItem(`lt_cycle_${VALVE}`, JSON.stringify({ startedAt: page.clock.now() - 60_000, targetVolumeL: 30, durationMins: 20 }));
    const r = rig();
    r.valve.watering = '1';
    r.poller.start();
    await page.advance(1000);
    expect(r.targets()).toEqual({ durationSecs: 1200, volumeL: 30 });
    expect(r.opens()).toEqual([]);
    r.valve.watering = '0';
    await page.advance(1000);
    expect(page.storage.getItem(`lt_cycle_${VALVE}`)).toBeNull();
  });
});

describe('the app’s wash-down timer', () => {
  it.each([
    { what: 'still watering: the Normal Run takes over', watering: '1', opens: 1 },
    { what: 'closed meanwhile: nothing opens it', watering: '0', opens: 0 },
  ])('$what', async ({ watering, opens }) => {
    page = valveTestPage();
    const r = rig({ targets: { durationSecs: 1800, volumeL: 0 } });
    Object.assign(r.valve, { watering: '1', mode: 'washdown' });
    r.engine.flags.runIsApp = true;
    r.engine.flags.washdownUntil = page.clock.now() + 3000;
    r.poller.start();
    await page.advance(2000);
    expect(r.poller.state.remainDuration).toBeCloseTo(1.1, 0);
    r.valve.watering = watering;
    await page.advance(2000);
    expect(r.opens()).toHaveLength(opens);
    expect(r.log.messages().includes('Washdown complete! Resuming Normal Run profile without shutting off valve...')).toBe(opens === 1);
    expect(r.engine.flags.washdownUntil).toBeNull();
  });

  it('a wash-down that did not start leaves no timer behind', async () => {
    page = valveTestPage({ devices: [] });
    const r = rig();
    r.engine.flags.washdownUntil = page.clock.now() + 60_000;
    expect((await r.engine.executeStartCommand(1, 0, true)).kind).toBe('failed');
    expect(r.engine.flags.washdownUntil).toBeNull();
  });
});

describe('cadence and fall-back', () => {
  it('polls every 500 ms while the hub answers, pauses while hidden and polls at once when shown', async () => {
    page = valveTestPage();
    const r = rig();
    r.poller.start();
    await page.advance(2100);
    expect(page.hub.callsOf('hubValveState')).toHaveLength(5);
    expect(page.hub.callsOf('hubValveState')[1].args[0]).toEqual({ since: '1', waitSecs: 60 });
    page.setVisible(false);
    await page.advance(10_000);
    expect(page.hub.callsOf('hubValveState')).toHaveLength(5);
    page.setVisible(true);
    await page.settle();
    expect(page.hub.callsOf('hubValveState')).toHaveLength(6);
    r.poller.stop();
  });

  it('a failed hub read falls back to the live document in the same poll, then polls at the interval', async () => {
    page = valveTestPage();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const doc: LiveValveDoc = { at: page.clock.now() - 2000, watering: '1', flow: 4.2, cycleLitres: 3, rf: '1', battery: 70 };
    const r = rig({ targets: { durationSecs: 600, volumeL: 50 }, poll: { liveDoc: doc } });
    page.hub.stateAnswer = () => {
      throw new Error('the hub is not reachable on this network (/api/hub/linktap/state)');
    };
    r.poller.start();
    await page.settle();
    expect(r.poller.state).toMatchObject({ isWatering: true, speed: 4.2, volumeL: 3, volumeSource: 'estimated', connectionStatus: 'connected', lastUpdated: doc.at });
    await page.advance(4900);
    expect(page.hub.callsOf('hubValveState')).toHaveLength(1);
    await page.advance(200);
    expect(page.hub.callsOf('hubValveState')).toHaveLength(2);
  });

  it('signed out with no hub reading the poll fails with its sentence', async () => {
    page = valveTestPage({ signedIn: false });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const r = rig();
    page.hub.stateAnswer = () => ({ rev: '1', valves: [] });
    r.poller.start();
    await page.settle();
    expect(r.poller.state.connectionStatus).toBe('disconnected');
    expect(r.errors.at(-1)).toBe(
      'Failed to connect to gateway (Native Proxy): Polling failed: Ensure Local IP or Cloud Credentials are configured correctly and network is reachable.',
    );
  });
});

describe('outages shown as they happen', () => {
  const HUB_GONE = 'the hub is not reachable on this network (/api/hub/linktap/state)';
  const liveDoc = (at: number): LiveValveDoc => ({ at, watering: '0', rf: '1', signal: 60, battery: 70 });

  it.each([
    { name: 'hub gone, no cloud copy', doc: false, cloudUp: true, error: HUB_GONE },
    { name: 'hub gone, cloud feed down', doc: true, cloudUp: false, error: 'the cloud cannot be reached right now' },
  ])('$name: the next poll says disconnected and the link unknown, and a working hub brings both back', async ({ doc, cloudUp, error }) => {
    page = valveTestPage();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const r = rig({ poll: { liveDoc: doc ? liveDoc(page.clock.now()) : null } });
    let hubUp = true;
    const answer = page.hub.stateAnswer;
    page.hub.stateAnswer = (since) => {
      if (!hubUp) throw new Error(HUB_GONE);
      return answer(since);
    };
    r.poller.start();
    await page.advance(600);
    expect(r.poller.state).toMatchObject({ connectionStatus: 'connected', isRfLinked: true });
    const seen = r.poller.state.lastUpdated;

    hubUp = false;
    page.setCloudUp(cloudUp);
    await page.advance(600);
    expect(r.poller.state).toMatchObject({ connectionStatus: 'disconnected', isRfLinked: null, lastUpdated: seen });
    expect(r.errors.at(-1)).toBe(`Failed to connect to gateway (Native Proxy): ${error}`);

    hubUp = true;
    page.setCloudUp(true);
    await page.advance(5100);
    expect(r.poller.state).toMatchObject({ connectionStatus: 'connected', isRfLinked: true });
    expect(r.poller.state.lastUpdated).toBeGreaterThan(seen);
    r.poller.stop();
  });

  it('on the cloud alone, a feed that drops is shown at once, not at the next 31 s poll, and so is its return', async () => {
    page = valveTestPage();
    const r = rig({ poll: { localPolling: false, pollIntervalMs: 31_000, liveDoc: liveDoc(page.clock.now()) } });
    r.poller.start();
    await page.settle();
    expect(r.poller.state).toMatchObject({ connectionStatus: 'connected', isRfLinked: true });
    page.setCloudUp(false);
    await page.settle();
    expect(r.poller.state).toMatchObject({ connectionStatus: 'disconnected', isRfLinked: null });
    page.setCloudUp(true);
    await page.settle();
    expect(r.poller.state).toMatchObject({ connectionStatus: 'connected', isRfLinked: true });
    expect(page.hub.callsOf('hubValveState')).toEqual([]);
    r.poller.stop();
  });
});

describe('the hub’s answers as the card’s heartbeat', () => {
  // A hub that holds each long poll until the test lets it answer.
  function heldHub() {
    const pending: ((doc: unknown) => void)[] = [];
    let rev = 1;
    const doc = () => ({ rev: String(rev++), valves: [{ devId: VALVE, watering: '0', rf: '1', signal: '80', battery: '90' }] });
    page.hub.stateAnswer = () => new Promise((resolve) => pending.push(resolve));
    return {
      pending: () => pending.length,
      answer: () => pending.shift()?.(doc()),
    };
  }

  async function connectedRig() {
    page = valveTestPage();
    const r = rig();
    const hub = heldHub();
    r.poller.start();
    await page.settle();
    hub.answer();
    await page.advance(600);
    expect(r.poller.state).toMatchObject({ connectionStatus: 'connected', isRfLinked: true });
    return { r, hub };
  }

  it.each([
    { name: 'an idle hub answering at the end of each 60 s wait', answersEveryMs: 60_000 },
    { name: 'a hub answering after 74 s, late but within its limit', answersEveryMs: 74_000 },
  ])('$name stays connected for five minutes', async ({ answersEveryMs }) => {
    const { r, hub } = await connectedRig();
    for (let waited = 0; waited < 5 * 60_000; waited += answersEveryMs) {
      await page.advance(answersEveryMs, 1000);
      expect(r.poller.state).toMatchObject({ connectionStatus: 'connected', isRfLinked: true });
      expect(hub.pending()).toBe(1);
      hub.answer();
      await page.advance(600);
    }
    expect(r.errors.filter((e) => e !== null)).toEqual([]);
    r.poller.stop();
  });

  it('a hub gone silent is shown gone once its limit has passed, with the request still open, and its next answer brings it back', async () => {
    const { r, hub } = await connectedRig();
    const heardAt = r.poller.state.lastUpdated;
    await page.advance(HUB_SILENCE_LIMIT_MS - 1000, 1000);
    expect(r.poller.state).toMatchObject({ connectionStatus: 'connected', isRfLinked: true });
    await page.advance(2000, 1000);
    expect(r.poller.state).toMatchObject({ connectionStatus: 'disconnected', isRfLinked: null, lastUpdated: heardAt });
    expect(r.errors.at(-1)).toBe('Failed to connect to gateway (Native Proxy): the hub has stopped answering');
    expect(hub.pending()).toBe(1);

    hub.answer();
    await page.advance(600);
    expect(r.poller.state).toMatchObject({ connectionStatus: 'connected', isRfLinked: true });
    expect(r.poller.state.lastUpdated).toBeGreaterThan(heardAt);
    r.poller.stop();
  });
});
