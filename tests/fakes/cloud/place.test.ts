// The fake cloud's marina and dock routes as a peer sees them over HTTP: each refusal, and
// what the staff hand posts.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, mayRead, startFakeCloud, type FakeCloud } from './index';

let cloud: FakeCloud;
let now = 1_800_000_000_000;

beforeAll(async () => {
  cloud = await startFakeCloud({ now: () => now });
});
afterAll(() => cloud.close());
beforeEach(() => {
  now = 1_800_000_000_000;
  cloud.state.reset();
  cloud.marinas.reset();
  cloud.place.dropDeviceHealth = false;
  // v1: Olga's, Mona monitors. v2: Xeno's. v3: Sam's, not in the marina.
  cloud.setDoc('vehicles/v1', { owner: 'olga', name: 'Osprey', members: { mona: { role: 'monitor' } } });
  cloud.setDoc('vehicles/v2', { owner: 'xeno', name: 'Xebec' });
  cloud.setDoc('vehicles/v3', { owner: 'sam', name: 'Skiff' });
  cloud.marinas.addMarina({ id: 'm1', name: 'Harbour', vehicleIds: ['v1', 'v2'], adminVids: ['v1'], facilityUids: ['staff1'], lat: 1, lon: 2 });
  cloud.marinas.addDock({ id: 'd1', dockLabel: 'Pier 3', marinaId: 'm1', vehicleIds: ['v1'], adminVids: ['v1'] });
});

