// @vitest-environment jsdom
// The people map over the fake cloud on loopback: the page without a position, friends that
// share and nearby boats as markers (a boat at a friend's place shown once, as the friend;
// private boats and nearby-only boats outside their radius never), a new search on a new
// zoom or position but not on a repeat of the same position, the tapped marker's card, and
// the vessel's position sent for the search alone.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../../../core/base/windowEvents';
import { seedVessel, startCommunityCloud, type CommunityTestCloud } from '../../testing/communityTestKit';
import { MARKER_COLORS, radiusForView } from '../nearby';
import { PeopleMap, PEOPLE_MAP_NO_POSITION } from './PeopleMap';
import { cleanup, flush, mountRoot, text, until } from '../../../core/base/testing/dom';

const maps: Record<string, unknown>[] = [];
vi.mock('../../../navigation/screens', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  MiniMap: (props: Record<string, unknown>) => {
    maps.push(props);
    return null;
  },
}));

interface Marker {
  id: string;
  label: string;
  color: string;
  glyph: string;
  lat: number;
  lon: number;
  onClick(): void;
}

let t: CommunityTestCloud;
let host: HTMLDivElement;
let root: Root;
let storage: MemoryStorage;
let restore: () => void = () => {};
let backs = 0;

beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  maps.length = 0;
  backs = 0;
  storage = new MemoryStorage();
  setWebStorage(storage);
  ({ host, root } = mountRoot());
  restore = t.signIn('u_me');
});
afterEach(() => {
  cleanup();
  restore();
  setWebStorage(null);
});

const HERE = { lat: 40, lon: -70 };
const north = (miles: number) => HERE.lat + miles / 69.05;
const settle = () => flush(50);
const lastMap = () => maps.at(-1) as { lat: number; lon: number; zoom: number; fill: boolean; markers: Marker[]; onZoom(z: number): void };
const searches = () => t.requests('GET', '/api/location/discovery/nearby').map((r) => r.query);
const placeVessel = (lat: number, lon: number, ts = 1) => {
  storage.setItem('lt_vehicle_location', JSON.stringify({ lat, lon, ts, src: 'device' }));
  act(() => raiseWindowEvent(WINDOW_EVENTS.settingsUpdated));
};

function listed(vid: string, visibility: string, lat: number, lon: number, radiusMiles = 1) {
  seedVessel(t.cloud, vid, 'u_other');
  t.cloud.setDoc(`vesselProfiles/${vid}`, { publicName: vid.toUpperCase(), visibility, radiusMiles, lat, lon });
}
function friendOf(vid: string, name: string, at: { lat: number; lon: number } | null) {
  seedVessel(t.cloud, vid, 'u_other');
  t.cloud.setDoc(`friendInvites/i_${vid}`, { vehicleId: vid, vehicleName: name, friendUid: 'u_me', invitedBy: 'u_other', status: 'accepted', expiresAt: Date.now() + 3_600_000 });
  t.cloud.setDoc(`vehicles/${vid}/friends/u_me`, { email: 'u_me@example.test' });
  t.cloud.setDoc(`vehicles/${vid}/locationShares/u_me`, { kind: 'friend', expiresAt: null, startedAt: 1 });
  if (at) t.cloud.setDoc(`vehicles/${vid}/livePosition/current`, { ...at, ts: Date.now() });
}

