import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { HubHttpError, type HeldAck, type HeldPoll, type HeldView } from '../../hub/index';
import { VALVE_RECORD, GATEWAY_ID, gatewayAnswer, GATEWAY_IP, VALVE, recordingLog, relayOffline, valveTestPage, type ValveTestPage } from '../testing/valveTestKit';
import { ValveCommandEngine, gatewayRefusal, openCommandBody, type ValveCommandInputs } from './valveCommands';

let page: ValveTestPage;
// The pure cases open no page: each page is closed once, after the test that opened it.
afterEach(() => {
  const opened = page as ValveTestPage | undefined;
  page = undefined as unknown as ValveTestPage;
  opened?.done();
});

const NO_HUB_LINE =
  'API Start command failed: No hub took that command, and the app no longer opens the valve directly. Check the hub is powered and on this network.';

function rig(overrides: Partial<ValveCommandInputs> = {}) {
  const log = recordingLog();
  const errors: (string | null)[] = [];
  const targets: [number, number][] = [];
  let refreshes = 0;
  let flooded = false;
  const inputs: ValveCommandInputs = {
    gatewayIp: GATEWAY_IP,
    gatewayId: GATEWAY_ID,
    valveKey: VALVE,
    pollIntervalMs: 5000,
    canControl: true,
    log: log.log,
    setError: (e) => void errors.push(e),
    setTargets: (d, v) => void targets.push([d, v]),
    resetRunCounters: () => {},
    requestRefresh: () => void refreshes++,
    isFlooded: () => flooded,
    ...overrides,
  };
  const engine = new ValveCommandEngine(inputs);
  return {
    engine,
    log,
    errors,
    targets,
    refreshes: () => refreshes,
    flood: () => {
      flooded = true;
      engine.onFlood();
    },
  };
}

const ack = (action: 'open' | 'close', id = 'hold_1'): HeldAck => ({ id, devId: VALVE, action, heldAt: page.clock.now(), until: page.clock.now() + 600_000 });
const view = (state: HeldView['state'], fields: Partial<HeldView> = {}): HeldView => ({
  id: 'hold_1',
  devId: VALVE,
  action: 'open',
  state,
  until: page.clock.now() + 600_000,
  heldAt: 1,
  ...fields,
});

/** The hub is registered, but the relay says no hub is connected; held commands are acknowledged. */
function hubOffline() {
  page.hub.probeAnswer = () => ({ reachable: false, error: 'offline', failure: relayOffline() });
  page.hub.commandAnswer = (c, viaRelay, hold) => {
    if (hold) return ack(c.action);
    throw relayOffline();
  };
}

describe('an open command never goes to the gateway', () => {
  it.each([
    { what: 'no hub on the vessel', devices: [VALVE_RECORD], setup: () => {} },
    {
      what: 'a hub that did not answer in time',
      setup: () => (page.hub.probeAnswer = () => ({ reachable: false, error: 'late', failure: new HubHttpError(504, '', 'relay') })),
    },
    { what: 'a hub without valve control', setup: () => (page.hub.probeAnswer = () => ({ reachable: true, status: { capabilities: ['sensors'] } })) },
    {
      what: 'a hub that refuses the command',
      setup: () =>
        (page.hub.commandAnswer = () => {
          throw new HubHttpError(500, 'valve busy', 'lan');
        }),
    },
  ])('$what: the gateway receives nothing, and the exact error line', async ({ devices, setup }) => {
    page = valveTestPage(devices ? { devices } : {});
    setup();
    const r = rig();
    expect(await r.engine.executeStartCommand(15, 50)).toEqual({ kind: 'failed', error: expect.any(String) });
    expect(page.gateway.posts).toEqual([]);
    expect(r.log.lines.at(-1)).toEqual(['danger', NO_HUB_LINE]);
    expect(r.errors.at(-1)).toBe(NO_HUB_LINE);
    expect(r.engine.state.isCommandLoading).toBe(false);
    expect(r.engine.flags.expectedWatering).toBeNull();
  });

  it('a raw open (auto-restart) is not held for an offline hub and fails with the no-hub sentence', async () => {
    page = valveTestPage();
    hubOffline();
    const r = rig();
    expect((await r.engine.executeStartCommandRaw(60, 100)).kind).toBe('failed');
    expect(page.hub.commands).toEqual([]);
    expect(r.log.lines).toContainEqual(['info', 'The hub did not answer — sending the command directly this time.']);
    expect(r.log.lines.at(-1)).toEqual(['danger', NO_HUB_LINE]);
    expect(page.gateway.posts).toEqual([]);
  });

  it('a user’s open is held for an offline hub, with the waiting display', async () => {
    page = valveTestPage();
    hubOffline();
    const r = rig();
    expect(await r.engine.executeStartCommand(30, 40)).toEqual({ kind: 'held', id: 'hold_1' });
    expect(page.hub.commands.map((c) => [c.command.action, c.viaRelay, c.hold])).toEqual([['open', true, true]]);
    expect(r.engine.state.valveHold).toEqual({ kind: 'waiting', id: 'hold_1', action: 'open', until: page.clock.now() + 600_000, cancelling: false });
    expect(r.log.messages()).toContain('Waiting for the hub to reconnect…');
    // While it waits, the waiting display takes over from the command state.
    expect(r.engine.state.isCommandLoading).toBe(false);
  });
});

