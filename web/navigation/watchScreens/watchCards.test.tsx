// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { north, watchPortsKit, type WatchPortsKit } from '../testing/watchPortsKit';
import { awayButtonPreview, AwayScreen, type AwayPreviewInput } from './AwayScreen';
import { holdScreenWakeLock } from './useScreenWakeLock';
import { AnchorAlarmCard, AwayModeCard, cardRings } from './watchCards';
import { button as findButton, cleanup, mountRoot, remount, text } from '../../core/base/testing/dom';

vi.mock('../map/MiniMap', () => ({ MiniMap: () => null }));

let host: HTMLElement;
let root: Root;
const HERE = { lat: 43.65, lon: -79.4 };
beforeEach(() => {
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
});
const button = (label: string) => findButton(label, { match: 'includes' });

describe('what the Away button will do', () => {
  const base: AwayPreviewInput = {
    posture: 'aboard',
    aboardSummary: 'Aboard arms nothing.',
    awaySummary: 'Away arms moved and drag.',
    zoneRadius: null,
    anchorRing: null,
    aboardArmsMoved: false,
    awayArmsMoved: true,
    awayArmsDrag: true,
    canArmZoneHere: true,
    nextZoneRadius: '50 m',
  };
  it.each([
    { name: 'away, zone armed', over: { posture: 'away', zoneRadius: '50 m' }, want: ['Sets the vessel to Aboard. Aboard arms nothing.', 'Turns the vessel moved alarm off (50 m).'] },
    { name: 'away, zone off', over: { posture: 'away' }, want: ['Sets the vessel to Aboard. Aboard arms nothing.'] },
    { name: 'away, aboard also arms moved', over: { posture: 'away', zoneRadius: '50 m', aboardArmsMoved: true }, want: ['Sets the vessel to Aboard. Aboard arms nothing.'] },
    {
      name: 'aboard, zone armed',
      over: { zoneRadius: '50 m' },
      want: ['Sets the vessel to Away. Away arms moved and drag.', 'Leaves the vessel moved alarm exactly as it is — already armed (50 m).'],
    },
    {
      name: 'aboard, zone can arm here',
      over: {},
      want: [
        'Sets the vessel to Away. Away arms moved and drag.',
        'Watches for the vessel moving — a 50 m circle around where it is now (the green ring). Leave that circle and this device alarms, which is what catches a boat being taken off a dock.',
      ],
    },
    {
      name: 'aboard, zone cannot arm here',
      over: { canArmZoneHere: false },
      want: ['Sets the vessel to Away. Away arms moved and drag.', 'Will NOT watch for the vessel moving: that needs a position and a GPS source.'],
    },
    {
      name: 'at anchor, away arms neither, anchor watch armed',
      over: { posture: 'anchor', awayArmsMoved: false, awayArmsDrag: false, anchorRing: '30 m' },
      want: ['Sets the vessel to Away. Away arms moved and drag.', 'Turns the anchor drag alarm off (30 m).'],
    },
  ] as { name: string; over: Partial<AwayPreviewInput>; want: string[] }[])('$name', ({ over, want }) => expect(awayButtonPreview({ ...base, ...over })).toEqual(want));
});

describe('the Away screen', () => {
  function mount(kit: WatchPortsKit) {
    act(() => root.render(<AwayScreen ports={kit.ports} onExit={() => {}} />));
  }

  it.each([
    { zone: false, kept: false },
    { zone: true, kept: true },
  ])('leaving it with the zone armed $zone keeps the holder "zone": $kept', ({ zone, kept }) => {
    const kit = watchPortsKit({ holders: new Set(['zone', 'anchor']), zone: zone ? { ...HERE, radiusM: 50, armedTs: 1 } : null });
    mount(kit);
    root = remount();
    expect(kit.state.holders.has('zone')).toBe(kept);
    expect(kit.state.holders.has('anchor')).toBe(true);
  });

  it('says the vessel moved beyond the zone, and the button sets it aboard', async () => {
    const kit = watchPortsKit({ posture: 'away', zone: { ...HERE, radiusM: 50, armedTs: 1 }, position: { ...north(HERE, 80), ts: 1 } });
    mount(kit);
    expect(text()).toContain('Vessel movedMoved');
    expect(text()).toContain('🛡️ The vessel has moved from where it was left.');
    await act(async () => button('🚤 Aboard')!.click());
    expect(kit.applied).toEqual(['aboard']);
    expect(text()).toContain('Now aboard.');
  });

  it('without a position source offers this device as the GPS for Away Mode', () => {
    mount(watchPortsKit({ hasSource: false, position: null }));
    expect(host.querySelector('[data-prompt="zone"]')?.textContent).toBe('No GPS source: prompt for Away Mode');
  });
});

