import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createManualClock, type ManualClock } from '../base/clock';
import { MemoryStorage, setWebStorage } from '../base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../base/windowEvents';
import { heldWatchAlarmList, replaceWatchAlarmHolder, type ModeAlarmKind } from './postureSeam';
import { alarmNeeds } from './needs';
import { resetPostureSeam } from './testing/neutralNeeds';
import {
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
let watcher: ValveWatcher | null;

beforeEach(() => {
  clock = createManualClock();
  storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  resetPostureSeam();
  calls = [];
  watcher = null;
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
    ...over,
  };
}

function start(over: Partial<ValveWatchInputs> = {}, thresholdMs = 360 * MIN): ValveWatcher {
  watcher = createValveWatcher(inputs(over), { clock, thresholdMs: () => thresholdMs });
  return watcher;
}

function matrix(off: ModeAlarmKind[]) {
  alarmNeeds.providePart({ modeAlarmEnabled: (k) => !off.includes(k) });
}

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
