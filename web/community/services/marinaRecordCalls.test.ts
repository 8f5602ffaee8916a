// The stay and service-request calls against the fake cloud over loopback, with the page's
// real feed: what is sent, what the cloud refuses when a call the page would not make is
// made anyway, and that the listeners see the vessel's own records only, live.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { attachFeed, createFeed, type Feed } from '../../core/feed/feed';
import { feedOptionsAs, until } from '../../../tests/fakes/cloud/configTestKit';
import { REQUESTS_NOT_OFFERED as FAKE_NOT_OFFERED } from '../../../tests/fakes/cloud/index';
import { seedMarina, seedVessel, startCommunityCloud, type CommunityTestCloud } from '../testing/communityTestKit';
import type { Stay } from '../stays/stayRecords';
import { REQUESTS_NOT_OFFERED, type RequestMessage, type ServiceRequest } from './requestRecords';
import { cancelAway, cancelStay, listMyStays, markAway, requestSlip, watchMyStays } from '../stays/stayCalls';
import {
  cancelServiceRequest,
  createServiceRequest,
  listMyRequests,
  listServices,
  markRequestRead,
  sendRequestMessage,
  watchMyRequests,
  watchRequestMessages,
} from './serviceCalls';

let t: CommunityTestCloud;
let undo: () => void;
const stops: (() => void)[] = [];

const DAY = 86_400_000;
const iso = (ms: number) => new Date(ms).toISOString().slice(0, 10);
const IN_TWO_DAYS = iso(Date.now() + 2 * DAY);
const IN_FIVE_DAYS = iso(Date.now() + 5 * DAY);

beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  t.cloud.stays.reset();
  t.cloud.marinas.reset();
  seedVessel(t.cloud, 'v_a', 'u_a');
  seedVessel(t.cloud, 'v_b', 'u_b');
  seedMarina(t.cloud, 'harbor', { name: 'Harbor', vehicleIds: ['v_b'], facilityUids: ['u_staff'], transientWelcome: true });
  seedMarina(t.cloud, 'closedMarina', { name: 'Members Only', vehicleIds: ['v_a'], facilityUids: ['u_staff'] });
  undo = t.signIn('u_a');
});
afterEach(() => {
  while (stops.length) stops.pop()!();
  undo();
});

const as = (uid: string) => {
  undo();
  undo = t.signIn(uid);
};

function feedAs(uid: string): Feed {
  const feed = createFeed(feedOptionsAs(t.cloud, uid));
  const detach = attachFeed(feed);
  feed.start();
  stops.push(() => {
    detach();
    feed.stop();
  });
  return feed;
}

async function slipRequested(): Promise<string> {
  const a = await requestSlip('v_a', 'harbor', { arrive: IN_TWO_DAYS, depart: IN_FIVE_DAYS, contact: { name: 'Ann' } });
  expect(a).toMatchObject({ ok: true });
  return String((a as unknown as { stayId: string }).stayId);
}

