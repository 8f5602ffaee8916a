// The profile and status-page calls against the fake cloud over loopback: each family's
// sentences for every way a call fails, what is sent, and the cloud's own refusals when a
// call the page would not make is made anyway.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { emptyStatusPageAudiences, withCell } from './statusPage';
import { startCommunityCloud, seedVessel, SHARE_HOST_FOR_TESTS, type CommunityTestCloud } from '../testing/communityTestKit';
import { fetchPersonPhoto, fetchPersonProfile, requestPersonPairingCode, savePersonProfile, uploadPersonPhoto } from './personCalls';
import { fetchStatusPage, requestStatusPageViewTicket, resetStatusPageLink, saveStatusPage } from './statusPageCalls';
import {
  fetchVesselCard,
  fetchVesselPhoto,
  fetchVesselProfile,
  requestVesselPairingCode,
  saveVesselProfile,
  setDiscovery,
  uploadVesselPhoto,
} from './vesselCalls';

let t: CommunityTestCloud;
let undo: () => void;
const TOKEN = 'abcdefghijklmnopqrstuvwxyz234567';

beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  seedVessel(t.cloud, 'v_boat', 'u_owner', { u_co: 'coowner', u_mon: 'monitor' });
  seedVessel(t.cloud, 'v_other', 'u_stranger');
  undo = t.signIn('u_owner');
});
afterEach(() => undo());

const as = (uid: string | null) => {
  undo();
  undo = t.signIn(uid);
};

describe('how each call family words its failures', () => {
  const fault = (path: string, f: Record<string, unknown>) => t.cloud.fail({ path, ...f });

  it.each([
    { name: 'no token', signedOut: true, f: null, vessel: 'Sign in first.', status: 'not signed in' },
    { name: 'a 4xx with error', f: { status: 409, json: { error: 'Busy right now.', code: 'busy' } }, vessel: 'Busy right now.', status: 'Busy right now.' },
    { name: 'a 4xx without error', f: { status: 422, json: { code: 'x' } }, vessel: 'Save failed (422)', status: 'HTTP 422' },
    { name: 'a dropped connection', f: { drop: true }, vessel: 'Could not reach the server. Check your connection and try again.', status: 'could not reach the server' },
    { name: 'an HTML 500', f: { html: true }, vessel: 'Save failed (500)', status: 'HTTP 500' },
  ])('$name', async ({ signedOut, f, vessel, status }) => {
    if (signedOut) as(null);
    if (f) fault('/api/vessel/profile', f);
    expect(await saveVesselProfile('v_boat', { homePort: 'Newport' })).toEqual({ ok: false, error: vessel });
    if (f) fault('/api/vessel/status-page', f);
    const page = await saveStatusPage('v_boat', emptyStatusPageAudiences());
    expect(page.ok).toBe(false);
    if (!page.ok) expect(page.error).toBe(status);
  });

  it('a status-page refusal keeps its status and code', async () => {
    fault('/api/vessel/status-page', { status: 409, json: { error: 'Busy.', code: 'busy' } });
    expect(await fetchStatusPage('v_boat')).toEqual({ ok: false, error: 'Busy.', status: 409, code: 'busy' });
    expect(await fetchStatusPage('')).toEqual({ ok: false, error: 'no vid' });
  });

  it.each([
    { f: { status: 400, json: {} }, want: 'Request failed (400)' },
    { f: { status: 403, json: { error: 'Not allowed.' } }, want: 'Not allowed.' },
  ])('person and discovery calls: $want', async ({ f, want }) => {
    fault('/api/person/pairing-code', f);
    expect(await requestPersonPairingCode(false)).toEqual({ ok: false, error: want });
    fault('/api/location/discovery/opt-in', f);
    expect(await setDiscovery('v_boat', 'public', 1)).toEqual({ ok: false, error: want });
  });

  it('an upload refused without a sentence says so; the profile falls back to its defaults', async () => {
    fault('/api/vessel/photo', { status: 500, html: true });
    expect(await uploadVesselPhoto('v_boat', new Blob([new Uint8Array([1])], { type: 'image/jpeg' }))).toEqual({ ok: false, error: 'Upload failed (500)' });
    fault('/api/vessel/profile', { html: true });
    expect((await fetchVesselProfile('v_boat')).visibility).toBe('private');
  });
});