describe('the open command', () => {
  it('through the hub: the body, the run record, the success line and the refresh', async () => {
    page = valveTestPage();
    const r = rig();
    expect(await r.engine.executeStartCommand(1500, 37.854)).toEqual({ kind: 'ran' });
    expect(r.log.lines.slice(0, 2)).toEqual([
      ['info', "Requested 1500 min exceeds the gateway's 1439-minute maximum — running for 1439 minutes."],
      ['info', 'Sending API command: START watering. Duration: 1439m, Limit: 37.854L'],
    ]);
    expect(page.hub.commands).toEqual([
      { command: { devId: VALVE, action: 'open', durationSecs: 86340, volumeCapL: 38, mode: 'normal' }, hold: true, viaRelay: false },
    ]);
    expect(r.log.lines.at(-1)).toEqual(['success', 'Open command sent through the hub, which owns this valve.']);
    expect(r.targets).toEqual([[86340, 37.854]]);
    expect(JSON.parse(page.storage.getItem(`lt_cycle_${VALVE}`)!)).toEqual({ startedAt: page.clock.now(), targetVolumeL: 37.854, durationMins: 1439 });
    expect(r.engine.state.isCommandLoading).toBe('start');
    await page.advance(2500);
    expect(r.refreshes()).toBe(1);
  });

  it.each([
    { what: 'wash-down with resume', args: [30, 0, true], want: { durationSecs: 1800, mode: 'washdown', resumeNormal: true } },
    { what: 'wash-down without resume', args: [30, 99999, false], want: { durationSecs: 1800, mode: 'washdown' } },
    { what: 'a 10 gal tank fill', args: [15, 10 / 0.264172, false], want: { durationSecs: 900, volumeCapL: 38, mode: 'normal' } },
    { what: 'resume asked on a normal run', args: [15, 20, true], want: { durationSecs: 900, volumeCapL: 20, mode: 'normal' } },
  ] as const)('$what', ({ args, want }) => {
    expect(openCommandBody(args[0], args[1], args[2])).toEqual(want);
  });

  it('a monitor-role member’s actions reach no hub and no gateway', async () => {
    page = valveTestPage();
    const r = rig({ canControl: false });
    await r.engine.executeStartCommand(10, 10);
    await r.engine.executeStopCommand('manual');
    expect(page.hub.calls).toEqual([]);
    expect(page.gateway.posts).toEqual([]);
    expect(r.log.lines).toEqual([
      ['warning', '🔒 Monitor-only access — controls are disabled for your account.'],
      ['warning', '🔒 Monitor-only access — controls are disabled for your account.'],
    ]);
  });
});

