// The people map's radius and markers, the shared plans' titles, totals and map view, and
// the share card's list logic, as tables.

import { describe, expect, it } from 'vitest';

import type { LocationShare, TripRoute } from '../../navigation/index';
import { MARKER_COLORS, parseNearbyBoats, peopleMarkers, radiusForView, type NearbyBoat } from './nearby';
import { planArrivalText, planMapView, planTitle, planTotals } from './planView';
import { durationFromValue, durationValue, friendsToOffer, shareEndText, withFriendShare } from './shareList';
import { accessEndOf, isSharedFloatPlanActive } from './sharedReads';

const H = 3_600_000;
const NOW = 1_800_000_000_000;

describe('the discovery radius of a map view', () => {
  it.each([
    { lat: 0, zoom: 12, w: 1000, h: 800, want: 25 }, // the corner lies about 15.2 miles away
    { lat: 0, zoom: 14, w: 1000, h: 800, want: 5 }, // about 3.8 miles
    { lat: 0, zoom: 16, w: 1000, h: 800, want: 1 },
    { lat: 0, zoom: 15, w: 1000, h: 800, want: 2 }, // about 1.9 miles
    { lat: 60, zoom: 12, w: 1000, h: 800, want: 10 }, // half as far at 60°
    { lat: 0, zoom: 8, w: 1000, h: 800, want: 50 }, // beyond every choice: the largest
    { lat: 0, zoom: 13, w: 1000, h: 800, want: 10 }, // about 7.6 miles
  ])('latitude $lat, zoom $zoom, $w × $h px → $want miles', ({ lat, zoom, w, h, want }) => {
    expect(radiusForView(lat, zoom, w, h)).toBe(want);
  });
});

describe('the people map markers', () => {
  const friend = { vehicleId: 'v_f', vehicleName: 'Gull', lat: 43.65, lon: -79.4 };
  const boat = (id: string, lat: number, lon: number, visibility: NearbyBoat['visibility'] = 'radius'): NearbyBoat => ({ id, name: id.toUpperCase(), lat, lon, visibility });

  it.each([
    { what: 'a boat at exactly the friend’s position', boats: [boat('a', 43.65, -79.4)], want: ['f:v_f'] },
    { what: 'a boat 0.0005° away both ways', boats: [boat('a', 43.6505, -79.3995)], want: ['f:v_f'] },
    { what: 'a boat 0.0006° north', boats: [boat('a', 43.6506, -79.4)], want: ['f:v_f', 'b:a'] },
    { what: 'a boat 0.0006° east', boats: [boat('a', 43.65, -79.3994)], want: ['f:v_f', 'b:a'] },
  ])('$what', ({ boats, want }) => {
    expect(peopleMarkers([friend], boats).map((m) => m.id)).toEqual(want);
  });

  it('colours friends, nearby-only and public boats apart and names a nameless friend', () => {
    const markers = peopleMarkers([{ ...friend, vehicleName: '' }], [boat('n', 44, -79), boat('p', 45, -79, 'public')]);
    expect(markers.map((m) => [m.label, m.color])).toEqual([
      ['A friend', MARKER_COLORS.friend],
      ['N', MARKER_COLORS.nearby],
      ['P', MARKER_COLORS.public],
    ]);
    expect(markers[0].glyph).toBe('★');
  });

  it('reads only boats with an id and a valid position from the answer', () => {
    expect(
      parseNearbyBoats([
        { id: 'a', name: 'A', lat: 1, lon: 2, visibility: 'radius' },
        { id: 'b', lat: 1, lon: 2, visibility: 'whatever' },
        { id: '', lat: 1, lon: 2 },
        { id: 'c', lat: 91, lon: 2 },
        { id: 'd', lat: '1', lon: 'x' },
        null,
      ]),
    ).toEqual([
      { id: 'a', name: 'A', lat: 1, lon: 2, visibility: 'radius' },
      { id: 'b', name: '', lat: 1, lon: 2, visibility: 'public' },
    ]);
    expect(parseNearbyBoats({ boats: [] })).toEqual([]);
  });
});

const wp = (name: string, lat: number, lon: number, id = name || `${lat},${lon}`) => ({ id, name, lat, lon, via: 'placed' as const });
const route = (over: Partial<TripRoute>): TripRoute => ({ id: 'r', name: '', waypoints: [], plannedSpeedKts: null, departAt: null, updatedAt: 0, ...over });

