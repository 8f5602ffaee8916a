import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { HubHttpError, type HeldAck, type HeldPoll, type HeldView } from '../../hub/index';
import { VALVE_RECORD, GATEWAY_ID, gatewayAnswer, GATEWAY_IP, VALVE, recordingLog, relayOffline, valveTestPage, type ValveTestPage } from '../testing/valveTestKit';
import { STOP_RETRY_MS, ValveCommandEngine, gatewayRefusal, openCommandBody, type HeldOutcome, type ValveCommandInputs } from './valveCommands';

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
      ['info', 'Sending API command: START watering. Duration: 1439m, Limit: 38 L'],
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
  ])('with no hub and $what the stop is held, after its sentence', async ({ canDialLan, ip, error }) => {
    page = valveTestPage({ devices: [VALVE_RECORD], canDialLan });
    const r = rig({ gatewayIp: ip });
    expect(await r.engine.executeStopCommand('manual')).toEqual({ kind: 'held', id: expect.any(String) });
    expect(r.log.lines.slice(-2)).toEqual([
      ['danger', `API Stop command failed: ${error}`],
      ['info', 'Waiting for the hub, the cloud or the gateway to answer…'],
    ]);
    expect(r.errors.at(-1)).toBe(`API Stop command failed: ${error}`);
    expect(r.engine.state.isCommandLoading).toBe(false);
    expect(r.engine.state.stopRetry).toEqual({ id: expect.any(String), nextTryAt: page.clock.now() + STOP_RETRY_MS });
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
    expect(out.kind).toBe('held');
    expect(r.log.messages()).not.toContain('Local API Stop command received by Gateway.');
    expect(r.log.lines.at(-2)![0]).toBe('danger');
    expect(r.log.lines.at(-2)![1]).toMatch(/^API Stop command failed: The gateway refused the stop command \(ret 3\)\./);
    expect(r.engine.flags.expectedWatering).toBeNull();
    expect(r.engine.state.isCommandLoading).toBe(false);
  });

  it('a non-2xx answer and a transport failure fail with their sentences', async () => {
    page = valveTestPage({ devices: [VALVE_RECORD] });
    page.gateway.answer = () => gatewayAnswer(500, 'oops');
    const r = rig();
    const first = await r.engine.executeStopCommand('manual');
    expect(r.errors.at(-1)).toBe('API Stop command failed: Local HTTP Error 500');
    page.gateway.answer = () => Promise.reject('Failed to connect: Connection refused');
    // A second stop joins the stop already held.
    expect(await r.engine.executeStopCommand('manual')).toEqual(first);
    expect(r.errors.at(-1)).toBe('API Stop command failed: Failed to connect: Connection refused');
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

/** The cloud and the hub both unreachable (no relay answer at all), and the gateway too. */
function everyRoadDown() {
  page.hub.probeAnswer = () => ({ reachable: false, error: 'fetch failed', failure: new TypeError('fetch failed') });
  page.hub.commandAnswer = () => {
    throw new TypeError('fetch failed');
  };
  page.gateway.answer = () => Promise.reject('Failed to connect: Connection refused');
}

describe('a stop no road delivered', () => {
  it.each([
    {
      road: 'the hub’s LAN door',
      reason: 'manual' as const,
      back: () => {
        page.hub.probeAnswer = () => ({ reachable: true, status: { capabilities: ['linktap'] } });
        page.hub.commandAnswer = () => null;
      },
      delivered: () => expect(page.hub.commands.at(-1)).toMatchObject({ command: { devId: VALVE, action: 'close' }, viaRelay: false }),
      line: 'Close command sent through the hub, which owns this valve.',
    },
    {
      road: 'the cloud relay, holding it for the hub until the hub takes it',
      reason: 'manual' as const,
      back: () => {
        page.hub.probeAnswer = () => ({ reachable: false, error: 'offline', failure: relayOffline() });
        page.hub.commandAnswer = (c, viaRelay, hold) => (viaRelay && hold ? ack('close', 'hold_9') : null);
        page.hub.heldPolls = () => ({ kind: 'view', view: view('delivered', { id: 'hold_9', action: 'close', status: 200, body: '{"ok":true}' }) });
      },
      delivered: () => expect(page.hub.commands.at(-1)).toEqual({ command: { devId: VALVE, action: 'close' }, hold: true, viaRelay: true }),
      line: 'Close command sent through the hub, which owns this valve.',
    },
    {
      road: 'the gateway',
      reason: 'manual' as const,
      back: () => (page.gateway.answer = () => gatewayAnswer(200, '{"cmd":7,"ret":0}')),
      delivered: () => expect(page.gateway.posts.at(-1)?.body).toEqual({ cmd: 7, gw_id: GATEWAY_ID, dev_id: VALVE }),
      line: 'Local API Stop command received by Gateway.',
    },
    {
      road: 'the gateway, for a flood’s stop',
      reason: 'flood' as const,
      back: () => (page.gateway.answer = () => gatewayAnswer(200, '{"cmd":7,"ret":0}')),
      delivered: () => expect(page.gateway.posts.at(-1)?.body).toEqual({ cmd: 7, gw_id: GATEWAY_ID, dev_id: VALVE }),
      line: 'Local API Stop command received by Gateway.',
    },
  ])('is held and tried on every road until $road delivers it', async ({ reason, back, delivered, line }) => {
    page = valveTestPage();
    everyRoadDown();
    const r = rig();
    const outcomes: HeldOutcome[] = [];
    r.engine.onHeldOutcome((o) => void outcomes.push(o));
    const out = await r.engine.executeStopCommand(reason);
    expect(out).toEqual({ kind: 'held', id: expect.any(String) });
    const id = (out as { id: string }).id;
    expect(r.log.lines.slice(1)).toEqual([
      ['info', 'The hub did not answer — sending the command directly this time.'],
      ['danger', 'API Stop command failed: Failed to connect: Connection refused'],
      ['info', 'Waiting for the hub, the cloud or the gateway to answer…'],
    ]);
    // Tried again on every road, quietly, every few seconds.
    const logged = r.log.lines.length;
    await page.advance(3 * STOP_RETRY_MS);
    expect(page.hub.callsOf('probeHub').length).toBe(4);
    expect(page.gateway.posts.length).toBe(4);
    expect(r.log.lines.length).toBe(logged);
    expect(r.engine.state.stopRetry).toMatchObject({ id });

    back();
    await page.advance(STOP_RETRY_MS);
    delivered();
    expect(r.log.lines.at(-1)).toEqual(['success', line]);
    expect(outcomes).toEqual([{ id, action: 'close', ok: true }]);
    expect(r.engine.state.stopRetry).toBeNull();
    expect(r.errors.at(-1)).toBeNull();
    expect(r.engine.flags.expectedWatering).toBe(false);
    expect(r.engine.state.isCommandLoading).toBe('stop');
    // Delivered once: the tries end.
    const probes = page.hub.callsOf('probeHub').length;
    const posts = page.gateway.posts.length;
    await page.advance(4 * STOP_RETRY_MS);
    expect([page.hub.callsOf('probeHub').length, page.gateway.posts.length]).toEqual([probes, posts]);
  });

  it('the app’s own open (a take-over) waits, and the limit seen again joins it quietly', async () => {
    page = valveTestPage();
    everyRoadDown();
    const r = rig();
    const held = await r.engine.executeStopCommand('manual');
    const logged = r.log.lines.length;
    expect((await r.engine.executeStartCommandRaw(60, 100)).kind).toBe('refused');
    expect(await r.engine.executeStopCommand('limit')).toEqual(held);
    expect(r.log.lines.length).toBe(logged);
    expect(page.hub.commands.filter((c) => c.command.action === 'open')).toEqual([]);
    expect(r.engine.state.stopRetry).toMatchObject({ id: (held as { id: string }).id });
  });

  it('ends when the member cancels it or starts a new run, and is tried no more', async () => {
    page = valveTestPage();
    everyRoadDown();
    const r = rig();
    await r.engine.executeStopCommand('manual');
    await r.engine.cancelValveHold();
    expect(r.log.lines.at(-1)).toEqual(['info', 'Cancelled — not sent']);
    expect(r.engine.state.stopRetry).toBeNull();
    await r.engine.executeStopCommand('manual');
    await r.engine.executeStartCommand(15, 40);
    expect(r.log.messages()).toContain('Replaced by a newer command');
    const posts = page.gateway.posts.length;
    await page.advance(4 * STOP_RETRY_MS);
    expect(page.gateway.posts.length).toBe(posts);
  });
});

describe('a stop while a start is on its way', () => {
  it('through the hub: the stop goes at once and wins; a late answer of the open sends the stop again', async () => {
    page = valveTestPage();
    let answerOpen: () => void = () => {};
    page.hub.commandAnswer = (c) => (c.action === 'open' ? new Promise<null>((resolve) => (answerOpen = () => resolve(null))) : null);
    const r = rig();
    const start = r.engine.executeStartCommand(30, 40);
    await page.settle();
    expect(r.engine.state.isCommandLoading).toBe('start');
    expect(await r.engine.executeStopCommand('manual')).toEqual({ kind: 'stopped', via: 'hub' });
    expect(r.engine.state.isCommandLoading).toBe('stop');
    answerOpen();
    expect(await start).toEqual({ kind: 'superseded' });
    await page.settle();
    expect(page.hub.commands.map((c) => c.command.action)).toEqual(['open', 'close', 'close']);
    expect(r.log.messages()).toContain('The start was answered after the stop — sending the stop again so the valve stays closed.');
    expect(r.engine.flags.expectedWatering).toBe(false);
    expect(r.engine.state.isCommandLoading).toBe('stop');
  });

  it('an open the relay holds, acknowledged after the stop, is cancelled and never tracked', async () => {
    page = valveTestPage();
    page.hub.probeAnswer = () => ({ reachable: false, error: 'offline', failure: relayOffline() });
    let holdOpen: () => void = () => {};
    page.hub.commandAnswer = (c) =>
      c.action === 'open' ? new Promise<HeldAck>((resolve) => (holdOpen = () => resolve(ack('open', 'hold_open')))) : ack('close', 'hold_close');
    page.hub.heldPolls = () => new Promise<HeldPoll>(() => {});
    page.hub.cancelAnswer = () => ({ kind: 'cancelled', view: view('cancelled', { id: 'hold_open' }) });
    const r = rig();
    const start = r.engine.executeStartCommand(30, 40);
    await page.settle();
    expect(await r.engine.executeStopCommand('manual')).toEqual({ kind: 'stopped', via: 'gateway' });
    holdOpen();
    expect(await start).toEqual({ kind: 'superseded' });
    await page.settle();
    expect(page.hub.callsOf('cancelHeldCommand').map((c) => c.args[1])).toEqual(['hold_open']);
    expect(r.engine.state.valveHold).toMatchObject({ kind: 'waiting', id: 'hold_close', action: 'close' });
    expect(r.engine.flags.expectedWatering).toBe(false);
  });
});

describe('a direct stop goes to this valve’s own gateway', () => {
  const AFT = { id: 'mgt_lt_aft', name: 'Aft tank', type: 'linktap_valve' as const, role: 'Valve', linktapDeviceId: 'LT-AFT-02', linktapGatewayId: 'GW-0200', linktapGatewayIp: '192.168.8.200' };
  it('a second gateway’s valve: its own address and id, not the vessel’s first gateway', async () => {
    page = valveTestPage({ devices: [VALVE_RECORD, AFT] });
    const r = rig({ valveKey: 'LT-AFT-02' });
    expect(await r.engine.executeStopCommand('manual')).toEqual({ kind: 'stopped', via: 'gateway' });
    expect(page.gateway.posts).toEqual([{ url: 'http://192.168.8.200/api.shtml', body: { cmd: 7, gw_id: 'GW-0200', dev_id: 'LT-AFT-02' } }]);
  });
});