describe('the stop command', () => {
  it('with the relay answering 503 and a gateway set: command 7 at once, the relay hold tracked alongside', async () => {
    page = valveTestPage();
    page.hub.probeAnswer = () => ({ reachable: false, error: 'offline', failure: relayOffline() });
    let releaseRelay: (a: HeldAck) => void = () => {};
    page.hub.commandAnswer = () => new Promise<HeldAck>((resolve) => (releaseRelay = resolve));
    const r = rig();
    const done = r.engine.executeStopCommand('manual');
    await page.settle();
    // The relay has not answered yet, and the gateway already has the stop.
    expect(page.gateway.posts).toEqual([{ url: `http://${GATEWAY_IP}/api.shtml`, body: { cmd: 7, gw_id: GATEWAY_ID, dev_id: VALVE } }]);
    expect(page.hub.commands.map((c) => [c.command, c.viaRelay, c.hold])).toEqual([[{ devId: VALVE, action: 'close' }, true, true]]);
    releaseRelay(ack('close'));
    expect(await done).toEqual({ kind: 'stopped', via: 'gateway' });
    expect(r.log.lines).toEqual([
      ['warning', '⚠️ Manual valve turn off initiated.'],
      ['info', 'The hub did not answer — sending the command directly this time.'],
      ['success', 'Local API Stop command received by Gateway.'],
      ['info', 'Waiting for the hub to reconnect…'],
    ]);
    expect(r.engine.state.valveHold).toMatchObject({ kind: 'waiting', action: 'close' });
    // The stop that reached the gateway keeps its state until the valve confirms.
    expect(r.engine.state.isCommandLoading).toBe('stop');
    expect(r.engine.flags.expectedWatering).toBe(false);
  });

  it('with no hub at all the stop goes to the gateway with cmd 7', async () => {
    page = valveTestPage({ devices: [VALVE_RECORD] });
    const r = rig();
    expect(await r.engine.executeStopCommand('limit')).toEqual({ kind: 'stopped', via: 'gateway' });
    expect(page.gateway.posts.map((p) => p.body)).toEqual([{ cmd: 7, gw_id: GATEWAY_ID, dev_id: VALVE }]);
    expect(r.log.lines).toEqual([
      ['warning', '⚠️ Valve turned off due to limit reached.'],
      ['success', 'Local API Stop command received by Gateway.'],
    ]);
  });

  it.each([
    { reason: 'manual' as const, line: '⚠️ Manual valve turn off initiated.' },
    { reason: 'limit' as const, line: '⚠️ Valve turned off due to limit reached.' },
    { reason: 'flood' as const, line: '🌊 Valve turned off because the flood sensor detected water.' },
  ])('a $reason stop logs its own reason first', async ({ reason, line }) => {
    page = valveTestPage({ devices: [VALVE_RECORD] });
    const r = rig();
    expect(await r.engine.executeStopCommand(reason)).toEqual({ kind: 'stopped', via: 'gateway' });
    expect(r.log.lines[0]).toEqual(['warning', line]);
  });

  it('through a hub that answers, the gateway gets nothing', async () => {
    page = valveTestPage();
    const r = rig();
    expect(await r.engine.executeStopCommand('limit')).toEqual({ kind: 'stopped', via: 'hub' });
    expect(page.gateway.posts).toEqual([]);
    expect(page.hub.commands.map((c) => [c.command.action, c.hold])).toEqual([['close', false]]);
  });

  it.each([
    { what: 'a browser build', canDialLan: false, ip: GATEWAY_IP, error: "The cloud couldn't deliver that command, and a browser can't reach the gateway on your local network to send it directly. Try again in a moment, or use the desktop or mobile app." },
    { what: 'no gateway address', canDialLan: true, ip: '', error: 'No route to the valve: no hub is answering and no gateway address is set. Set the gateway address, or install a hub on the vessel.' },
  ])('with no hub and $what the stop fails with its sentence', async ({ canDialLan, ip, error }) => {
    page = valveTestPage({ devices: [VALVE_RECORD], canDialLan });
    const r = rig({ gatewayIp: ip });
    expect(await r.engine.executeStopCommand('manual')).toEqual({ kind: 'failed', error });
    expect(r.log.lines.at(-1)).toEqual(['danger', `API Stop command failed: ${error}`]);
    expect(r.engine.state.isCommandLoading).toBe(false);
    expect(page.gateway.posts).toEqual([]);
  });
});

