import { afterEach, describe, expect, it } from 'vitest';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { DEMO_OVERRIDES_KEY, clearDemoOverrides, demoReading, readDemoOverride, setDemoOverride } from './demoOverrides';
import { heldCountdownText } from '../valves/heldTracker';
import { pollWhileVisible } from './pollWhileVisible';
import { valvePushPrefs } from '../valves/pushPrefs';
import { valveTestPage, type ValveTestPage } from '../testing/valveTestKit';
import { devicesEnvironment } from '../devicesEnvironment';

let page: ValveTestPage;
afterEach(() => page.done());

describe('pollWhileVisible', () => {
  it('runs every interval while visible, stops while hidden, runs at once when shown, and stops for good', async () => {
    page = valveTestPage();
    let runs = 0;
    const stop = pollWhileVisible(() => void runs++, 15_000, devicesEnvironment().valves);
    expect(runs).toBe(0);
    page.clock.advance(30_000);
    expect(runs).toBe(2);
    page.setVisible(false);
    page.clock.advance(60_000);
    expect(runs).toBe(2);
    page.setVisible(true);
    expect(runs).toBe(3);
    page.clock.advance(15_000);
    expect(runs).toBe(4);
    stop();
    page.clock.advance(60_000);
    page.setVisible(false);
    page.setVisible(true);
    expect(runs).toBe(4);
  });

  it('a round that throws does not end the polling', () => {
    page = valveTestPage();
    let runs = 0;
    const stop = pollWhileVisible(() => {
      runs++;
      throw new Error('boom');
    }, 1000, devicesEnvironment().valves);
    page.clock.advance(3000);
    expect(runs).toBe(3);
    stop();
  });
});

describe('demo overrides', () => {
  it.each([
    { what: 'a quiet demo sensor', id: 'demo-flood', set: null, at: 0, want: { doc: { event: 'flood.alarm inactive', batt: '100' }, simulated: false, until: null } },
    { what: 'a stand-in while it lasts', id: 'demo-flood', set: { event: 'flood.alarm on' }, at: 24_999, want: { doc: { event: 'flood.alarm on' }, simulated: true, until: 25_000 } },
    { what: 'a stand-in that ran out', id: 'demo-shore', set: { v: '0' }, at: 25_000, want: { doc: { v: '121', vraw: '121' }, simulated: false, until: null } },
    { what: 'the demo gateway', id: 'demo-taplinker', set: null, at: 0, want: { doc: { watering: '0', flow: '0', rf: '1', battery: '100', signal: '90' }, simulated: false, until: null } },
    { what: 'a stand-in that is not a document', id: 'demo-fridge', set: 'warm', at: 0, want: { doc: { tC: '3', rh: '60', batt: '100' }, simulated: false, until: null } },
    { what: 'a device that is no demo device', id: 'mgt_sh_x', set: null, at: 0, want: { doc: null, simulated: false, until: null } },
  ])('$what reads its demo reading', ({ id, set, at, want }) => {
    page = valveTestPage();
    const t = page.clock.now();
    if (set !== null) setDemoOverride(id, set, 25_000, t);
    expect(demoReading(id, t + at)).toEqual({ ...want, until: want.until === null ? null : t + want.until });
  });

  it('last 25 s unless told otherwise, never with ms ≤ 0, and announce demo_sim', () => {
    page = valveTestPage();
    let announced = 0;
    const off = onWindowEvent(WINDOW_EVENTS.demoSim, () => void announced++);
    const t = page.clock.now();
    setDemoOverride('dev1', { watering: '1' });
    setDemoOverride('dev2', { leak: '1' }, 0);
    expect(readDemoOverride('dev1', t + 24_999)).toEqual({ watering: '1' });
    expect(readDemoOverride('dev1', t + 25_000)).toBeUndefined();
    expect(readDemoOverride('dev2', t + 10 ** 9)).toEqual({ leak: '1' });
    expect(JSON.parse(page.storage.getItem(DEMO_OVERRIDES_KEY)!)).toMatchObject({ dev1: { until: t + 25_000 }, dev2: { until: null } });
    clearDemoOverrides();
    expect(readDemoOverride('dev2', t)).toBeUndefined();
    expect(announced).toBe(3);
    off();
  });
});

describe('small texts and preferences', () => {
  it.each([
    [90_000, '1:30 left'],
    [1, '0:01 left'],
    [0, '0:00 left'],
    [-5, '0:00 left'],
  ])('%i ms before the hold ends reads %s', (ms, want) => {
    page = valveTestPage();
    expect(heldCountdownText(1_000_000 + ms, 1_000_000)).toBe(want);
  });

  it.each([
    { d: [{ channel: 'push', memberUid: 'u1', categories: ['battery', 'water'] }], want: { lowBattery: true, watering: true } },
    { d: [{ channel: 'push', address: 'u1', categories: ['water'] }], want: { lowBattery: false, watering: true } },
    { d: [{ channel: 'email', memberUid: 'u1', categories: ['battery'] }], want: { lowBattery: false, watering: false } },
    { d: [{ channel: 'push', memberUid: 'u2', categories: ['battery'] }], want: { lowBattery: false, watering: false } },
  ])('push preferences from $d', ({ d, want }) => {
    page = valveTestPage();
    expect(valvePushPrefs(d, 'u1')).toEqual(want);
  });
});
