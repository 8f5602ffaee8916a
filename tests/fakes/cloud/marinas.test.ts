// The fake cloud's marina base as a peer sees it: participants that follow the member
// vessels' crews and the staff, the group threads, who may read a place (over the read API
// and over the feed's place topic), joining by id and by code, and the unknown routes.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { attachFeed, createFeed, type Feed } from '../../../web/core/feed/feed';
import { subscribeDoc, type FeedListenerError } from '../../../web/core/feed/listeners';
import { feedOptionsAs, until } from './configTestKit';
import { NO_SUCH_PATH_SENTENCE } from './http';
import { makeEmulatorStyleToken, startFakeCloud, UNKNOWN_ROUTE_FAULT, type FakeCloud } from './index';
import { WAIT_LIMIT_MS } from '../../limits';

let cloud: FakeCloud;
beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(() => cloud.close());
beforeEach(() => {
  cloud.state.reset();
  cloud.marinas.reset();
  cloud.setDoc('vehicles/v_aurora', { owner: 'olga', allowedUsers: ['olga', 'mona'], members: { mona: { role: 'monitor' } } });
  cloud.setDoc('vehicles/v_brine', { owner: 'bert', allowedUsers: ['bert'] });
  cloud.setDoc('vehicles/v_other', { owner: 'xeno', allowedUsers: ['xeno'] });
  cloud.marinas.addMarina({ id: 'm_quay', name: 'North Quay', code: 'QY42', vehicleIds: ['v_aurora'], facilityUids: ['staff1'] });
  cloud.marinas.addMarina({ id: 'm_hidden', name: 'Unlisted Basin', listed: false });
});

async function call(method: string, path: string, uid: string, body?: unknown) {
  const headers: Record<string, string> = { Authorization: `Bearer ${makeEmulatorStyleToken(uid)}` };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const res = await fetch(cloud.url + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  return { status: res.status, json: (await res.json()) as Record<string, unknown> };
}
const read = (uid: string, path: string) => call('POST', '/api/read', uid, { get: path });
const join = (uid: string, body: Record<string, unknown>) => call('POST', '/api/docks/marinas/join', uid, body);

describe('the fake cloud’s marinas', () => {
  it('participants are the member vessels’ crews and the staff, on the place and its group thread', async () => {
    expect(cloud.getDoc('marinas/m_quay')?.participants).toEqual(['mona', 'olga', 'staff1']);
    expect(cloud.getDoc('messageThreads/group_marina_m_quay')).toMatchObject({ kind: 'group', title: 'North Quay', participants: ['mona', 'olga', 'staff1'] });
    cloud.marinas.addDock({ id: 'd_a', marinaId: 'm_quay', dockLabel: 'Dock A', vehicleIds: ['v_brine'] });
    expect(cloud.getDoc('docks/d_a')).toMatchObject({ marinaName: 'North Quay', participants: ['bert'] });
    expect(cloud.getDoc('messageThreads/group_dock_d_a')?.participants).toEqual(['bert']);
    // A new crew member of a member vessel becomes a participant once the place is refreshed.
    cloud.setDoc('vehicles/v_brine', { owner: 'bert', allowedUsers: ['bert', 'carl'] });
    cloud.marinas.refreshVessel('v_brine');
    expect(cloud.getDoc('docks/d_a')?.participants).toEqual(['bert', 'carl']);
  });

  it.each([
    { who: 'a crew member of a member vessel', uid: 'mona', want: 200 },
    { who: 'the staff', uid: 'staff1', want: 200 },
    { who: 'someone else', uid: 'xeno', want: 403 },
  ])('the read API answers the place and what is below it to $who', async ({ uid, want }) => {
    cloud.setDoc('marinas/m_quay/posts/p1', { text: 'Fuel dock closed' });
    expect((await read(uid, 'marinas/m_quay')).status).toBe(want);
    expect((await read(uid, 'marinas/m_quay/posts/p1')).status).toBe(want);
  });

  describe('over the feed', () => {
    let feed: Feed | null = null;
    let detach: (() => void) | null = null;
    afterEach(() => {
      detach?.();
      feed?.stop();
      feed = null;
    });

    it.each([
      { uid: 'olga', want: 'data' },
      { uid: 'xeno', want: 'refused' },
    ])('the place topic for $uid: $want', async ({ uid, want }) => {
      cloud.setDoc('marinas/m_quay/posts/p1', { text: 'Fuel dock closed' });
      feed = createFeed(feedOptionsAs(cloud, uid));
      detach = attachFeed(feed);
      feed.start();
      let got: string | null = null;
      const stop = subscribeDoc(
        'marinas/m_quay/posts/p1',
        (snap) => (got = String(snap.data()?.text ?? 'none')),
        (e: FeedListenerError) => (got = `refused:${e.code}`),
      );
      await until(() => got !== null, 'an answer on the place topic', WAIT_LIMIT_MS);
      stop();
      expect(got).toBe(want === 'data' ? 'Fuel dock closed' : 'refused:permission-denied');
    });
  });

  it('joins a listed marina by id, and by code in any case; the vessel’s crew become participants', async () => {
    expect(await join('bert', { vid: 'v_brine', marinaId: 'm_quay' })).toEqual({ status: 200, json: { ok: true, marinaId: 'm_quay', name: 'North Quay' } });
    expect(cloud.getDoc('marinas/m_quay')?.vehicleIds).toEqual(['v_aurora', 'v_brine']);
    expect(cloud.getDoc('marinas/m_quay')?.participants).toContain('bert');
    expect((await join('xeno', { vid: 'v_other', code: 'qy42' })).json).toMatchObject({ ok: true, marinaId: 'm_quay' });
    expect(cloud.getDoc('messageThreads/group_marina_m_quay')?.participants).toContain('xeno');
  });

  it.each([
    { what: 'an unlisted marina by id', uid: 'bert', body: { vid: 'v_brine', marinaId: 'm_hidden' }, status: 403, code: 'marina_not_listed' },
    { what: 'a wrong code', uid: 'bert', body: { vid: 'v_brine', code: 'ZZ99' }, status: 404, code: 'invalid_code' },
    { what: 'a vessel the caller is not crew of', uid: 'xeno', body: { vid: 'v_brine', marinaId: 'm_quay' }, status: 403, code: 'permission-denied' },
    { what: 'no marina named', uid: 'bert', body: { vid: 'v_brine' }, status: 400, code: 'invalid_argument' },
  ])('refuses $what', async ({ uid, body, status, code }) => {
    const answer = await join(uid, body);
    expect(answer.status).toBe(status);
    expect(answer.json.code).toBe(code);
    expect(cloud.getDoc('marinas/m_quay')?.vehicleIds).toEqual(['v_aurora']);
  });

  it('an unserved marina path answers "Unknown route", and the fault hook makes a served one do so', async () => {
    for (const path of ['/api/docks/marinas/nope', '/api/network/nope', '/api/marinas/nope']) {
      expect(await call('GET', path, 'olga')).toEqual({ status: 404, json: { code: 'not_found', error: 'Unknown route' } });
    }
    cloud.fail({ path: '/api/docks/marinas/join', ...UNKNOWN_ROUTE_FAULT });
    expect(await join('bert', { vid: 'v_brine', marinaId: 'm_quay' })).toEqual({ status: 404, json: { code: 'not_found', error: 'Unknown route' } });
    expect((await call('GET', '/api/nothing/here', 'olga')).json).toEqual({ code: 'not_found', error: NO_SUCH_PATH_SENTENCE, path: '/api/nothing/here' });
  });
});