describe('the gateway’s answer to a stop', () => {
  // The raw gateway path reports 200 for any answer, so the body decides.
  it.each([
    { body: '{"cmd":7,"gw_id":"GW-0001","ret":0}', refused: false },
    { body: '{"cmd":7,"ret":"0"}', refused: false },
    { body: '{"cmd":7,"result":"ok"}', refused: false },
    { body: 'OK', refused: false },
    { body: '{"cmd":7,"gw_id":"GW-0001","ret":3}', refused: true },
    { body: '<html><body>{"cmd":7,"ret":5}</body></html>', refused: true },
    { body: '{"ret":null}', refused: true },
  ])('$body → refused $refused', ({ body, refused }) => {
    expect(gatewayRefusal(body) !== null).toBe(refused);
  });

  it('a refusal is not logged as received nor left looking stopped', async () => {
    page = valveTestPage({ devices: [VALVE_RECORD] });
    page.gateway.answer = () => gatewayAnswer(200, '{"cmd":7,"gw_id":"GW-9999","ret":3}');
    const r = rig();
    const out = await r.engine.executeStopCommand('manual');
    expect(out.kind).toBe('failed');
    expect(r.log.messages()).not.toContain('Local API Stop command received by Gateway.');
    expect(r.log.lines.at(-1)![0]).toBe('danger');
    expect(r.log.lines.at(-1)![1]).toMatch(/^API Stop command failed: The gateway refused the stop command \(ret 3\)\./);
    expect(r.engine.flags.expectedWatering).toBeNull();
    expect(r.engine.state.isCommandLoading).toBe(false);
  });

  it('a non-2xx answer and a transport failure fail with their sentences', async () => {
    page = valveTestPage({ devices: [VALVE_RECORD] });
    page.gateway.answer = () => gatewayAnswer(500, 'oops');
    const r = rig();
    expect(await r.engine.executeStopCommand('manual')).toEqual({ kind: 'failed', error: 'Local HTTP Error 500' });
    page.gateway.answer = () => Promise.reject('Failed to connect: Connection refused');
    expect(await r.engine.executeStopCommand('manual')).toEqual({ kind: 'failed', error: 'Failed to connect: Connection refused' });
  });
});

describe('a held command', () => {
  it('goes held → sending → delivered with a refusal body, one poll loop per id after hide and show', async () => {
    page = valveTestPage();
    hubOffline();
    const answers: HeldPoll[] = [
      { kind: 'view', view: view('held') },
      { kind: 'view', view: view('sending') },
      { kind: 'view', view: view('delivered', { status: 403, body: '{"error":"Your role on this vessel does not allow that."}' }) },
    ];
    let inFlight = 0;
    let maxInFlight = 0;
    let release: (() => void) | null = null;
    page.hub.heldPolls = () => {
      inFlight++;
      maxInFlight = Math.max(maxInFlight, inFlight);
      return new Promise<HeldPoll>((resolve) => {
        release = () => {
          inFlight--;
          resolve(answers.shift() ?? { kind: 'error' });
        };
      });
    };
    const r = rig();
    await r.engine.executeStartCommand(30, 40);
    await page.settle();
    expect(page.hub.callsOf('pollHeldCommand').map((c) => c.args.slice(0, 3))).toEqual([[expect.any(String), 'hold_1', 25]]);

    // Hidden and shown again while the first poll is out: still one loop.
    page.setVisible(false);
    page.setVisible(true);
    await page.settle();
    expect(page.hub.callsOf('pollHeldCommand')).toHaveLength(1);

    release!();
    await page.advance(2000);
    release!();
    await page.advance(2000);
    expect(r.engine.state.valveHold).toMatchObject({ kind: 'waiting' });
    release!();
    await page.settle();

    expect(maxInFlight).toBe(1);
    expect(page.hub.callsOf('pollHeldCommand')).toHaveLength(3);
    expect(r.engine.state.valveHold).toBeNull();
    expect(r.log.lines.slice(-2)).toEqual([
      ['warning', 'The hub could not run that command (Your role on this vessel does not allow that.) — sending it directly instead.'],
      ['danger', NO_HUB_LINE],
    ]);
    await page.advance(10_000);
    expect(page.hub.callsOf('pollHeldCommand')).toHaveLength(3);
  });

  it.each([
    { state: 'expired', display: 'expired', line: ['danger', 'Not sent — the hub didn’t reconnect in time'] },
    { state: 'failed', display: 'failed', line: ['danger', 'Not sent — the connection to the hub dropped'] },
    { state: 'superseded', display: 'superseded', line: ['info', 'Replaced by a newer command'] },
  ] as const)('an end state "$state" is shown until dismissed', async ({ state, display, line }) => {
    page = valveTestPage();
    hubOffline();
    page.hub.heldPolls = () => ({ kind: 'view', view: view(state) });
    const r = rig();
    await r.engine.executeStartCommand(30, 40);
    await page.settle();
    expect(r.engine.state.valveHold).toEqual({ kind: display, action: 'open' });
    expect(r.log.lines.at(-1)).toEqual(line);
    r.engine.dismissValveHold();
    expect(r.engine.state.valveHold).toBeNull();
  });

  it('a poll that fails slows the loop to one poll per 5 s and never throws', async () => {
    page = valveTestPage();
    hubOffline();
    page.hub.heldPolls = () => Promise.reject(new Error('boom'));
    const r = rig();
    await r.engine.executeStartCommand(30, 40);
    await page.advance(14_900);
    expect(page.hub.callsOf('pollHeldCommand')).toHaveLength(3);
  });

  it('cancel: "already" polls once and ends by the delivered view', async () => {
    page = valveTestPage();
    hubOffline();
    // The loop's long poll stays out; the cancel's own poll finds the command delivered.
    page.hub.heldPolls = (_id, wait) =>
      wait === 0 ? { kind: 'view', view: view('delivered', { status: 200, body: '{"ok":true}' }) } : new Promise<HeldPoll>(() => {});
    page.hub.cancelAnswer = () => ({ kind: 'already', view: null });
    const r = rig();
    await r.engine.executeStartCommand(30, 40);
    await page.settle();
    await r.engine.cancelValveHold();
    expect(r.engine.state.valveHold).toBeNull();
    expect(r.log.lines.at(-1)).toEqual(['success', 'Open command sent through the hub, which owns this valve.']);
    expect(r.engine.state.isCommandLoading).toBe('start');
  });

  it('recovery tracks the newest pending command for this valve, once', async () => {
    page = valveTestPage();
    page.hub.heldList = () => [
      view('held', { id: 'old', heldAt: 10, action: 'close' }),
      view('sending', { id: 'new', heldAt: 20, action: 'close' }),
      view('held', { id: 'other', heldAt: 30, devId: 'ANOTHER' }),
      view('delivered', { id: 'done', heldAt: 40 }),
    ];
    const r = rig();
    await r.engine.recoverHeld();
    await r.engine.recoverHeld();
    expect(page.hub.callsOf('listHeldCommands')).toHaveLength(1);
    expect(r.engine.state.valveHold).toMatchObject({ kind: 'waiting', id: 'new', action: 'close' });
  });
});