describe('what is sent and kept', () => {
  it('making a vessel private sends no visibility and no distance', async () => {
    expect(await setDiscovery('v_boat', 'radius', 5)).toEqual({ ok: true });
    expect(await setDiscovery('v_boat', 'private', 5)).toEqual({ ok: true });
    expect(t.requests('POST', '/api/location/discovery/opt-in').map((r) => r.body)).toEqual([
      { vid: 'v_boat', discoverable: true, visibility: 'radius', radiusMiles: 5 },
      { vid: 'v_boat', discoverable: false },
    ]);
    expect((await fetchVesselProfile('v_boat')).visibility).toBe('private');
  });

  it('a query value is sent encoded: an "&" in an id adds no parameter', async () => {
    await fetchVesselProfile('v&as=v_other');
    expect(t.requests('GET', '/api/vessel/profile')[0].query).toEqual({ vid: 'v&as=v_other' });
  });

  it.each([
    { typed: '   ', want: null },
    { typed: `  ${'n'.repeat(50)}  `, want: 'n'.repeat(40) },
    { typed: ' Mia ', want: 'Mia' },
  ])('a person name "$typed" is saved as $want', async ({ typed, want }) => {
    expect(await savePersonProfile({ messagingName: typed })).toEqual({ ok: true });
    expect(t.requests('PATCH', '/api/me').at(-1)!.body).toEqual({ messagingName: want });
  });

  it('nothing to save sends nothing', async () => {
    expect(await savePersonProfile({})).toEqual({ ok: false, error: 'Could not save.' });
    expect(t.requests('PATCH', '/api/me')).toEqual([]);
  });

  it('the person profile comes from the user document; photos go up as bytes and come back once', async () => {
    expect(await uploadPersonPhoto(new Blob([new Uint8Array([9, 8, 7])], { type: 'image/jpeg' }))).toEqual({ ok: true });
    expect(await savePersonProfile({ messagingName: 'Mia', socialAllowDm: true })).toEqual({ ok: true });
    expect(await fetchPersonProfile('u_owner')).toEqual({ messagingName: 'Mia', allowDm: true, hasPhoto: true });
    const photo = await fetchPersonPhoto('u_owner');
    expect([...new Uint8Array(await photo!.arrayBuffer())]).toEqual([9, 8, 7]);
  });

  it('the vessel photo and card are read as another of my vessels sees them', async () => {
    as('u_stranger');
    expect(await saveVesselProfile('v_other', { publicName: 'Osprey', vesselType: 'sloop', loa: '34 ft' })).toEqual({ ok: true });
    expect(await uploadVesselPhoto('v_other', new Blob([new Uint8Array([5])], { type: 'image/jpeg' }))).toEqual({ ok: true });
    as('u_owner');
    expect(await fetchVesselCard('v_other', 'v_boat')).toEqual({ publicName: 'Osprey', homePort: '', vesselType: 'sloop', loa: '34 ft', hasPhoto: true });
    expect((await fetchVesselPhoto('v_other', 'v_boat'))?.size).toBe(1);
  });
});

describe('the cloud refuses what the page would not ask', () => {
  it('a card or photo asked as a vessel the caller is not crew of', async () => {
    expect(await fetchVesselCard('v_boat', 'v_other')).toBeNull();
    expect(await fetchVesselPhoto('v_boat', 'v_other')).toBeNull();
    expect(t.requests('GET', '/api/vessel/card')[0].status).toBe(403);
  });

  it('a person photo asked by a stranger; shown to the crew of a vessel the person is a friend of', async () => {
    as('u_stranger');
    await uploadPersonPhoto(new Blob([new Uint8Array([1])], { type: 'image/jpeg' }));
    as('u_owner');
    expect(await fetchPersonPhoto('u_stranger')).toBeNull();
    expect(t.requests('GET', '/api/person/photo')[0].status).toBe(403);
    t.cloud.setDoc('vehicles/v_boat/friends/u_stranger', { email: 'u_stranger@example.test' });
    expect(await fetchPersonPhoto('u_stranger')).not.toBeNull();
  });

  it.each([
    { uid: 'u_owner', save: true },
    { uid: 'u_co', save: true },
    { uid: 'u_mon', save: false },
    { uid: 'u_stranger', save: false },
  ])('status page changes by $uid: $save', async ({ uid, save }) => {
    as(uid);
    const audiences = withCell(emptyStatusPageAudiences(), 'name', 'public', true);
    const saved = await saveStatusPage('v_boat', audiences);
    const reset = await resetStatusPageLink('v_boat');
    expect([saved.ok, reset.ok]).toEqual([save, save]);
    if (!saved.ok) expect(saved.status).toBe(403);
  });

  it('pairing codes need add_friend; the demo vessel is never written', async () => {
    as('u_mon');
    expect((await requestVesselPairingCode('v_boat', false)).ok).toBe(false);
    as('u_owner');
    const code = await requestVesselPairingCode('v_boat', false);
    expect(code.ok && /^[A-Z0-9]{4}$/.test(code.code)).toBe(true);
    seedVessel(t.cloud, 'demo-vehicle', 'u_owner');
    expect(await saveVesselProfile('demo-vehicle', { publicName: 'X' })).toEqual({ ok: false, error: 'The demo vessel is read-only.' });
  });
});

describe('the status page link', () => {
  it('saving creates the link; a view ticket opens the share host', async () => {
    const first = await saveStatusPage('v_boat', withCell(emptyStatusPageAudiences(), 'position', 'public', true));
    if (!first.ok) throw new Error(first.error);
    expect(first.settings.audiences.position.public).toBe(true);
    const ticket = await requestStatusPageViewTicket(first.settings.token!);
    expect(ticket.ok && new URL(ticket.url).host).toBe(SHARE_HOST_FOR_TESTS);
    const reset = await resetStatusPageLink('v_boat');
    expect(reset.ok && reset.settings.token).not.toBe(first.settings.token);
  });

  it.each([
    { name: 'http', answer: { ticket: 't', url: `http://${SHARE_HOST_FOR_TESTS}/s/t` } },
    { name: 'another host', answer: { ticket: 't', url: `https://${SHARE_HOST_FOR_TESTS}.evil/s/t` } },
    { name: 'another path', answer: { ticket: 't', url: `https://${SHARE_HOST_FOR_TESTS}/x/t` } },
    { name: 'an empty ticket', answer: { ticket: '', url: `https://${SHARE_HOST_FOR_TESTS}/s/t` } },
  ])('a ticket answer with $name is refused', async ({ answer }) => {
    t.cloud.fail({ path: '/api/vessel/status-page/view-ticket', status: 200, json: answer });
    expect(await requestStatusPageViewTicket(TOKEN)).toEqual({ ok: false, error: 'unexpected response' });
  });

  it('a token of the wrong form is not sent', async () => {
    expect(await requestStatusPageViewTicket('ABC')).toEqual({ ok: false, error: 'bad token' });
    expect(t.requests('POST', '/api/vessel/status-page/view-ticket')).toEqual([]);
  });
});
