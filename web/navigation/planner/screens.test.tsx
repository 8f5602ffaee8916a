// @vitest-environment jsdom
// The Trips tab's screens rendered over memory storage and the fake cloud: the notice, the
// settings form, the library's refusal to overwrite what it cannot read, and the float plan
// panel's outcomes.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { DEFAULT_WORKER_URL } from '../../core/base/constants';
import { MemoryStorage, readKey, setWebStorage, writeKey } from '../../core/base/webStorage';
import { setDefaultIdTokenSource } from '../../core/cloud/cloudClient';
import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { FloatPlanPanel } from './plannerParts';
import { navigationNeeds } from '../needs';
import { PLANNER_SETTINGS_KEY } from './plannerSettings';
import { TRIP_LIBRARY_KEY } from './tripLibrary';
import { TripSettingsForm, TripSettingsScreen } from './TripSettingsScreen';
import { NAV_ACK_KEY, TripsScreen } from './TripsScreen';
import type { TripRoute } from '../route/tripRoute';
import { button, cleanup, mountRoot, press as click, text, type, until } from '../../core/base/testing/dom';

// Waits (within the wait bound) until the screen shows `words`.
const shows = (words: string) => until(() => text().includes(words), `“${words}”`);

let host: HTMLDivElement;
let root: Root;
let cloud: FakeCloud;
const realFetch = globalThis.fetch;

beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(() => cloud.close());

beforeEach(() => {
  setWebStorage(new MemoryStorage());
  sessionStorage.clear();
  ({ host, root } = mountRoot());
  cloud.state.reset();
  cloud.setDoc('vehicles/v_boat', { owner: 'u_owner' });
  setDefaultIdTokenSource(async () => makeEmulatorStyleToken('u_owner'));
  globalThis.fetch = ((url: string, init?: RequestInit) => {
    if (typeof url === 'string' && url.startsWith(DEFAULT_WORKER_URL + '/')) return realFetch(cloud.url + url.slice(DEFAULT_WORKER_URL.length), init);
    return Promise.reject(new Error(`unexpected address ${String(url)}`));
  }) as typeof fetch;
});
afterEach(() => {
  cleanup();
  setWebStorage(null);
  setDefaultIdTokenSource(null);
  globalThis.fetch = realFetch;
});

describe('the Trips tab', () => {
  it('a member of two vessels switches vessel on Trips and on Trip Settings, and each shows its own', async () => {
    const wp = (id: string) => ({ id, name: id, lat: 43, lon: -76, via: 'placed' });
    const libraryOf = (name: string) =>
      JSON.stringify({ routes: [{ id: `r_${name}`, name, waypoints: [wp('a'), wp('b')], plannedSpeedKts: null, departAt: null, updatedAt: 1 }], trips: [] });
    writeKey(
      'lt_vehicles',
      JSON.stringify({
        v_osprey: { id: 'v_osprey', config: { lt_vessel_name: 'Osprey', lt_trip_library: libraryOf('Osprey run'), lt_planner_settings: JSON.stringify({ draftM: 1.2 }) } },
        v_tern: { id: 'v_tern', config: { lt_vessel_name: 'Tern', lt_trip_library: libraryOf('Tern run'), lt_planner_settings: JSON.stringify({ draftM: 2.4 }) } },
      }),
    );
    writeKey('lt_active_vehicle_id', 'v_osprey');
    writeKey(TRIP_LIBRARY_KEY, libraryOf('Osprey run'));
    writeKey(PLANNER_SETTINGS_KEY, JSON.stringify({ draftM: 1.2 }));
    sessionStorage.setItem(NAV_ACK_KEY, '1');
    await act(async () => root.render(<TripsScreen openSettings={() => {}} />));
    const switcher = () => host.querySelector('select[aria-label="Vessel"]') as HTMLSelectElement;
    expect([...switcher().options].map((o) => o.textContent)).toEqual(['📍 Osprey', '📍 Tern']);
    expect(text()).toContain('Osprey run');
    await type(switcher(), 'v_tern');
    expect(readKey('lt_active_vehicle_id')).toBe('v_tern');
    expect(text()).toContain('Tern run');
    expect(text()).not.toContain('Osprey run');

    await act(async () => root.render(<TripSettingsScreen onBack={() => {}} />));
    expect(switcher().value).toBe('v_tern');
    await type(switcher(), 'v_osprey');
    expect(readKey('lt_active_vehicle_id')).toBe('v_osprey');
    expect(JSON.parse(readKey(PLANNER_SETTINGS_KEY)!).draftM).toBe(1.2);
  });

  it('shows only the notice until it is acknowledged for this session', async () => {
    await act(async () => root.render(<TripsScreen openSettings={() => {}} />));
    expect(text()).toContain('Do not use this for navigation');
    expect(text()).not.toContain('Your routes');
    expect(document.activeElement?.textContent).toBe('I understand — this is not for navigation');
    await click('I understand — this is not for navigation');
    expect(sessionStorage.getItem(NAV_ACK_KEY)).toBe('1');
    expect(text()).toContain('Your routes');
    expect(text()).toContain('Nothing planned yet.');
  });

  it('reports unreadable saved entries and keeps them when a route is deleted', async () => {
    sessionStorage.setItem(NAV_ACK_KEY, '1');
    const good = { id: 'r1', name: 'Harbour run', waypoints: [{ id: 'a', lat: 42, lon: -80 }, { id: 'b', lat: 42.1, lon: -80 }] };
    const bad = { id: 'r2', waypoints: [{ lat: 'x', lon: 1 }] };
    writeKey(TRIP_LIBRARY_KEY, JSON.stringify({ routes: [good, bad], trips: [] }));
    vi.stubGlobal('confirm', (q: string) => q === 'Delete “Harbour run”? This cannot be undone.');
    try {
      await act(async () => root.render(<TripsScreen openSettings={() => {}} />));
      expect(text()).toContain('1 saved route could not be read and was not shown. Nothing else was changed.');
      await click('Delete');
    } finally {
      vi.unstubAllGlobals();
    }
    expect(JSON.parse(readKey(TRIP_LIBRARY_KEY)!).routes).toEqual([bad]);
  });
});

