// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { north, watchPortsKit, type WatchPortsKit } from '../testing/watchPortsKit';
import { AnchorWatchScreen } from './AnchorWatchScreen';
import { button as findButton, cleanup, mountRoot, remount, text } from '../../core/base/testing/dom';

// The renderer does not run in jsdom; the map's inputs are what these tests look at.
const mapProps: Record<string, unknown>[] = [];
vi.mock('../map/MiniMap', () => ({
  MiniMap: (props: Record<string, unknown>) => {
    mapProps.push(props);
    return null;
  },
}));

let host: HTMLElement;
let root: Root;
let kit: WatchPortsKit;
let exits = 0;
const ANCHOR = { lat: 43.65, lon: -79.4 };

beforeEach(() => {
  vi.useFakeTimers();
  mapProps.length = 0;
  exits = 0;
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function mount(k: WatchPortsKit) {
  kit = k;
  act(() => root.render(<AnchorWatchScreen ports={k.ports} onExit={() => exits++} />));
}
const button = (label: string) => findButton(label, { match: 'includes' });
const click = (label: string) =>
  act(() => {
    const b = button(label);
    if (!b) throw new Error(`no button ${label}`);
    b.click();
  });
/** Time passes on the ports' clock and the screen's timers alike. */
const pass = (ms: number) =>
  act(() => {
    kit.state.now += ms;
    vi.advanceTimersByTime(ms);
  });
function slide(label: string, value: number) {
  const input = host.querySelector(`input[aria-label="${label}"]`) as HTMLInputElement;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(input, String(value));
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const armedKit = (over: Parameters<typeof watchPortsKit>[0] = {}) =>
  watchPortsKit({ anchor: { ...ANCHOR, radiusM: 30, armedTs: 1_700_000_000_000 - 60_000, src: 'phone' }, ...over });

describe('the Anchor Watch screen', () => {
  it('disarms only on a second tap within 4 s; after 4 s the first tap is forgotten', () => {
    mount(armedKit());
    click('Disarm');
    expect(text()).toContain('Tap again to disarm');
    pass(4000);
    expect(button('Tap again to disarm')).toBeUndefined();
    click('Disarm');
    pass(3900);
    click('Tap again to disarm');
    expect(kit.disarms).toBe(1);
  });

  it.each([
    { ring: 14, usable: false },
    { ring: 15, usable: true },
  ])('with the alarm ring at $ring m the warning ring is usable: $usable', ({ ring, usable }) => {
    mount(watchPortsKit());
    slide('Alarm ring radius (meters)', ring);
    const box = [...host.querySelectorAll('input[type="checkbox"]')][0] as HTMLInputElement;
    expect(box.disabled).toBe(!usable);
  });

  it('three slider moves within 300 ms write once, over the watch as stored at the write', () => {
    mount(armedKit());
    click('⟲ Adjust rings');
    slide('Alarm ring radius (meters)', 40);
    pass(100);
    slide('Alarm ring radius (meters)', 45);
    pass(100);
    slide('Alarm ring radius (meters)', 50);
    // Meanwhile the watch was re-dropped elsewhere (another screen, another device).
    kit.state.anchor = { ...north(ANCHOR, 20), radiusM: 30, armedTs: kit.state.now, src: 'nmea' };
    pass(299);
    expect(kit.anchorWrites).toEqual([]);
    pass(1);
    expect(kit.anchorWrites).toEqual([{ ...north(ANCHOR, 20), radiusM: 50, armedTs: kit.state.anchor!.armedTs, src: 'nmea' }]);
  });

  it('a change made as the one before it is written stays as made', () => {
    mount(armedKit({ anchor: { ...ANCHOR, radiusM: 30, warnRadiusM: 20, armedTs: 1, src: 'phone' } }));
    click('⟲ Adjust rings');
    slide('Alarm ring radius (meters)', 40);
    const box = () => [...host.querySelectorAll('input[type="checkbox"]')][0] as HTMLInputElement;
    // The slider's write lands and the warning ring is switched off in one go.
    act(() => {
      kit.state.now += 300;
      vi.advanceTimersByTime(300);
      box().click();
    });
    expect(box().checked).toBe(false);
    pass(300);
    expect(box().checked).toBe(false);
    expect(kit.anchorWrites).toEqual([
      { ...ANCHOR, radiusM: 40, warnRadiusM: 20, armedTs: 1, src: 'phone' },
      { ...ANCHOR, radiusM: 40, armedTs: 1, src: 'phone' },
    ]);
  });

  it('a ring change still waiting when the screen closes is written on the way out', () => {
    mount(armedKit({ anchor: { ...ANCHOR, radiusM: 30, warnRadiusM: 20, armedTs: 1, src: 'phone' } }));
    click('⟲ Adjust rings');
    const box = [...host.querySelectorAll('input[type="checkbox"]')][0] as HTMLInputElement;
    act(() => box.click());
    root = remount();
    expect(kit.anchorWrites).toEqual([{ ...ANCHOR, radiusM: 30, armedTs: 1, src: 'phone' }]);
  });

  // A fix past the ring is not yet an alarm (the watch waits until the vessel is outside by
  // more than the receiver wanders): Silence comes only with the alarm, since a silence
  // pressed before it would mute the real one when it came.
  it.each([
    { at: 10, alarmUp: false, muted: false, chip: 'Holding', silence: false },
    { at: 25, alarmUp: false, muted: false, chip: 'Warning', silence: false },
    { at: 31, alarmUp: false, muted: false, chip: 'Outside the ring — checking', silence: false },
    { at: 44, alarmUp: true, muted: false, chip: 'Dragging', silence: true },
    { at: 44, alarmUp: true, muted: true, chip: 'Dragging · silenced', silence: false },
    // The alarm stands until the watch sees the vessel back inside, whatever one fix says.
    { at: 28, alarmUp: true, muted: false, chip: 'Dragging', silence: true },
  ])('$at m from the anchor (rings 30 and 20 m), alarm up $alarmUp, muted $muted: “$chip”', ({ at, alarmUp, muted, chip, silence }) => {
    mount(armedKit({ alarmUp, muted, anchor: { ...ANCHOR, radiusM: 30, warnRadiusM: 20, armedTs: 1 }, position: { ...north(ANCHOR, at), ts: 1 } }));
    expect(host.querySelector('.watch-chip')?.textContent).toBe(chip);
    expect(button('🔕 Silence alarm') !== undefined).toBe(silence);
    expect(text()).toContain(`From anchor${at} m${Math.round(at * 3.28084)} ft · alarm at 30 m`);
  });

  it('a manual pin cannot arm: it waits for a live fix and offers no arm button', () => {
    mount(watchPortsKit({ live: false, position: { ...ANCHOR, ts: 1, src: 'manual' } }));
    expect(text()).toContain('Waiting for a live GPS fix');
    expect(text()).toContain("The watch arms from a reporting GPS source. A manual pin can't move, so it can't be watched.");
    expect(button('Drop anchor')).toBeUndefined();
  });

  it.each([
    { name: 'still trying', failure: null, shows: 'Waiting for a live GPS fix', hides: 'Timed out' },
    { name: 'given up', failure: 'Timed out waiting for a location fix.', shows: 'Timed out waiting for a location fix.', hides: 'Waiting for a live GPS fix' },
    { name: 'refused', failure: 'User denied Geolocation', shows: 'User denied Geolocation', hides: 'Waiting for a live GPS fix' },
  ])('with no live fix and this device’s location $name, the panel says so', ({ failure, shows, hides }) => {
    mount(watchPortsKit({ live: false, position: null, holders: new Set(['anchor']), locationFailure: failure }));
    expect(text()).toContain(shows);
    expect(text()).not.toContain(hides);
    expect(host.querySelector('[data-phone-note="anchor"]')).not.toBeNull();
    expect(button('Drop anchor')).toBeUndefined();
  });

  it('arms at the stored position with the drafted rings, previewed in green before', () => {
    mount(watchPortsKit());
    expect((mapProps.at(-1)?.rings as { color: string; radiusM: number }[]).map((r) => [r.color, r.radiusM])).toEqual([['#22c55e', 30]]);
    expect(text()).toContain('Arms from This device (±4 m) · watches on this device while the app is open');
    slide('Alarm ring radius (meters)', 60);
    act(() => (host.querySelector('input[type="checkbox"]') as HTMLInputElement).click());
    click('⚓ Drop anchor & arm');
    expect(kit.anchorWrites).toEqual([{ ...ANCHOR, radiusM: 60, warnRadiusM: 20, armedTs: kit.state.now, src: 'phone' }]);
    expect((mapProps.at(-1)?.rings as { color: string }[]).map((r) => r.color)).toEqual(['#ef4444', '#f59e0b']);
  });

  it.each([
    { armed: false, kept: false },
    { armed: true, kept: true },
  ])('leaving the screen armed $armed keeps this device as the GPS: $kept', ({ armed, kept }) => {
    mount((armed ? armedKit : watchPortsKit)({ holders: new Set(['anchor', 'zone']) }));
    click('✕');
    expect(exits).toBe(1);
    root = remount();
    expect(kit.state.holders.has('anchor')).toBe(kept);
    expect(kit.state.holders.has('zone')).toBe(true);
  });

  it('as the vessel’s GPS, says when this phone cannot reach the cloud alarm, and tries again', async () => {
    mount(watchPortsKit({ holders: new Set(['anchor']), reportingOk: false }));
    await act(async () => {});
    expect(text()).toContain("This phone can't reach the cloud alarm right now");
    kit.state.reportingOk = true;
    await act(async () => button('Try again')!.click());
    expect(text()).not.toContain("can't reach the cloud alarm");
    expect(host.querySelector('[data-phone-note="anchor"]')).not.toBeNull();
  });

  it('without a position source offers this device as the GPS', () => {
    mount(watchPortsKit({ hasSource: false, position: null }));
    expect(host.querySelector('[data-prompt="anchor"]')?.textContent).toBe('No GPS source: prompt for the anchor watch');
  });
});
