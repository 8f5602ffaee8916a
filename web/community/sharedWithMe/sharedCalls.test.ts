// Nearby discovery and public-link revocation over the fake cloud on loopback: who is listed
// (never a private vessel, a nearby-only one only inside its own radius, never the caller's
// own), the outcomes of each call (signed out, refused, unreadable, dropped), and the
// cloud refusing what the page never sends.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { fetchNearbyBoats, revokePublicLink } from './sharedCalls';
import { seedVessel, startCommunityCloud, type CommunityTestCloud } from '../testing/communityTestKit';
import { makeEmulatorStyleToken } from '../../../tests/fakes/cloud/index';

let t: CommunityTestCloud;
let restore: () => void = () => {};
beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => t.cloud.state.reset());
afterEach(() => restore());
const as = (uid: string | null) => {
  restore();
  restore = t.signIn(uid);
};

const tokenOf = (uid: string) => makeEmulatorStyleToken(uid, { email: `${uid}@example.test` });

// One minute of latitude is one nautical mile, 1.15 statute miles.
const HERE = { lat: 40, lon: -70 };
const north = (miles: number) => HERE.lat + miles / 69.05;
function listed(vid: string, visibility: string, miles: number, radiusMiles = 1, owner = 'u_other') {
  seedVessel(t.cloud, vid, owner);
  t.cloud.setDoc(`vesselProfiles/${vid}`, { publicName: vid.toUpperCase(), visibility, radiusMiles, lat: north(miles), lon: HERE.lon });
}

describe('nearby discovery', () => {
  it('lists public boats in the area and nearby-only boats only inside their own radius; never private ones or the caller’s own', async () => {
    listed('v_pub_near', 'public', 3);
    listed('v_pub_far', 'public', 12); // beyond the 10 miles asked
    listed('v_rad_in', 'radius', 4, 5);
    listed('v_rad_out', 'radius', 4, 2); // within the area asked, outside its own 2 miles
    listed('v_private', 'private', 0.1);
    listed('v_mine', 'public', 0.1, 1, 'u_me');
    seedVessel(t.cloud, 'v_unset', 'u_other'); // no profile: private by default
    as('u_me');
    const boats = await fetchNearbyBoats(HERE.lat, HERE.lon, 10);
    expect(boats.map((b) => [b.id, b.name, b.visibility]).sort()).toEqual([
      ['v_pub_near', 'V_PUB_NEAR', 'public'],
      ['v_rad_in', 'V_RAD_IN', 'radius'],
    ]);
    expect(t.requests('GET', '/api/location/discovery/nearby')[0].query).toEqual({ lat: '40', lon: '-70', miles: '10' });
  });

  it.each([
    { what: 'signed out', setup: () => as(null), sent: 0 },
    { what: 'a refusal', setup: () => (as('u_me'), t.cloud.state.addFault({ path: '/api/location/discovery/nearby', status: 403, json: { error: 'no' } })), sent: 1 },
    { what: 'an HTML 500', setup: () => (as('u_me'), t.cloud.state.addFault({ path: '/api/location/discovery/nearby', html: true })), sent: 1 },
    { what: 'a dropped connection', setup: () => (as('u_me'), t.cloud.state.addFault({ path: '/api/location/discovery/nearby', drop: true })), sent: 1 },
  ])('answers no boats on $what', async ({ setup, sent }) => {
    listed('v_pub_near', 'public', 3);
    setup();
    expect(await fetchNearbyBoats(HERE.lat, HERE.lon, 10)).toEqual([]);
    expect(t.requests('GET', '/api/location/discovery/nearby').length).toBe(sent);
  });

  it('the cloud refuses an area the page never asks for', async () => {
    as('u_me');
    const raw = (query: string) => fetch(`${t.cloud.url}/api/location/discovery/nearby?${query}`, { headers: { authorization: `Bearer ${tokenOf('u_me')}` } });
    for (const q of ['lat=40&lon=-70&miles=500', 'lat=40&lon=-70&miles=3', 'lat=x&lon=-70&miles=10', 'lat=40&miles=10']) expect((await raw(q)).status, q).toBe(400);
    expect((await fetch(`${t.cloud.url}/api/location/discovery/nearby?lat=40&lon=-70&miles=10`)).status).toBe(401);
  });
});

describe('revoking a public link', () => {
  const TOKEN = 'abcdefghijklmnopqrstuvwxyz234567';
  beforeEach(() => {
    seedVessel(t.cloud, 'v_boat', 'u_owner', { u_mon: 'monitor' });
    t.cloud.setDoc('vehicles/v_boat/locationShares/pub1', { kind: 'public', token: TOKEN, startedAt: 1, expiresAt: null });
    t.cloud.setDoc('vehicles/v_boat/locationShares/u_pal', { kind: 'friend', startedAt: 1, expiresAt: null });
  });

  it.each([
    { what: 'by its token', uid: 'u_owner', token: TOKEN, want: { revoked: true }, gone: true },
    { what: 'by its share id', uid: 'u_mon', token: 'pub1', want: { revoked: true }, gone: true },
    { what: 'an unknown token', uid: 'u_owner', token: 'nope', want: { revoked: false, error: '' }, gone: false },
    { what: 'a friend share named as a link', uid: 'u_owner', token: 'u_pal', want: { revoked: false, error: '' }, gone: false },
    { what: 'by someone not crew', uid: 'u_stranger', token: TOKEN, want: { revoked: false }, gone: false },
    { what: 'signed out', uid: null, token: TOKEN, want: { revoked: false, error: 'not signed in' }, gone: false },
    { what: 'without a token', uid: 'u_owner', token: '', want: { revoked: false, error: 'missing vid or token' }, gone: false },
  ])('$what', async ({ uid, token, want, gone }) => {
    as(uid);
    const outcome = await revokePublicLink('v_boat', token);
    expect(outcome).toMatchObject(want);
    if (!outcome.revoked && uid === 'u_stranger') expect(outcome.error).not.toBe('');
    expect(t.cloud.getDoc('vehicles/v_boat/locationShares/pub1') === undefined).toBe(gone);
    expect(t.cloud.getDoc('vehicles/v_boat/locationShares/u_pal')).toBeDefined();
  });

  it.each([
    { fault: { status: 502, json: {} }, error: 'HTTP 502' },
    { fault: { status: 400, json: { error: 'Bad link.' } }, error: 'Bad link.' },
    { fault: { html: true }, error: 'HTTP 500' },
  ])('a failure reads “$error”', async ({ fault, error }) => {
    as('u_owner');
    t.cloud.state.addFault({ path: '/api/location/share/revoke', ...fault });
    expect(await revokePublicLink('v_boat', TOKEN)).toEqual({ revoked: false, error });
  });

  it('a dropped connection reads as unreachable', async () => {
    as('u_owner');
    t.cloud.state.addFault({ path: '/api/location/share/revoke', drop: true });
    const outcome = await revokePublicLink('v_boat', TOKEN);
    expect(outcome.revoked).toBe(false);
    expect(outcome.revoked === false && outcome.error).toBeTruthy();
  });
});