describe('the settings form', () => {
  it('saves in the planner unit and shows metres with two decimals, feet with one', async () => {
    await act(async () => root.render(<TripSettingsForm />));
    await click('Metric (km, km/h)');
    await click('Set draft');
    const draft = host.querySelector('input[aria-label="Boat draft in metres"]') as HTMLInputElement;
    expect(document.activeElement).toBe(draft);
    await type(draft, '1.5');
    const speed = host.querySelector('input[aria-label="Default speed in km/h"]') as HTMLInputElement;
    await type(speed, '0');
    await click('Save');
    expect(JSON.parse(readKey(PLANNER_SETTINGS_KEY)!)).toMatchObject({ draftM: 1.5, defaultSpeedKts: null, distanceUnit: 'metric' });
    expect(text()).toContain('1.50 m');
    await click('Nautical (nm, kn)');
    expect(text()).toContain('4.9 ft');
    expect(text()).toContain('Charted depths along your route are compared against your draft alone');
  });
});

describe('the float plan panel', () => {
  const route: TripRoute = {
    id: 'r1',
    name: 'Run',
    waypoints: [
      { id: 'a', name: 'A', lat: 42, lon: -80, via: 'placed' },
      { id: 'b', name: 'B', lat: 42.1, lon: -80, via: 'placed' },
    ],
    plannedSpeedKts: null,
    departAt: null,
    updatedAt: 1,
  };

  it('publishes, and a failed withdrawal says so while the copy stays readable', async () => {
    await act(async () => root.render(<FloatPlanPanel vid="v_boat" route={route} />));
    await shows('You haven’t added any friends yet.');
    await click('Publish this route');
    await shows('Float plan published. Anyone you share it with sees this version.');
    expect(cloud.getDoc('vehicles/v_boat/floatPlan/current')).toMatchObject({ id: 'r1' });
    cloud.fail({ path: '/api/floatplan', method: 'DELETE', status: 503, json: { code: 'unavailable', error: 'Try later.' } });
    await click('Withdraw');
    await shows('Couldn’t withdraw the float plan.');
    expect(cloud.getDoc('vehicles/v_boat/floatPlan/current')).toBeTruthy();
    await click('Withdraw');
    await shows('Float plan withdrawn. Nobody can read it now.');
    expect(cloud.getDoc('vehicles/v_boat/floatPlan/current')).toBeUndefined();
  });

  it('shares with a friend from the friends need until the chosen expiry', async () => {
    const undo = navigationNeeds.providePart({ plannerFriends: async () => [{ uid: 'u_f', name: 'Fran', email: 'fran@example.com' }] });
    try {
      await act(async () => root.render(<FloatPlanPanel vid="v_boat" route={route} />));
      await until(() => !!button('Share'), 'the Share button');
      expect(text()).toContain('Right now, nobody has it.');
      await click('Share');
      await shows('fran@example.com can read your float plan until it expires.');
      expect(text()).toContain('Stop sharing');
      const share = cloud.getDoc('vehicles/v_boat/floatPlanShares/u_f')!;
      expect((share.expiresAt as number) - (share.startedAt as number)).toBeGreaterThan(23.9 * 3_600_000);
    } finally {
      undo();
    }
  });
});