describe('delayed starts', () => {
  it.each([
    { what: 'a stop', end: (r: ReturnType<typeof rig>) => r.engine.executeStopCommand('manual'), line: 'Delayed start cancelled — the valve was told to stop.' },
    { what: 'a flood', end: (r: ReturnType<typeof rig>) => r.flood(), line: 'Delayed start cancelled — a flood was detected.' },
  ])('are cancelled by $what and never open the valve', async ({ end, line }) => {
    page = valveTestPage();
    const r = rig();
    r.engine.scheduleDelayedStart(15_000, () => void r.engine.executeStartCommand(15, 40));
    await end(r);
    await page.advance(20_000, 1000);
    expect(page.hub.commands.filter((c) => c.command.action === 'open')).toEqual([]);
    expect(r.log.messages()).toContain(line);
  });

  it.each([
    { what: 'a limit stop', end: (r: ReturnType<typeof rig>) => r.engine.executeStopCommand('limit') },
    { what: 'a flood', end: (r: ReturnType<typeof rig>) => r.flood() },
  ])('an open the relay holds is cancelled by $what, so the hub’s return cannot open the valve', async ({ end }) => {
    page = valveTestPage();
    hubOffline();
    page.hub.heldPolls = () => new Promise<HeldPoll>(() => {});
    page.hub.cancelAnswer = () => ({ kind: 'cancelled', view: view('cancelled') });
    const r = rig();
    await r.engine.executeStartCommand(30, 40);
    await page.settle();
    await end(r);
    await page.settle();
    expect(page.hub.callsOf('cancelHeldCommand').map((c) => c.args[1])).toEqual(['hold_1']);
    expect(r.engine.state.valveHold).toEqual({ kind: 'cancelled', action: 'open' });
  });

  it('a start that fires while the vessel is flooded sends nothing', async () => {
    page = valveTestPage();
    const r = rig();
    r.flood();
    expect(await r.engine.executeStartCommandRaw(60, 100)).toEqual({ kind: 'refused', error: expect.any(String) });
    expect(await r.engine.executeStartCommand(60, 100)).toMatchObject({ kind: 'refused' });
    expect(page.hub.calls).toEqual([]);
  });
});