describe('stays', () => {
  it('sends exactly the dates, power, notes and contact, and lists the stay with its marina name', async () => {
    await requestSlip('v_a', 'harbor', { arrive: IN_TWO_DAYS, depart: IN_FIVE_DAYS, power: '30A', notes: '42 ft', contact: { name: 'Ann', email: 'ann@boat.test' } });
    expect(t.requests('POST', '/api/docks/stays/request')[0].body).toEqual({
      vid: 'v_a',
      marinaId: 'harbor',
      arrive: IN_TWO_DAYS,
      depart: IN_FIVE_DAYS,
      power: '30A',
      notes: '42 ft',
      contact: { name: 'Ann', email: 'ann@boat.test' },
    });
    const listed = await listMyStays('v_a');
    expect(listed.ok && listed.stays.map((s) => [s.marinaName, s.state, s.nights, s.power])).toEqual([['Harbor', 'requested', 3, '30A']]);
  });

  it.each([
    {
      name: 'a slip request where the marina takes no visiting boats',
      run: () => requestSlip('v_a', 'closedMarina', { arrive: IN_TWO_DAYS, depart: IN_FIVE_DAYS, contact: {} }),
      status: 403,
    },
    { name: 'a slip request for a vessel the caller is not crew of', run: () => requestSlip('v_b', 'harbor', { arrive: IN_TWO_DAYS, depart: IN_FIVE_DAYS, contact: {} }), status: 403 },
    { name: 'a slip request with an impossible date', run: () => requestSlip('v_a', 'harbor', { arrive: '2030-02-30', depart: IN_FIVE_DAYS, contact: {} }), status: 400 },
    { name: 'a slip request with an e-mail and no name', run: () => requestSlip('v_a', 'harbor', { arrive: IN_TWO_DAYS, depart: IN_FIVE_DAYS, contact: { email: 'a@b.co' } }), status: 400 },
    { name: 'an away window from a vessel without a seasonal slip', run: () => markAway('v_a', 'closedMarina', IN_TWO_DAYS, IN_FIVE_DAYS), status: 403 },
  ])('the cloud refuses $name', async ({ run, status }) => {
    const a = await run();
    expect(a).toMatchObject({ ok: false, status });
  });

  it('refuses another vessel’s stay and one past confirmed, and cancels a confirmed one', async () => {
    const stayId = await slipRequested();
    as('u_b');
    expect(await cancelStay('v_b', 'harbor', stayId)).toMatchObject({ ok: false, status: 403 });
    as('u_a');
    t.cloud.stays.confirmStay('harbor', stayId, '12');
    expect(await cancelStay('v_a', 'harbor', stayId)).toMatchObject({ ok: true });
    expect(t.cloud.getDoc(`marinas/harbor/stays/${stayId}`)?.state).toBe('cancelled');
    const second = await slipRequested();
    t.cloud.stays.confirmStay('harbor', second);
    t.cloud.stays.markArrived('harbor', second);
    expect(await cancelStay('v_a', 'harbor', second)).toMatchObject({ ok: false, status: 409 });
    expect(await cancelAway('v_a', 'harbor', second)).toMatchObject({ ok: false, status: 409 });
  });

  it('lets a seasonal holder mark away and withdraw it', async () => {
    t.cloud.stays.addSeasonalHolder('closedMarina', 'v_a');
    const a = await markAway('v_a', 'closedMarina', IN_TWO_DAYS, IN_FIVE_DAYS);
    expect(a).toMatchObject({ ok: true });
    expect(t.requests('POST', '/api/docks/stays/away')[0].body).toEqual({ vid: 'v_a', marinaId: 'closedMarina', arrive: IN_TWO_DAYS, depart: IN_FIVE_DAYS });
    const stayId = String((a as unknown as { stayId: string }).stayId);
    expect(await cancelStay('v_a', 'closedMarina', stayId)).toMatchObject({ ok: false, status: 409 });
    expect(await cancelAway('v_a', 'closedMarina', stayId)).toMatchObject({ ok: true });
  });

  it('refuses more slip requests than the daily count', async () => {
    t.cloud.stays.dailyLimits.slipRequests = 1;
    await slipRequested();
    expect(await requestSlip('v_a', 'harbor', { arrive: IN_TWO_DAYS, depart: IN_FIVE_DAYS, contact: {} })).toMatchObject({ ok: false, status: 429 });
  });

  it('follows the vessel’s own stays live; another vessel’s never arrive, even to a crew of both marinas', async () => {
    // u_b is crew of v_b, a member of the marina, and so a participant of it.
    as('u_b');
    const other = await requestSlip('v_b', 'harbor', { arrive: IN_TWO_DAYS, depart: IN_FIVE_DAYS, contact: {} });
    expect(other).toMatchObject({ ok: true });
    as('u_a');
    const stayId = await slipRequested();

    feedAs('u_a');
    let seenA: Stay[] = [];
    stops.push(watchMyStays('harbor', 'v_a', (s) => (seenA = s)));
    await until(() => seenA.length === 1, 'the vessel’s stay');
    t.cloud.stays.confirmStay('harbor', stayId, '12');
    await until(() => seenA[0]?.state === 'confirmed', 'the confirmation');
    expect(seenA.map((s) => [s.stayId, s.slipLabel, s.vid])).toEqual([[stayId, '12', 'v_a']]);
    // The same crew listening for another of its vessels is sent none of v_a's stays.
    while (stops.length) stops.pop()!();
    seedVessel(t.cloud, 'v_c', 'u_a');
    const feedC = feedAs('u_a');
    let seenC: Stay[] | null = null;
    stops.push(watchMyStays('harbor', 'v_c', (s) => (seenC = s)));
    await until(() => seenC !== null, 'the answer for v_c');
    expect(seenC).toEqual([]);
    expect(Object.keys(feedC.store.view('place:marina:harbor').docs)).toEqual([]);

    while (stops.length) stops.pop()!();
    feedAs('u_b');
    // B asks for v_a's stays: the cloud sends none of them.
    let seenBofA: Stay[] | null = null;
    stops.push(watchMyStays('harbor', 'v_a', (s) => (seenBofA = s)));
    await until(() => seenBofA !== null, 'B’s answer for v_a');
    stops.pop()!();
    let seenB: Stay[] | null = null;
    stops.push(watchMyStays('harbor', 'v_b', (s) => (seenB = s)));
    await until(() => seenB !== null && seenB.length === 1, 'B’s own stay');
    expect(seenB!.map((s) => s.vid)).toEqual(['v_b']);
    expect(seenBofA).toEqual([]);
  });
});

