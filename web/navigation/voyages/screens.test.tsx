// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { writeVehicleLocation } from '../../core/store/vehicleLocation';
import { getDevices } from '../../core/store/VehicleManager';
import { LOCATION_FIX_LIMIT_MS } from '../position/readers';
import { GpsSourceListener } from '../position/sourceListener';
import { addPhoneGpsHolder, isPhoneGpsHeldBy } from '../position/sources';
import { advance, positionTestPage, type PositionTestPage } from '../testing/positionKit';
import { readTripTrack, readUnderway, writeUnderway } from './trip';
import { useUnderwayTrack } from './tracker';
import { UnderwayScreen } from './UnderwayScreen';
import { readActiveVoyage } from './voyageState';
import { button as findButton, cleanup, mountRoot, text } from '../../core/base/testing/dom';
import { setNavigationEnvironment } from '../navigationEnvironment';

// The renderer does not run in jsdom; the map's inputs are what these tests look at.
const mapProps: Record<string, unknown>[] = [];
vi.mock('../map/MiniMap', () => ({
  MiniMap: (props: Record<string, unknown>) => {
    mapProps.push(props);
    return null;
  },
}));

const VID = 'v_under1';
const T0 = 1_800_000_000_000;
const GPS_DEVICE = { id: 'mgt_gps_abcdefghi', type: 'gps_source', role: 'GPS', name: 'NMEA', gpsSource: 'nmea', gpsHost: '10.0.0.5', gpsPort: 10110 };
let host: HTMLElement;
let root: Root;
let page: PositionTestPage;
let restore: () => void;
let lease = false;

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  mapProps.length = 0;
  lease = false;
  page = positionTestPage(VID, T0);
  // Signed out: the voyage records on this device only.
  restore = setNavigationEnvironment({ voyages: { cloud: { getIdToken: () => null } } });
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  restore();
  page.done();
  vi.useRealTimers();
});

function Tracked() {
  useUnderwayTrack();
  return <UnderwayScreen onExit={() => {}} leaseActive={() => lease} />;
}
const mount = () => act(() => root.render(<Tracked />));
const chip = () => host.querySelector('.watch-chip')?.textContent;
const button = (label: string) => findButton(label, { match: 'includes' });
const click = async (label: string) =>
  act(async () => {
    const b = button(label);
    if (!b) throw new Error(`no button ${label} in: ${text()}`);
    b.click();
    await Promise.resolve();
  });
const pass = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const fix = (ts: number, lat = 48.38, src: 'nmea' | 'manual' = 'nmea') => act(() => writeVehicleLocation({ lat, lon: -4.49, ts, src, acc: 4.4 }));
const withSource = () => page.storage.setItem('lt_devices', JSON.stringify([GPS_DEVICE]));
const aTrip = (vid = VID) => writeUnderway({ vid, startedAt: T0, name: 'To Ouessant', voyageId: null });

