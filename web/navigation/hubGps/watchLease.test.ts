import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { DEFAULT_WORKER_URL } from '../../core/base/constants';
import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { advance, positionTestPage, toFakeCloud, type PositionTestPage } from '../testing/positionKit';
import {
  WatchLeaseScheduler,
  hubWatchLeaseActive,
  requestHubWatchLease,
  resetHubWatchLease,
  type WatchLeaseAnswer,
} from './watchLease';

describe('requestHubWatchLease against the fake cloud', () => {
  let cloud: FakeCloud;
  let page: PositionTestPage;

  beforeAll(async () => {
    cloud = await startFakeCloud();
  });
  afterAll(() => cloud.close());

  beforeEach(() => {
    page = positionTestPage('v_lease01', Date.now());
    page.env({
      idToken: async () => makeEmulatorStyleToken('u_skipper'),
      lanFetch: toFakeCloud(cloud.url),
    });
    cloud.feed.script.leaseAnswer = null;
    cloud.feed.script.leaseStatus = null;
    cloud.feed.watchRequests.length = 0;
    resetHubWatchLease();
  });
  afterEach(() => page.done());

  it('sends {vid, leaseSec: 120} and holds the lease end', async () => {
    // The fake cloud stamps the lease on the real clock, which has moved on from the page's
    // (held) clock by however long a busy machine took; the end is checked against its own.
    const before = Date.now();
    const answer = await requestHubWatchLease();
    const after = Date.now();
    expect(answer).toEqual({ ok: true, leaseUntil: expect.any(Number) });
    expect(cloud.feed.watchRequests).toEqual([{ vid: 'v_lease01', leaseSec: 120 }]);
    const until = answer.ok ? answer.leaseUntil : 0;
    expect(until).toBeGreaterThanOrEqual(before + 120_000);
    expect(until).toBeLessThanOrEqual(after + 120_000);
    expect(hubWatchLeaseActive(page.clock.now())).toBe(true);
    expect(hubWatchLeaseActive(until - 1)).toBe(true);
    expect(hubWatchLeaseActive(until)).toBe(false);
  });

  it.each([
    { name: '404 is unsupported', status: 404, body: null, want: 'unsupported' },
    { name: '429 is the backstop', status: 429, body: null, want: 'backstop' },
    { name: '500 is an error', status: 500, body: null, want: 'error' },
    { name: 'disabled', status: null, body: { disabled: true }, want: 'disabled' },
    { name: 'ok false is an error', status: null, body: { ok: false }, want: 'error' },
  ])('$name, and the lease end goes to 0', async ({ status, body, want }) => {
    await requestHubWatchLease();
    expect(hubWatchLeaseActive(page.clock.now())).toBe(true);
    cloud.feed.script.leaseStatus = status;
    cloud.feed.script.leaseAnswer = body;
    expect(await requestHubWatchLease()).toEqual({ ok: false, reason: want });
    expect(hubWatchLeaseActive(page.clock.now())).toBe(false);
  });

  it('asks nothing for the demo vessel or when signed out', async () => {
    page.storage.setItem('lt_active_vehicle_id', 'demo-vehicle');
    expect(await requestHubWatchLease()).toEqual({ ok: false, reason: 'disabled' });
    page.storage.setItem('lt_active_vehicle_id', 'v_lease01');
    page.env({ idToken: async () => null });
    expect(await requestHubWatchLease()).toEqual({ ok: false, reason: 'signed-out' });
    expect(cloud.feed.watchRequests).toEqual([]);
  });

  it('sends the identity token to no other base', async () => {
    page.env({ workerBase: () => 'https://elsewhere.example' });
    expect(await requestHubWatchLease()).toEqual({ ok: false, reason: 'error' });
    expect(cloud.feed.watchRequests).toEqual([]);
    expect(DEFAULT_WORKER_URL).not.toBe('https://elsewhere.example');
  });
});

describe('WatchLeaseScheduler', () => {
  let page: PositionTestPage;
  beforeEach(() => {
    page = positionTestPage('v_lease01');
  });
  afterEach(() => page.done());

  function rig(answers: WatchLeaseAnswer[] = []) {
    const sends: number[] = [];
    const scheduler = new WatchLeaseScheduler({
      clock: page.clock,
      request: async () => {
        sends.push(page.clock.now());
        return answers.shift() ?? { ok: true, leaseUntil: page.clock.now() + 120_000 };
      },
    });
    const t0 = page.clock.now();
    return { scheduler, sends, since: () => sends.map((t) => (t - t0) / 1000) };
  }

  it('sends at once when eligible, then every 60 s while ok', async () => {
    const r = rig();
    r.scheduler.setActive(true);
    await advance(page.clock, 185_000, 1_000);
    expect(r.since()).toEqual([0, 60, 120, 180]);
  });

  it('429 retries after 5 minutes', async () => {
    const r = rig([{ ok: false, reason: 'backstop' }]);
    r.scheduler.setActive(true);
    await advance(page.clock, 400_000, 1_000);
    expect(r.since()).toEqual([0, 300, 360]);
  });

  it('stops after an hour without interaction and resumes on the next key press', async () => {
    const r = rig();
    r.scheduler.setActive(true);
    await advance(page.clock, 2 * 3_600_000, 10_000);
    const sent = r.sends.length;
    expect(r.since().at(-1)).toBeLessThan(3_600);
    expect(page.clock.pending()).toEqual([]);
    r.scheduler.noteInteraction();
    await advance(page.clock, 1_000, 1_000);
    expect(r.sends.length).toBe(sent + 1);
    expect(r.since().at(-1)).toBe(7_200);
  });

  it.each([
    { name: 'hidden', apply: (s: WatchLeaseScheduler) => s.setVisible(false) },
    { name: 'unfocused', apply: (s: WatchLeaseScheduler) => s.setFocused(false) },
    { name: 'inactive', apply: (s: WatchLeaseScheduler) => s.setActive(false) },
  ])('sends nothing while $name', async ({ apply }) => {
    const r = rig();
    r.scheduler.setActive(true);
    await advance(page.clock, 1_000, 1_000);
    apply(r.scheduler);
    await advance(page.clock, 600_000, 10_000);
    expect(r.sends).toHaveLength(1);
  });

  it('after a pause sends at once when overdue', async () => {
    const r = rig();
    r.scheduler.setActive(true);
    await advance(page.clock, 1_000, 1_000);
    r.scheduler.setVisible(false);
    await advance(page.clock, 300_000, 10_000);
    r.scheduler.setVisible(true);
    await advance(page.clock, 1_000, 1_000);
    expect(r.since()).toEqual([0, 301]);
  });
});
