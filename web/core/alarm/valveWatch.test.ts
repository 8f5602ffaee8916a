import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ShellEvent } from '../../shell/index';
import { createManualClock, type ManualClock } from '../base/clock';
import { MemoryStorage, setWebStorage } from '../base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../base/windowEvents';
import { heldWatchAlarmList, replaceWatchAlarmHolder, type ModeAlarmKind } from './postureSeam';
import { alarmNeeds } from './needs';
import { resetPostureSeam } from './testing/neutralNeeds';
import {
  FLOOD_ALERT_MESSAGE,
  LINK_LOST_MESSAGE,
  createValveWatcher,
  stepLink,
  type ValveWatchInputs,
  type ValveWatcher,
} from './valveWatch';

const MIN = 60_000;
let clock: ManualClock;
let storage: MemoryStorage;
let calls: unknown[][];
let handler: ((e: ShellEvent<unknown>) => void) | null;
let ended: number;
let watcher: ValveWatcher | null;
let warnings: string[];

beforeEach(() => {
  clock = createManualClock();
  storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  storage.setItem('sh_webhook_secret', 'k-right');
  storage.setItem('sh_webhook_secret_vid', 'v_boat');
  resetPostureSeam();
  calls = [];
  handler = null;
  ended = 0;
  watcher = null;
  warnings = [];
});
afterEach(() => {
  watcher?.stop();
  setWebStorage(null);
  resetPostureSeam();
});

function inputs(over: Partial<ValveWatchInputs> = {}): ValveWatchInputs {
  return {
    isWatering: undefined,
    battery: undefined,
    isRfLinked: undefined,
    rfDownSince: undefined,
    notify: { lowBattery: true, watering: true },
    triggerAlert: (...a) => calls.push(['alert', ...a]),
    playSynthesizedAlarm: (...a) => calls.push(['play', ...a]),
    executeStopCommand: (reason) => calls.push(['stop', reason]),
    ...over,
  };
}

function start(over: Partial<ValveWatchInputs> = {}, thresholdMs = 360 * MIN): ValveWatcher {
  watcher = createValveWatcher(inputs(over), {
    clock,
    thresholdMs: () => thresholdMs,
    warn: (what) => warnings.push(what),
    listen: async (event, h) => {
      expect(event).toBe('flood-alarm');
      handler = h as (e: ShellEvent<unknown>) => void;
      return () => ended++;
    },
  });
  return watcher;
}

const flood = async (payload: unknown) => {
  await Promise.resolve();
  handler!({ event: 'flood-alarm', id: 1, payload });
};

function matrix(off: ModeAlarmKind[]) {
  alarmNeeds.providePart({ modeAlarmEnabled: (k) => !off.includes(k) });
}

describe('flood events', () => {
  it('a genuine flood sounds the siren as a flood, raises the latched critical alert and stops the valve', async () => {
    start();
    await flood({ k: 'k-right', vid: 'v_boat' });
    expect(calls).toEqual([
      ['play', 'siren', 'flood'],
      ['alert', 'CRITICAL', FLOOD_ALERT_MESSAGE, false, { category: 'flood', latch: true }],
      ['stop', 'flood'],
    ]);
  });

  it.each([
    { what: 'a wrong secret', payload: { k: 'k-wrong', vid: 'v_boat' } },
    { what: 'no secret', payload: { k: '', vid: 'v_boat' } },
    { what: "another vessel's id", payload: { k: 'k-right', vid: 'v_other' } },
  ])('$what raises nothing and stops nothing', async ({ payload }) => {
    start();
    await flood(payload);
    expect(calls).toEqual([]);
  });

  it('a simulated flood is raised once when it begins, and again only after it ended', () => {
    const w = start();
    const floodCalls = () => calls.filter((c) => c[0] === 'stop').length;
    const states = [false, true, true, false, true];
    const after = states.map((simulatedFlood) => {
      w.update(inputs({ simulatedFlood }));
      return floodCalls();
    });
    expect(after).toEqual([0, 1, 1, 1, 2]);
    expect(calls.slice(0, 3)).toEqual([
      ['play', 'siren', 'flood'],
      ['alert', 'CRITICAL', FLOOD_ALERT_MESSAGE, false, { category: 'flood', latch: true }],
      ['stop', 'flood'],
    ]);
  });

  it('with flood alarms off in the posture the valve still stops, silently', async () => {
    matrix(['flood']);
    start();
    await flood({ k: 'k-right', vid: '' });
    expect(calls).toEqual([['stop', 'flood']]);
  });

  it('an alert that throws does not keep the valve open', async () => {
    start({
      triggerAlert: () => {
        throw new Error('boom');
      },
    });
    await flood({ k: 'k-right', vid: 'v_boat' });
    expect(calls).toEqual([
      ['play', 'siren', 'flood'],
      ['stop', 'flood'],
    ]);
    expect(warnings).toEqual(['Flood alert failed:']);
  });

  it('a listener that cannot be set up is logged; stopping ends the subscription', async () => {
    watcher = createValveWatcher(inputs(), {
      clock,
      warn: (what) => warnings.push(what),
      listen: () => Promise.reject(new Error('no shell')),
    });
    await Promise.resolve();
    await Promise.resolve();
    expect(warnings).toEqual(['Failed to setup flood listener:']);
    const w = start();
    await Promise.resolve();
    w.stop();
    expect(ended).toBe(1);
  });
});

