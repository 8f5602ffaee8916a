import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { DEFAULT_WORKER_URL } from '../../core/base/constants';
import type { CloudCallOptions, CloudFetch } from '../../core/cloud/cloudClient';
import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import {
  floatPlanExpiry,
  HOUR_MS,
  isFloatPlanActive,
  listFloatPlanShares,
  pruneFloatPlanShares,
  publishFloatPlan,
  readFloatPlan,
  shareFloatPlan,
  unshareFloatPlan,
  withdrawFloatPlan,
} from './floatPlan';
import type { TripRoute } from '../route/tripRoute';

const VID = 'v_boat';
const OWNER = 'u_owner';
const MONITOR = 'u_monitor';
let cloud: FakeCloud;
let now = 1_800_000_000_000;

const toFakeCloud = (cloudUrl: string): CloudFetch => (url, init) => {
  if (!url.startsWith(DEFAULT_WORKER_URL + '/')) throw new Error(`unexpected address ${url}`);
  return fetch(cloudUrl + url.slice(DEFAULT_WORKER_URL.length), init);
};
const as = (uid: string): CloudCallOptions => ({ getIdToken: () => makeEmulatorStyleToken(uid, { nowMs: now }), fetchFn: toFakeCloud(cloud.url) });

const route: TripRoute = {
  id: 'r1',
  name: 'Erie → Dover',
  waypoints: [
    { id: 'a', name: 'Erie', lat: 42.13, lon: -80.09, via: 'placed' },
    { id: 'b', name: '', lat: 42.5, lon: -80.1, via: 'routed' },
    { id: 'c', name: 'Port Dover', lat: 42.78, lon: -80.2, via: 'placed' },
  ],
  plannedSpeedKts: 6,
  departAt: 1_800_000_000_000.4,
  updatedAt: 5,
};

beforeAll(async () => {
  cloud = await startFakeCloud({ now: () => now });
});
afterAll(() => cloud.close());
beforeEach(() => {
  cloud.state.reset();
  cloud.setDoc(`vehicles/${VID}`, { owner: OWNER, members: { [MONITOR]: { role: 'monitor' } } });
});

describe('the float plan against the fake cloud', () => {
  it('publishes the route, reads it back and withdraws it', async () => {
    expect(await publishFloatPlan(VID, route, as(OWNER))).toEqual({ ok: true });
    const put = cloud.state.requests.find((r) => r.method === 'PUT')!;
    expect(put.body).toEqual({
      vid: VID,
      id: 'r1',
      name: 'Erie → Dover',
      waypoints: [
        { id: 'a', name: 'Erie', lat: 42.13, lon: -80.09 },
        { id: 'b', lat: 42.5, lon: -80.1 },
        { id: 'c', name: 'Port Dover', lat: 42.78, lon: -80.2 },
      ],
      plannedSpeedKts: 6,
      departAt: 1_800_000_000_000,
    });
    const plan = await readFloatPlan(VID, as(MONITOR));
    expect(plan?.route.waypoints.map((w) => w.id)).toEqual(['a', 'b', 'c']);
    expect(plan?.updatedAt).toBe(now);
    expect(await withdrawFloatPlan(VID, as(OWNER))).toEqual({ ok: true });
    expect(await readFloatPlan(VID, as(OWNER))).toBeNull();
  });

  it('a refused or failing withdrawal is reported, not swallowed', async () => {
    await publishFloatPlan(VID, route, as(OWNER));
    expect((await withdrawFloatPlan(VID, as(MONITOR))).ok).toBe(false);
    cloud.fail({ path: '/api/floatplan', method: 'DELETE', html: true });
    expect((await withdrawFloatPlan(VID, as(OWNER))).ok).toBe(false);
    expect(await readFloatPlan(VID, as(OWNER))).not.toBeNull();
  });

  it('publishes only 1 to 500 waypoints', async () => {
    expect((await publishFloatPlan(VID, { ...route, waypoints: [] }, as(OWNER))).ok).toBe(false);
    const many = Array.from({ length: 501 }, (_, i) => ({ ...route.waypoints[0], id: `w${i}` }));
    expect((await publishFloatPlan(VID, { ...route, waypoints: many }, as(OWNER))).ok).toBe(false);
    expect(cloud.state.requests.length).toBe(0);
  });

  it('shares with friends until they expire; pruning removes the expired ones', async () => {
    expect((await shareFloatPlan(VID, 'u_f1', 'f1@example.com', now, now, as(OWNER))).ok).toBe(false);
    expect(cloud.state.requests.length).toBe(0);
    expect(await shareFloatPlan(VID, 'u_f1', 'f1@example.com', now + HOUR_MS + 0.6, now, as(OWNER))).toEqual({ ok: true });
    now += 10;
    expect(await shareFloatPlan(VID, 'u_f2', null, now + 5 * HOUR_MS, now, as(OWNER))).toEqual({ ok: true });
    let shares = await listFloatPlanShares(VID, as(OWNER));
    expect(shares.map((s) => [s.friendUid, s.email, s.createdBy])).toEqual([['u_f2', null, OWNER], ['u_f1', 'f1@example.com', OWNER]]);
    expect(shares[1].expiresAt).toBe(now - 10 + HOUR_MS + 1);
    now += 2 * HOUR_MS;
    expect(shares.map((s) => isFloatPlanActive(s, now))).toEqual([true, false]);
    expect(await pruneFloatPlanShares(VID, as(OWNER))).toEqual({ ok: true });
    expect(await unshareFloatPlan(VID, 'u_f2', as(OWNER))).toEqual({ ok: true });
    shares = await listFloatPlanShares(VID, as(OWNER));
    expect(shares).toEqual([]);
  });

  it.each([
    { ms: 60_000, want: HOUR_MS },
    { ms: 24 * HOUR_MS, want: 24 * HOUR_MS },
    { ms: 400 * 24 * HOUR_MS, want: 365 * 24 * HOUR_MS },
  ])('a share of $ms ms ends $want ms later', ({ ms, want }) => expect(floatPlanExpiry(1000, ms)).toBe(1000 + want));
});