describe('the Underway screen', () => {
  it.each([
    { lease: true, after: 10 * 60_000, stale: false },
    { lease: true, after: 10 * 60_000 + 1_000, stale: true },
    { lease: false, after: 10 * 60_000 + 1_000, stale: false },
    { lease: false, after: 12 * 60_000 + 1_000, stale: true },
  ])('with the lease $lease, a fix $after ms old is stale: $stale', ({ lease: held, after, stale }) => {
    lease = held;
    withSource();
    aTrip();
    writeVehicleLocation({ lat: 48.38, lon: -4.49, ts: T0, src: 'nmea' });
    mount();
    expect(chip()).toBe('Trip active');
    pass(after);
    expect(chip()).toBe(stale ? 'No GPS fix' : 'Trip active');
    expect(text().includes('⚠️ No recent fix — check the GPS source.')).toBe(stale);
  });

  it('shows speed, course and the figures of the track; a manual pin is no live fix', () => {
    withSource();
    aTrip();
    mount();
    expect(text()).toContain('Speed · To Ouessant');
    expect(text()).toContain('none yet');
    fix(T0);
    pass(10_000);
    // 0.001° of latitude (111 m) in 10 s, due north.
    fix(T0 + 10_000, 48.381);
    expect(text()).toContain('24.9 mph');
    expect(text()).toContain('Course 000°');
    expect(text()).toContain('GPS' + 'NMEA ±4 m');
    expect(mapProps.at(-1)).toMatchObject({ zoom: 15, trackColor: '#38bdf8', lat: 48.381 });
    expect((mapProps.at(-1)!.track as unknown[]).length).toBe(2);
    fix(T0 + 20_000, 48.39, 'manual');
    expect(chip()).toBe('No GPS fix');
    expect(text()).toContain('Course —');
  });

  it('ends the trip on a second tap within 4 s; after 4 s the first tap is forgotten', async () => {
    withSource();
    aTrip();
    mount();
    await click('End trip');
    expect(text()).toContain('Tap again to end trip');
    pass(4_000);
    expect(button('Tap again to end trip')).toBeUndefined();
    await click('End trip');
    pass(3_900);
    await click('Tap again to end trip');
    expect(readUnderway()).toBeNull();
    expect(chip()).toBe('Off');
  });

  it('a trip of another vessel says so, and its track does not grow', () => {
    withSource();
    aTrip('v_other');
    mount();
    fix(T0 + 1_000);
    expect(text()).toContain('This trip belongs to another vessel — its track pauses while you are looking at this one.');
    expect(readTripTrack({ startedAt: T0 })).toEqual([]);
    // The same trip on its own vessel grows.
    act(() => aTrip());
    fix(T0 + 5_000);
    expect(readTripTrack({ startedAt: T0 })).toHaveLength(1);
  });

  it('starts a trip with a voyage; a failed finish keeps both and says why', async () => {
    withSource();
    fix(T0);
    mount();
    const input = host.querySelector('input[placeholder="Optional"]') as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, '  Dawn run ');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await click('🧭 Start trip');
    const voyage = readActiveVoyage()!;
    expect(readUnderway()).toEqual({ vid: VID, startedAt: T0, name: 'Dawn run', voyageId: voyage.id });
    expect(text()).toContain('● Recording as a voyage');
    await click('End trip');
    await click('Tap again to end trip');
    await act(async () => {
      await vi.waitFor(() => expect(text()).toContain('⚠️ You must be signed in to do that.'));
    });
    expect(readUnderway()).not.toBeNull();
    expect(readActiveVoyage()?.id).toBe(voyage.id);
  });

  it('the phone-as-GPS notes, footer and prompt', () => {
    mount();
    expect(text()).toContain('This vessel has no GPS source');
    expect(text()).toContain("Use this device's location as the vessel's GPS for this trip?");
    act(() => addPhoneGpsHolder('underway', VID));
    expect(text()).toContain(
      "Underway Mode keeps this screen on, so the app stays in the foreground and this device's location keeps reporting as the vessel's GPS. The trip stays active — and says so at the top of every page — until you end it.",
    );
    expect(text()).toContain("📱 This device's location is on for this vessel.");
    expect(text()).toContain('Waiting for a GPS fix…');
    act(() => aTrip());
    expect(text()).toContain("Not recorded as a voyage — the track stays on this device only · 📱 This device's location is the vessel's GPS — keep this screen open");
    expect(text()).toContain('⚠️ No recent fix — keep the app open with the screen on: this device is the vessel’s GPS.');
  });

  it('this device’s location giving no fix in time: the wait ends with its sentence', async () => {
    // An engine with no location service behind it: a watch that never answers.
    const watches = new Set<number>();
    vi.stubGlobal('navigator', { geolocation: { watchPosition: () => (watches.add(1), 1), clearWatch: (id: number) => watches.delete(id) } });
    const listener = new GpsSourceListener({ devices: getDevices });
    try {
      addPhoneGpsHolder('underway', VID);
      listener.refresh();
      mount();
      expect(watches.size).toBe(1);
      await act(() => advance(page.clock, LOCATION_FIX_LIMIT_MS - 1000, 1000));
      act(() => void vi.advanceTimersByTime(1000));
      expect(text()).toContain('Waiting for a GPS fix…');
      await act(() => advance(page.clock, 2000, 1000));
      act(() => void vi.advanceTimersByTime(1000));
      expect(text()).toContain('Timed out waiting for a location fix.');
      expect(text()).not.toContain('Waiting for a GPS fix…');
      expect(watches.size).toBe(0);
    } finally {
      listener.stop();
      vi.unstubAllGlobals();
    }
  });

  it('leaving without a trip lets the holder go; with a trip it stays', () => {
    addPhoneGpsHolder('underway', VID);
    aTrip();
    mount();
    act(() => root.render(<></>));
    expect(isPhoneGpsHeldBy('underway', VID)).toBe(true);
    act(() => writeUnderway({ vid: VID, startedAt: T0, name: '', voyageId: null }));
    mount();
    page.storage.removeItem('lt_underway');
    act(() => root.render(<></>));
    expect(isPhoneGpsHeldBy('underway', VID)).toBe(false);
  });
});