describe('radio link', () => {
  it('raises "offline" once the link has been down for the threshold, from the earlier down time', () => {
    const raised: unknown[] = [];
    replaceWatchAlarmHolder({ setWatchAlarm: (...a) => void raised.push(a) });
    const t0 = clock.now();
    const w = start({ isRfLinked: true }, 360 * MIN);
    clock.advance(60 * MIN);
    w.update(inputs({ isRfLinked: false, rfDownSince: t0 + 30 * MIN }));
    clock.advance(299 * MIN);
    expect(raised).toEqual([]);
    // Reported down at +30 min: the threshold is reached at +390 min, a 15 s check later.
    clock.advance(31 * MIN);
    expect(raised[0]).toEqual(['offline', LINK_LOST_MESSAGE, t0 + 30 * MIN, undefined]);
    w.update(inputs({ isRfLinked: true }));
    expect(raised.at(-1)).toEqual(['offline', null, clock.now(), undefined]);
  });

  it('a card that goes away leaves the alarm standing; the next card of that valve clears it on a link', () => {
    const t0 = clock.now();
    const first = start({ valveKey: 'LT-1', isRfLinked: false }, 10 * MIN);
    clock.advance(10 * MIN + 15_000);
    first.stop();
    clock.advance(60 * MIN);
    expect(heldWatchAlarmList()).toEqual([{ kind: 'offline', message: LINK_LOST_MESSAGE, since: t0 }]);

    // Another valve's card seeing its own link does not clear it.
    const other = start({ valveKey: 'LT-2', isRfLinked: true }, 10 * MIN);
    clock.advance(15_000);
    other.stop();
    expect(heldWatchAlarmList()).toHaveLength(1);

    const second = start({ valveKey: 'LT-1', isRfLinked: undefined }, 10 * MIN);
    clock.advance(15_000);
    expect(heldWatchAlarmList()).toHaveLength(1);
    second.update(inputs({ valveKey: 'LT-1', isRfLinked: true }));
    expect(heldWatchAlarmList()).toEqual([]);
  });

  it('the default watch alarms hold the alarm with its start, and clear it on a link', () => {
    let changes = 0;
    const off = onWindowEvent(WINDOW_EVENTS.watchAlarmChanged, () => changes++);
    const t0 = clock.now();
    const w = start({ isRfLinked: false }, 10 * MIN);
    clock.advance(10 * MIN + 15_000);
    expect(heldWatchAlarmList()).toEqual([{ kind: 'offline', message: LINK_LOST_MESSAGE, since: t0 }]);
    clock.advance(60 * MIN);
    expect(changes).toBe(1);
    w.update(inputs({ isRfLinked: true }));
    expect(heldWatchAlarmList()).toEqual([]);
    expect(changes).toBe(2);
    off();
  });

  it.each([
    { what: 'unknown link', linked: undefined, reported: 0, seen: null, now: 100, want: 'none' },
    { what: 'first seen down', linked: false, reported: 0, seen: null, now: 100, want: 'none' },
    { what: 'reported time is older', linked: false, reported: 10, seen: 90, now: 100, want: 'raise' },
    { what: 'a bad reported time is ignored', linked: false, reported: -5, seen: 95, now: 100, want: 'none' },
    { what: 'exactly at the threshold', linked: false, reported: 0, seen: 50, now: 100, want: 'raise' },
  ])('$what → $want', ({ linked, reported, seen, now, want }) => {
    const r = stepLink({ downSeenAt: seen, raised: false }, linked, reported, now, 50);
    expect(r.action.kind).toBe(want);
  });
});

describe('gateway battery and watering', () => {
  it('warns once per dip to 20 % or below, and only when the posture allows battery alarms', () => {
    const w = start({ battery: 50 });
    w.update(inputs({ battery: 20 }));
    w.update(inputs({ battery: 15 }));
    expect(calls).toEqual([['alert', 'Low Battery', 'Gateway battery is low (20%).', true, { category: 'battery' }]]);
    w.update(inputs({ battery: 21 }));
    matrix(['battery']);
    w.update(inputs({ battery: 12 }));
    expect(calls).toHaveLength(1);
    resetPostureSeam();
    w.update(inputs({ battery: 0 }));
    w.update(inputs({ battery: 11, notify: { lowBattery: false, watering: true } }));
    expect(calls).toHaveLength(1);
  });

  it('records the first watering state, then tells each change', () => {
    const w = start({ isWatering: true });
    expect(calls).toEqual([]);
    w.update(inputs({ isWatering: false }));
    w.update(inputs({ isWatering: true }));
    alarmNeeds.providePart({ currentPosture: () => 'away' });
    w.update(inputs({ isWatering: false }));
    w.update(inputs({ isWatering: true }));
    expect(calls).toEqual([
      ['alert', 'Water Valve Closed', 'Water flow has stopped.', true, { category: 'water' }],
      ['alert', 'Water Valve Opened', 'Water flow has started.', true, { category: 'water' }],
      ['alert', 'Water Valve Closed', 'Water flow has stopped.', true, { category: 'water' }],
      ['alert', 'Water Valve Opened', 'Water flow has started — and the vessel is in Away mode.', false, { category: 'water' }],
    ]);
  });

  it('with watering notices off changes are only recorded', () => {
    const w = start({ isWatering: false, notify: { lowBattery: true, watering: false } });
    w.update(inputs({ isWatering: true, notify: { lowBattery: true, watering: false } }));
    w.update(inputs({ isWatering: true }));
    expect(calls).toEqual([]);
  });
});