describe('the anchor alarm card', () => {
  function mount(kit: WatchPortsKit) {
    act(() => root.render(<AnchorAlarmCard ports={kit.ports} />));
  }

  it('with only a manual pin it waits for a live fix and offers no arm button', () => {
    mount(watchPortsKit({ live: false, position: { ...HERE, ts: 1, src: 'manual' } }));
    expect(text()).toContain("Waiting for a live GPS fix. The alarm arms from a reporting GPS source — a manual pin can't move, so it can't be watched.");
    expect(button('Arm anchor alarm')).toBeUndefined();
  });

  it.each([
    { name: 'still trying', failure: null, shows: 'Waiting for a live GPS fix.', hides: 'Timed out' },
    { name: 'given up', failure: 'Timed out waiting for a location fix.', shows: 'Timed out waiting for a location fix.', hides: 'Waiting for a live GPS fix' },
    { name: 'refused', failure: 'User denied Geolocation', shows: 'User denied Geolocation', hides: 'Waiting for a live GPS fix' },
  ])('with no live fix and this device’s location $name, the card says so', ({ failure, shows, hides }) => {
    mount(watchPortsKit({ live: false, position: null, holders: new Set(['anchor']), locationFailure: failure }));
    expect(text()).toContain(shows);
    expect(text()).not.toContain(hides);
    expect(text()).toContain('Phone GPS on for anchor');
    expect(button('Arm anchor alarm')).toBeUndefined();
  });

  it.each([
    { alarm: '30', warn: '', want: { radiusM: 30 } },
    { alarm: '4', warn: '', want: { radiusM: 10 } },
    { alarm: '900', warn: '20', want: { radiusM: 500, warnRadiusM: 20 } },
    { alarm: '40', warn: '60', want: { radiusM: 40, warnRadiusM: 35 } },
    { alarm: '40', warn: '3', want: { radiusM: 40, warnRadiusM: 10 } },
    { alarm: '12', warn: '10', want: { radiusM: 12 } },
    { alarm: 'x', warn: 'y', want: { radiusM: 30 } },
  ])('typed rings $alarm and $warn arm with $want', ({ alarm, warn, want }) => expect(cardRings(alarm, warn)).toEqual(want));

  it('arms at the stored position, then shows the pill and the rows', () => {
    const kit = watchPortsKit();
    mount(kit);
    expect(host.querySelector('.watch-pill')?.textContent).toBe('Off');
    act(() => button('⚓ Arm anchor alarm')!.click());
    expect(kit.anchorWrites).toEqual([{ ...HERE, radiusM: 30, armedTs: kit.state.now, src: 'phone' }]);
    expect(host.querySelector('.watch-pill')?.textContent).toBe('Holding');
    expect(text()).toContain('Watching viaThis device · armed 0 s ago');
    act(() => button('Disarm')!.click());
    expect(kit.disarms).toBe(1);
  });
});

describe('the away-mode card', () => {
  it('applies another posture and shows what it did', async () => {
    const kit = watchPortsKit();
    act(() => root.render(<AwayModeCard ports={kit.ports} />));
    const radios = [...host.querySelectorAll('[role="radio"]')] as HTMLButtonElement[];
    expect(radios.map((r) => r.getAttribute('aria-checked'))).toEqual(['true', 'false', 'false']);
    await act(async () => radios[0].click());
    expect(kit.applied).toEqual([]);
    await act(async () => radios[1].click());
    expect(kit.applied).toEqual(['away']);
    expect(text()).toContain('Now away.');
  });
});

describe('the screen wake lock', () => {
  function host(wakeLock?: { request: () => Promise<{ release: () => Promise<void> }> }) {
    const listeners: (() => void)[] = [];
    const doc = {
      visibilityState: 'visible',
      addEventListener: (_: string, f: () => void) => listeners.push(f),
      removeEventListener: (_: string, f: () => void) => listeners.splice(listeners.indexOf(f), 1),
    };
    return { h: { wakeLock, document: doc }, doc, listeners };
  }

  it('asks at mount and on each return to visible, and lets the held lock go at unmount', async () => {
    const released: number[] = [];
    let n = 0;
    const { h, doc, listeners } = host({ request: async () => ({ release: async () => void released.push(++n) }) });
    const request = vi.spyOn(h.wakeLock!, 'request');
    const stop = holdScreenWakeLock(h);
    doc.visibilityState = 'hidden';
    listeners.forEach((f) => f());
    doc.visibilityState = 'visible';
    listeners.forEach((f) => f());
    expect(request).toHaveBeenCalledTimes(2);
    await Promise.resolve();
    stop();
    expect(released).toHaveLength(1);
    expect(listeners).toHaveLength(0);
  });

  it('lets go of a lock granted after unmount, and ignores refusals', async () => {
    let grant: (l: { release: () => Promise<void> }) => void = () => {};
    const release = vi.fn(async () => {});
    const late = host({ request: () => new Promise((r) => (grant = r)) });
    const stop = holdScreenWakeLock(late.h);
    stop();
    grant({ release });
    await new Promise((r) => setTimeout(r, 0));
    expect(release).toHaveBeenCalledTimes(1);

    const refused = host({ request: () => Promise.reject(new DOMException('no', 'NotAllowedError')) });
    const stopRefused = holdScreenWakeLock(refused.h);
    await new Promise((r) => setTimeout(r, 0));
    stopRefused();
    expect(holdScreenWakeLock(host().h)).toBeTypeOf('function');
  });
});