describe('a shared float plan', () => {
  it.each([
    { what: 'its name', r: route({ name: 'Round the island', waypoints: [wp('A', 1, 1), wp('B', 2, 2)] }), want: 'Round the island' },
    { what: 'first → last', r: route({ waypoints: [wp('Dock', 1, 1), wp('', 1.5, 1.5), wp('Bay', 2, 2)] }), want: 'Dock → Bay' },
    { what: 'a nameless end by its position', r: route({ waypoints: [wp('Dock', 1, 1), wp('', -2, -3)] }), want: 'Dock → 2.0000° S, 3.0000° W' },
    { what: 'one waypoint', r: route({ waypoints: [wp('Dock', 1, 1)] }), want: 'Dock' },
    { what: 'no waypoint', r: route({}), want: 'Float plan' },
  ])('is titled by $what', ({ r, want }) => expect(planTitle(r)).toBe(want));

  it('gives its totals, and says when it has no passage time', () => {
    // One degree of latitude is 60 nautical miles.
    const r = route({ waypoints: [wp('A', 0, 0.5), wp('B', 1, 0.5)], plannedSpeedKts: 6, departAt: NOW });
    expect(planTotals(r, 'nautical')).toEqual(['60.0 nm', '10h 0m running', 'at 6.0 kn']);
    expect(planArrivalText(r, (ms) => `@${((ms - NOW) / H).toFixed(1)}h`)).toBe('To B · expected @10.0h');
    const noSpeed = route({ waypoints: r.waypoints, departAt: NOW });
    expect(planTotals(noSpeed, 'nautical')).toEqual(['60.0 nm', 'No passage time in this plan']);
    expect(planArrivalText(noSpeed, String)).toBe('To B · expected arrival not given in this plan');
    expect(planArrivalText(route({ waypoints: r.waypoints, plannedSpeedKts: 6 }), String)).toBe('To B · expected arrival not given in this plan');
  });

  it.each([
    { what: 'no waypoints', pts: [], want: { lat: 0, lon: 0, zoom: 10 } },
    { what: 'one waypoint: the smallest span', pts: [{ lat: 10, lon: 20 }], want: { lat: 10, lon: 20, zoom: 15 } },
    { what: 'a one-degree run east', pts: [{ lat: 0, lon: 0 }, { lat: 0, lon: 1 }], want: { lat: 0, lon: 0.5, zoom: 9 } },
    { what: 'an ocean crossing: zoom 4 at least', pts: [{ lat: 0, lon: -80 }, { lat: 0, lon: 0 }], want: { lat: 0, lon: -40, zoom: 4 } },
    { what: 'a north–south run at 60°', pts: [{ lat: 59.5, lon: 5 }, { lat: 60.5, lon: 5 }], want: { lat: 60, lon: 5, zoom: 8 } },
  ])('is framed for $what', ({ pts, want }) => {
    const v = planMapView(pts);
    expect({ ...v, lat: +v.lat.toFixed(6), lon: +v.lon.toFixed(6) }).toEqual(want);
  });

  it.each([
    { data: { expiresAt: NOW + H }, end: NOW + H, active: true },
    { data: { expiresAt: NOW }, end: NOW, active: false },
    { data: { expiresAt: NOW - 1 }, end: NOW - 1, active: false },
    { data: { expiresAt: 0 }, end: null, active: true },
    { data: { expiresAt: 'soon' }, end: null, active: true },
    { data: undefined, end: null, active: true },
  ])('access end of $data is $end (shown: $active)', ({ data, end, active }) => {
    expect(accessEndOf(data)).toBe(end);
    expect(isSharedFloatPlanActive({ accessEnd: end }, NOW)).toBe(active);
  });
});

describe('the share card’s list', () => {
  const share = (id: string, kind: 'friend' | 'public', expiresAt: number | null): LocationShare => ({ id, kind, startedAt: NOW - H, expiresAt, createdBy: 'u' });
  const friends = [{ uid: 'u_a' }, { uid: 'u_b' }, { uid: 'u_c' }];

  it('offers the friends no running friend share covers', () => {
    const shares = [share('u_a', 'friend', NOW + H), share('u_b', 'friend', NOW - 1), share('u_c', 'public', null)];
    expect(friendsToOffer(friends, shares, NOW).map((f) => f.uid)).toEqual(['u_b', 'u_c']);
    expect(friendsToOffer(friends, [share('u_c', 'friend', null)], NOW).map((f) => f.uid)).toEqual(['u_a', 'u_b']);
  });

  it.each([
    { expiresAt: null, want: 'Shares until you turn it off' },
    { expiresAt: NOW + 90 * 60_000, want: '2 h left · ends END' },
    { expiresAt: NOW + 30 * 60_000, want: '30 min left · ends END' },
  ])('reads the end $expiresAt as “$want”', ({ expiresAt, want }) => {
    expect(shareEndText({ expiresAt }, NOW, () => 'END')).toBe(want);
  });

  it('puts a new friend share in place of an earlier one for the same friend', () => {
    const next = withFriendShare([share('u_a', 'friend', NOW - 1), share('u_a', 'public', null)], share('u_a', 'friend', NOW + H));
    expect(next.map((s) => [s.kind, s.expiresAt])).toEqual([
      ['friend', NOW + H],
      ['public', null],
    ]);
  });

  it.each([
    { ms: null, value: 'indefinite' },
    { ms: H, value: String(H) },
    { ms: 365 * 24 * H, value: String(365 * 24 * H) },
  ])('the duration $ms is the choice $value and back', ({ ms, value }) => {
    expect(durationValue(ms)).toBe(value);
    expect(durationFromValue(value)).toBe(ms);
  });
  it('an unknown choice means the default day', () => expect(durationFromValue('12345')).toBe(24 * H));
});

describe('the share card’s way to friends', () => {
  it('names a path that exists: the Community tab, its People section and the Friends heading there', async () => {
    const { SHARE_CARD_TEXTS } = await import('./ui/ShareLocationCard');
    const { PRIMARY_TABS } = await import('../../core/views/viewWords');
    const { HUB_NAV } = await import('../social/hubRoute');
    const path = /^Add friends in (.+) to share your location with them\.$/.exec(SHARE_CARD_TEXTS.noFriends)?.[1].split(' → ');
    expect(path).toEqual([PRIMARY_TABS.find((t) => t.tab === 'friends')!.label, HUB_NAV.find((n) => n.section === 'people')!.label, 'Friends']);
  });
});