describe('the people map', () => {
  it('without a position says what it needs, asks nothing and goes back', async () => {
    act(() => root.render(<PeopleMap onBack={() => backs++} />));
    await settle();
    expect(text()).toContain('Friends');
    expect(text()).toContain(PEOPLE_MAP_NO_POSITION);
    expect(maps).toEqual([]);
    expect(searches()).toEqual([]);
    act(() => (host.querySelector('[aria-label="Back to friends"]') as HTMLButtonElement).click());
    expect(backs).toBe(1);
  });

  it('shows sharing friends and listed boats around the vessel, each once and in its colour', async () => {
    const friendAt = { lat: north(2), lon: HERE.lon };
    friendOf('v_friend', 'Gull', friendAt);
    friendOf('v_silent', 'Quiet', null); // a friend that publishes no position
    listed('v_friend', 'public', friendAt.lat, friendAt.lon); // the friend is also public: one marker
    listed('v_near', 'radius', north(0.5), HERE.lon, 1);
    listed('v_out', 'radius', north(3), HERE.lon, 2); // outside its own 2 miles
    listed('v_pub', 'public', north(4), HERE.lon);
    listed('v_priv', 'private', north(0.1), HERE.lon);
    storage.setItem('lt_vehicle_location', JSON.stringify({ ...HERE, ts: 1, src: 'device' }));
    act(() => root.render(<PeopleMap onBack={() => backs++} />));
    await until(() => !!lastMap()?.markers.some((m) => m.id === 'f:v_friend') && searches().length === 1, 'friends and boats');
    await settle();
    const map = lastMap();
    expect(map).toMatchObject({ lat: HERE.lat, lon: HERE.lon, zoom: 12, fill: true });
    expect(map.markers.map((m) => [m.id, m.label, m.color])).toEqual([
      ['f:v_friend', 'Gull', MARKER_COLORS.friend],
      ['b:v_near', 'V_NEAR', MARKER_COLORS.nearby],
      ['b:v_pub', 'V_PUB', MARKER_COLORS.public],
    ]);
    expect(text()).toContain('Friends');
    expect(text()).toContain('Nearby');
    expect(text()).toContain('Public');

    act(() => map.markers[1].onClick());
    expect(host.querySelector('[role="dialog"]')?.textContent).toContain('V_NEAR');
    act(() => ([...host.querySelectorAll('button')].find((b) => b.textContent === 'Close') as HTMLButtonElement).click());
    expect(host.querySelector('[role="dialog"]')).toBeNull();
  });

  it('searches again on a new zoom or position, never for the same position again', async () => {
    storage.setItem('lt_vehicle_location', JSON.stringify({ ...HERE, ts: 1, src: 'device' }));
    act(() => root.render(<PeopleMap onBack={() => backs++} />));
    await until(() => searches().length === 1, 'the first search');
    const miles = (zoom: number, lat = HERE.lat) => String(radiusForView(lat, zoom, window.innerWidth, window.innerHeight));
    expect(searches()[0]).toEqual({ lat: '40', lon: '-70', miles: miles(12) });

    act(() => lastMap().onZoom(14));
    await until(() => searches().length === 2, 'the search on zoom');
    expect(searches()[1]).toEqual({ lat: '40', lon: '-70', miles: miles(14) });
    expect(miles(14)).not.toBe(miles(12));

    placeVessel(HERE.lat, HERE.lon, 99); // a new fix at the same place
    await settle();
    expect(searches().length).toBe(2);

    placeVessel(41, -70);
    await until(() => searches().length === 3, 'the search on a move');
    expect(searches()[2]).toEqual({ lat: '41', lon: '-70', miles: miles(14, 41) });
    expect(lastMap()).toMatchObject({ lat: 41, lon: -70 });

    // The vessel's position went out with the searches and nothing else.
    const carrying = t.cloud.state.requests.filter((r) => JSON.stringify([r.query, r.body]).match(/"4[01]"|-70/));
    expect(carrying.every((r) => r.path === '/api/location/discovery/nearby')).toBe(true);
  });

  it('a friend whose share ends while the map is open leaves it at the next read', async () => {
    friendOf('v_friend', 'Gull', { lat: north(2), lon: HERE.lon });
    storage.setItem('lt_vehicle_location', JSON.stringify({ ...HERE, ts: 1, src: 'device' }));
    act(() => root.render(<PeopleMap onBack={() => backs++} />));
    await until(() => (lastMap()?.markers.length ?? 0) === 1, 'the friend');
    t.cloud.state.docs.delete('vehicles/v_friend/locationShares/u_me');
    await act(async () => void document.dispatchEvent(new Event('visibilitychange')));
    await until(() => lastMap().markers.length === 0, 'the friend gone');
  });

  it('a failed search shows no boats and keeps the friends', async () => {
    friendOf('v_friend', 'Gull', { lat: north(2), lon: HERE.lon });
    listed('v_pub', 'public', north(4), HERE.lon);
    t.cloud.state.addFault({ path: '/api/location/discovery/nearby', status: 500, json: {}, times: Infinity });
    storage.setItem('lt_vehicle_location', JSON.stringify({ ...HERE, ts: 1, src: 'device' }));
    act(() => root.render(<PeopleMap onBack={() => backs++} />));
    await until(() => (lastMap()?.markers.length ?? 0) === 1, 'the friend');
    await settle();
    expect(lastMap().markers.map((m) => m.id)).toEqual(['f:v_friend']);
  });
});