async function call(path: string, uid: string, body?: unknown, method = 'POST') {
  const headers: Record<string, string> = { Authorization: `Bearer ${makeEmulatorStyleToken(uid, { nowMs: now })}` };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const res = await fetch(cloud.url + '/api/docks/' + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  return { status: res.status, json: (await res.json()) as Record<string, unknown> };
}

describe('refusals', () => {
  const event = () => cloud.place.postEvent('m1', { title: 'Raft-up', startAt: now + 3_600_000, rsvp: true, capacity: 2 });
  it.each([
    { what: 'a notice by a non-administrator', uid: 'xeno', path: 'post', body: { vid: 'v2', placeKind: 'marina', marinaId: 'm1', kind: 'notice', body: 'hi' }, status: 403 },
    { what: 'a post for a vessel the caller is not crew of', uid: 'xeno', path: 'post', body: { vid: 'v1', placeKind: 'marina', marinaId: 'm1', kind: 'post', body: 'hi' }, status: 403 },
    { what: 'a post in a place the vessel is not in', uid: 'sam', path: 'post', body: { vid: 'v3', placeKind: 'marina', marinaId: 'm1', kind: 'post', body: 'hi' }, status: 403 },
    { what: 'a slip by a non-administrator', uid: 'xeno', path: 'slip', body: { vid: 'v2', dockId: 'd1', vehicleId: 'v1', slip: 'A1' }, status: 403 },
    { what: 'a dock code by a non-administrator', uid: 'xeno', path: 'invite', body: { vid: 'v2', dockId: 'd1' }, status: 403 },
    { what: 'locate by a non-administrator', uid: 'xeno', path: 'locate', body: { vid: 'v2', placeKind: 'marina', marinaId: 'm1', lat: 1, lon: 1, radiusM: 400 }, status: 403 },
    { what: 'alarm sharing by a monitor', uid: 'mona', path: 'watch/grant', body: { vid: 'v1', marinaId: 'm1', categories: ['flood'] }, status: 403 },
    { what: 'stopping alarm sharing by a monitor', uid: 'mona', path: 'watch/revoke', body: { vid: 'v1', marinaId: 'm1' }, status: 403 },
    { what: 'a category outside the shareable list', uid: 'olga', path: 'watch/grant', body: { vid: 'v1', marinaId: 'm1', categories: ['flood', 'location'] }, status: 400 },
    { what: 'leaving a marina while in one of its docks', uid: 'olga', path: 'marinas/leave', body: { vid: 'v1', marinaId: 'm1' }, status: 409 },
    { what: 'a wrong dock code', uid: 'xeno', path: 'join', body: { vid: 'v2', code: 'ZZZZ' }, status: 404 },
    { what: 'restarting a dock with a boat', uid: 'xeno', path: 'restart', body: { vid: 'v2', dockId: 'd1' }, status: 409 },
    { what: 'an RSVP over 20', uid: 'xeno', path: 'events/rsvp', body: () => ({ vid: 'v2', marinaId: 'm1', eventId: event(), headcount: 21 }), status: 400 },
    { what: 'an RSVP over capacity', uid: 'xeno', path: 'events/rsvp', body: () => ({ vid: 'v2', marinaId: 'm1', eventId: event(), headcount: 3 }), status: 409 },
  ])('$what → $status', async ({ uid, path, body, status }) => {
    const sent = typeof body === 'function' ? body() : body;
    expect((await call(path, uid, sent)).status).toBe(status);
  });

  it('removing another vessel’s post needs an administrator', async () => {
    const own = await call('post', 'olga', { vid: 'v1', placeKind: 'marina', marinaId: 'm1', kind: 'post', body: 'mine' });
    expect((await call('post-remove', 'xeno', { vid: 'v2', placeKind: 'marina', marinaId: 'm1', postId: own.json.postId })).status).toBe(403);
    const theirs = await call('post', 'xeno', { vid: 'v2', placeKind: 'marina', marinaId: 'm1', kind: 'post', body: 'theirs' });
    expect((await call('post-remove', 'olga', { vid: 'v1', placeKind: 'marina', marinaId: 'm1', postId: theirs.json.postId })).status).toBe(200);
  });

  it('restarting a staffed or held dock is refused; an empty one is taken over', async () => {
    cloud.marinas.addDock({ id: 'dS', dockLabel: 'Staffed', marinaId: 'm1', facilityUids: ['staff1'] });
    cloud.marinas.addDock({ id: 'dH', dockLabel: 'Held', marinaId: 'm1', extra: { held: true } });
    cloud.marinas.addDock({ id: 'dE', dockLabel: 'Empty', marinaId: 'm1' });
    const listed = await call('marinas/empty-docks?vid=v2&marinaId=m1', 'xeno', undefined, 'GET');
    expect(listed.json.docks).toEqual(
      expect.arrayContaining([
        { dockId: 'dS', name: 'Staffed', restartable: false, vessels: 0, staffed: true, held: false },
        { dockId: 'dH', name: 'Held', restartable: false, vessels: 0, staffed: false, held: true },
      ]),
    );
    expect((await call('restart', 'xeno', { vid: 'v2', dockId: 'dS' })).status).toBe(409);
    expect((await call('restart', 'xeno', { vid: 'v2', dockId: 'dH' })).status).toBe(409);
    expect(await call('restart', 'xeno', { vid: 'v2', dockId: 'dE' })).toEqual({ status: 200, json: { ok: true, name: 'Empty' } });
    expect(cloud.getDoc('docks/dE')).toMatchObject({ vehicleIds: ['v2'], adminVids: ['v2'], participants: ['xeno'] });
  });
});

describe('read rules', () => {
  it.each([
    { path: 'marinas/m1', uid: 'xeno', may: true },
    { path: 'marinas/m1', uid: 'sam', may: false },
    { path: 'marinas/m1/posts/p1', uid: 'staff1', may: true },
    { path: 'marinas/m1/posts/p1', uid: 'sam', may: false },
    { path: 'marinas/m1/presence/v1', uid: 'mona', may: true },
    { path: 'marinas/m1/presence/v1', uid: 'staff1', may: true },
    { path: 'marinas/m1/presence/v1', uid: 'xeno', may: false },
    { path: 'marinas/m1/events/e1/rsvps/v1', uid: 'xeno', may: false },
    { path: 'marinas/m1/events/e1/rsvps/v2', uid: 'xeno', may: true },
  ])('$path for $uid: $may', ({ path, uid, may }) => {
    if (path.split('/').length > 2) cloud.setDoc(path, { vid: 'v1' });
    expect(mayRead(cloud.state.docs, path, uid)).toBe(may);
  });

  it('a marina alarm is read by its vessel’s crew and the staff only', () => {
    cloud.setDoc('marinas/m1/alarms/a1', { vid: 'v1' });
    expect(['olga', 'mona', 'staff1', 'xeno', 'sam'].map((u) => mayRead(cloud.state.docs, 'marinas/m1/alarms/a1', u))).toEqual([true, true, true, false, false]);
  });
});

describe('the staff hand', () => {
  it('posts arrivals and departures only for vessels that announce them', async () => {
    expect(cloud.place.postMovement('marina', 'm1', 'v2', 'departure')).toBeNull();
    await call('announce', 'xeno', { vid: 'v2', placeKind: 'marina', marinaId: 'm1', on: true });
    const id = cloud.place.postMovement('marina', 'm1', 'v2', 'departure');
    expect(cloud.getDoc(`marinas/m1/posts/${id}`)).toMatchObject({ kind: 'departure', body: 'Xebec left', authorVehicleId: 'v2' });
  });

  it('raises alarms only in shared categories; grants answer device health unless the server is older', async () => {
    expect(cloud.place.raiseAlarm('m1', 'v1', 'flood', 'Bilge high')).toBeNull();
    expect((await call('watch/grant', 'olga', { vid: 'v1', marinaId: 'm1', categories: ['flood'], shareDeviceHealth: true })).json).toEqual({
      ok: true,
      categories: ['flood'],
      shareDeviceHealth: true,
    });
    expect(cloud.place.raiseAlarm('m1', 'v1', 'battery', 'Low')).toBeNull();
    const alarmId = cloud.place.raiseAlarm('m1', 'v1', 'flood', 'Bilge high')!;
    cloud.place.acknowledgeAlarm('m1', alarmId, 'on it');
    expect(cloud.getDoc(`marinas/m1/alarms/${alarmId}`)).toMatchObject({ vid: 'v1', state: 'acknowledged', ackNote: 'on it', ackAt: now });
    cloud.place.dropDeviceHealth = true;
    expect((await call('watch/grant', 'olga', { vid: 'v1', marinaId: 'm1', categories: ['flood', 'battery'], shareDeviceHealth: true })).json).toEqual({
      ok: true,
      categories: ['flood', 'battery'],
    });
  });

  it('leaving a dock, then the marina, drops the vessel’s crew from both and from the threads', async () => {
    expect((await call('leave', 'olga', { vid: 'v1', dockId: 'd1' })).status).toBe(200);
    expect((await call('marinas/leave', 'olga', { vid: 'v1', marinaId: 'm1' })).status).toBe(200);
    expect(cloud.getDoc('marinas/m1')).toMatchObject({ vehicleIds: ['v2'], participants: ['staff1', 'xeno'] });
    expect(cloud.getDoc('messageThreads/group_marina_m1')).toMatchObject({ participants: ['staff1', 'xeno'] });
    expect(cloud.getDoc('messageThreads/group_dock_d1')).toMatchObject({ participants: [] });
  });
});

it('a dock code from its administrator lets another vessel of the marina join, typed in any case', async () => {
  const invite = await call('invite', 'olga', { vid: 'v1', dockId: 'd1' });
  const code = String(invite.json.code);
  expect(code).toMatch(/^[A-Z0-9]{4,5}$/);
  expect((await call('join', 'xeno', { vid: 'v2', code: code.toLowerCase() })).json).toEqual({ ok: true, dockId: 'd1' });
  expect(cloud.getDoc('docks/d1')).toMatchObject({ vehicleIds: ['v1', 'v2'], adminVids: ['v1'] });
  expect((await call('join', 'sam', { vid: 'v3', code })).status).toBe(403);
});