const FUEL = { kind: 'fuel_delivery', label: 'Fuel to the boat', schedule: 'optional' as const, leadTimeMin: 60, deliverToBoat: true };

describe('service requests', () => {
  beforeEach(() => {
    t.cloud.stays.setCatalogue('closedMarina', [FUEL, { kind: 'general_office', label: 'Office' }]);
  });

  const fuel = (over: Record<string, unknown> = {}) =>
    createServiceRequest('v_a', 'closedMarina', { kind: 'fuel_delivery', details: '', fields: { fuelType: 'diesel', gallons: 12.5 }, ...over });

  it('lists the catalogue for a member, and for a vessel staying there', async () => {
    const a = await listServices('v_a', 'closedMarina');
    expect(a.ok && [a.available, a.marinaName, a.entries.map((e) => e.kind)]).toEqual([true, 'Members Only', ['fuel_delivery', 'general_office']]);
    as('u_b');
    expect(await listServices('v_b', 'closedMarina')).toMatchObject({ ok: false, status: 403 });
    t.cloud.stays.setCatalogue('harbor', [FUEL]);
    as('u_a');
    expect(await listServices('v_a', 'harbor')).toMatchObject({ ok: false, status: 403 });
    const stayId = await slipRequested();
    t.cloud.setDoc(`marinas/harbor/stays/${stayId}`, { ...t.cloud.getDoc(`marinas/harbor/stays/${stayId}`)!, state: 'confirmed', arrive: iso(Date.now()) });
    expect(await listServices('v_a', 'harbor')).toMatchObject({ ok: true });
  });

  it('creates a request with what was sent, and refuses one the marina cannot take', async () => {
    const at = Date.now() + 3 * 3600_000;
    const a = await fuel({ wantedAt: at, deliverToBoat: true });
    expect(a).toMatchObject({ ok: true });
    const doc = t.cloud.getDoc(`marinas/closedMarina/serviceRequests/${(a as unknown as { requestId: string }).requestId}`);
    expect(doc).toMatchObject({ vid: 'v_a', status: 'new', kindLabel: 'Fuel to the boat', wantedAt: at, fields: { fuelType: 'diesel', gallons: 12.5 } });

    expect(await fuel({ wantedAt: Date.now() + 10 * 60_000 })).toMatchObject({ ok: false, status: 400 });
    expect(await fuel({ fields: Object.fromEntries(Array.from({ length: 11 }, (_, i) => [`k${i}`, 'v'])) })).toMatchObject({ ok: false, status: 400 });
    expect(await createServiceRequest('v_a', 'closedMarina', { kind: 'laundry', details: '' })).toMatchObject({ ok: false, status: 400 });
    t.cloud.stays.dailyLimits.serviceRequests = 1;
    expect(await fuel()).toMatchObject({ ok: false, status: 429 });
  });

  it('a marina without requests in the app says so in the catalogue and refuses a request with the shared code', async () => {
    expect(FAKE_NOT_OFFERED).toBe(REQUESTS_NOT_OFFERED);
    t.cloud.stays.setCatalogue('closedMarina', [FUEL], false);
    expect(await listServices('v_a', 'closedMarina')).toMatchObject({ ok: true, available: false, entries: [] });
    expect(await fuel()).toMatchObject({ ok: false, status: 403, code: REQUESTS_NOT_OFFERED });
  });

  it('cancels only a cancellable request of the vessel', async () => {
    const id = ((await fuel()) as unknown as { requestId: string }).requestId;
    const other = ((await fuel()) as unknown as { requestId: string }).requestId;
    as('u_b');
    expect(await cancelServiceRequest('v_b', 'closedMarina', id)).toMatchObject({ ok: false, status: 403 });
    as('u_a');
    t.cloud.stays.startRequest('closedMarina', id);
    expect(await cancelServiceRequest('v_a', 'closedMarina', id)).toMatchObject({ ok: false, status: 409 });
    t.cloud.stays.scheduleRequest('closedMarina', other, Date.now() + DAY);
    expect(await cancelServiceRequest('v_a', 'closedMarina', other)).toMatchObject({ ok: true });
    const mine = await listMyRequests('v_a');
    expect(mine.ok && mine.requests.map((r) => [r.requestId, r.status, r.marinaName])).toEqual(
      expect.arrayContaining([
        [id, 'in_progress', 'Members Only'],
        [other, 'cancelled', 'Members Only'],
      ]),
    );
  });

  it('carries staff messages live, marks the request unread and read, and keeps the thread to its crew', async () => {
    const id = ((await fuel()) as unknown as { requestId: string }).requestId;
    feedAs('u_a');
    let requests: ServiceRequest[] = [];
    let messages: RequestMessage[] = [];
    stops.push(watchMyRequests('closedMarina', 'v_a', (r) => (requests = r)));
    stops.push(watchRequestMessages('closedMarina', id, (m) => (messages = m)));
    await until(() => requests.length === 1, 'the request');
    t.cloud.stays.staffMessage('closedMarina', id, { uid: 'u_staff', authorName: 'Dock office' }, 'On our way at 3');
    await until(() => requests[0]?.unreadForCrew === true && messages.length === 1, 'the staff message');
    expect(await sendRequestMessage('v_a', 'closedMarina', id, 'Thanks!')).toMatchObject({ ok: true });
    await until(() => messages.length === 2, 'the reply');
    expect(messages.map((m) => [m.by, m.body])).toEqual([
      ['staff', 'On our way at 3'],
      ['crew', 'Thanks!'],
    ]);
    expect(await markRequestRead('v_a', 'closedMarina', id)).toMatchObject({ ok: true });
    await until(() => requests[0]?.unreadForCrew === false, 'read');

    // v_b's crew is a participant of a marina where v_a is a member, yet reads nothing of it.
    t.cloud.marinas.addVessel('marina', 'closedMarina', 'v_b');
    expect(t.cloud.marinas.isParticipant('marina', 'closedMarina', 'u_b')).toBe(true);
    stops.pop()!();
    stops.pop()!();
    while (stops.length) stops.pop()!();
    feedAs('u_b');
    let seen: ServiceRequest[] | null = null;
    let thread: RequestMessage[] | null = null;
    stops.push(watchMyRequests('closedMarina', 'v_b', (r) => (seen = r)));
    stops.push(watchRequestMessages('closedMarina', id, (m) => (thread = m)));
    await until(() => seen !== null && thread !== null, 'B’s listeners');
    expect([seen, thread]).toEqual([[], []]);
    as('u_b');
    expect(await sendRequestMessage('v_b', 'closedMarina', id, 'hi')).toMatchObject({ ok: false, status: 403 });
  });
});
