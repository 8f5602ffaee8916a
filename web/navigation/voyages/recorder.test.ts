// The voyage recorder and the trip track on a manual clock, against the fake cloud over
// HTTP on loopback: what reaches the cloud, in which order, and what stays on this device.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import type { CloudCallOptions } from '../../core/cloud/cloudClient';
import { writeVehicleLocation } from '../../core/store/vehicleLocation';
import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { positionTestPage, toFakeCloud, type PositionTestPage } from '../testing/positionKit';
import { readTripTrack, writeUnderway } from './trip';
import { stepUnderwayTrack, stepVoyageTracker } from './tracker';
import { deleteVoyage, fetchVoyageFixes, FINISH_FAILED_TEXT, finishVoyage, listVoyages, readVoyage, startVoyage } from './voyageCloud';
import { readActiveVoyage } from './voyageState';
import { setNavigationEnvironment } from '../navigationEnvironment';

const VID = 'v_voy01';
const OWNER = 'u_owner';
let cloud: FakeCloud;
let page: PositionTestPage;
let restore: () => void;
let uid: string | null;

const options = (extra: Partial<CloudCallOptions> = {}): CloudCallOptions => ({
  fetchFn: toFakeCloud(cloud.url) as CloudCallOptions['fetchFn'],
  getIdToken: () => (uid ? makeEmulatorStyleToken(uid) : null),
  ...extra,
});

beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(() => cloud.close());
beforeEach(() => {
  cloud.state.reset();
  cloud.setDoc(`vehicles/${VID}`, { owner: OWNER });
  uid = OWNER;
  page = positionTestPage(VID, 1_800_000_000_000);
  restore = setNavigationEnvironment({ voyages: { clock: page.clock, cloud: options() } });
});
afterEach(() => {
  restore();
  page.done();
});

/** A position reported now, `metres` north of the start; both recorders step as the frame's hooks would. */
async function fixAfter(ms: number, metres: number): Promise<void> {
  page.clock.advance(ms);
  const ts = page.clock.now();
  writeVehicleLocation({ lat: 50 + metres / 1852 / 60, lon: -4, ts, src: 'nmea' });
  stepUnderwayTrack();
  await stepVoyageTracker();
}

const chunkPuts = () => cloud.state.requests.filter((r) => r.path === '/api/voyages/chunk').map((r) => {
  // A request the fake answered with a fault was not read, so only its status is known.
  const b = r.body as { n: number; fixes: number[] } | undefined;
  return b ? [b.n, b.fixes.length / 3, r.status] : ['fault', r.status];
});

describe('recording a voyage', () => {
  it('two positions 2 s apart: the voyage keeps the first, the trip track both', async () => {
    const { state, error } = await startVoyage(VID, '  Evening sail ', page.clock.now());
    expect(error).toBe('');
    writeUnderway({ vid: VID, startedAt: page.clock.now(), name: 'Evening sail', voyageId: state!.id });
    await fixAfter(1_000, 0);
    await fixAfter(2_000, 10);
    expect(readActiveVoyage()!.chunkFixes).toHaveLength(1);
    expect(readTripTrack({ startedAt: state!.startedAt })).toHaveLength(2);
    const doc = cloud.getDoc(`vehicles/${VID}/voyages/${state!.id}`)!;
    expect(doc).toMatchObject({ id: state!.id, name: 'Evening sail', endedAt: null, fixCount: 0, chunkCount: 0 });
    // The first fix went out at once.
    expect(chunkPuts()).toEqual([[0, 1, 200]]);
  });

  it('closes chunk 0 at 500 fixes, sends a failed close again with the next flush, and the finish counts every fix', async () => {
    const { state } = await startVoyage(VID, '', page.clock.now());
    for (let i = 0; i < 499; i++) await fixAfter(3_000, i * 10);
    cloud.fail({ path: '/api/voyages/chunk', method: 'PUT', status: 503, json: { code: 'unavailable', error: 'Try later.' } });
    await fixAfter(3_000, 4_990);
    let s = readActiveVoyage()!;
    expect([s.chunkIndex, s.priorFixCount, s.chunkFixes.length, s.unsentChunks.map((c) => c.n)]).toEqual([1, 500, 0, [0]]);
    await fixAfter(3_000, 5_000);
    expect(readActiveVoyage()!.chunkIndex).toBe(1);
    expect(readActiveVoyage()!.chunkFixes).toHaveLength(1);
    // A minute after the close (its 20th fix): the unsent chunk 0 first, then the open chunk 1.
    for (let i = 1; i <= 20; i++) await fixAfter(3_000, 5_000 + i * 10);
    const puts = chunkPuts();
    expect(puts.slice(-3)).toEqual([['fault', 503], [0, 500, 200], [1, 20, 200]]);
    s = readActiveVoyage()!;
    expect(s.unsentChunks).toEqual([]);
    // Every write reached the cloud in the order it was made.
    const ns = puts.filter((p) => p[0] !== 'fault').map((p) => p[0] as number);
    expect([...ns].sort((a, b) => a - b)).toEqual(ns);

    const summary = await finishVoyage(s, VID, page.clock.now());
    expect(summary.fixCount).toBe(521);
    expect(summary.chunkCount).toBe(2);
    expect(summary.distanceM).toBeCloseTo(5_200, -1);
    expect(readActiveVoyage()).toBeNull();
    expect(await readVoyage(VID, state!.id)).toMatchObject({ fixCount: 521, chunkCount: 2, endedAt: page.clock.now() });
  });

  it('re-sends the growing open chunk once a minute', async () => {
    await startVoyage(VID, '', page.clock.now());
    for (let i = 0; i < 45; i++) await fixAfter(5_000, i * 5);
    // Fixes at 5 s … 225 s: sent at 5 s, then with the first fix at least 60 s after each send.
    expect(chunkPuts().map((p) => p[1])).toEqual([1, 13, 25, 37]);
  });

  it('finishing right after a close: the chunk count is the closed chunks', async () => {
    const { state } = await startVoyage(VID, '', page.clock.now());
    for (let i = 0; i < 500; i++) await fixAfter(3_000, i);
    const s = readActiveVoyage()!;
    expect(s.chunkFixes).toHaveLength(0);
    const summary = await finishVoyage(s, VID, page.clock.now());
    expect(summary).toMatchObject({ fixCount: 500, chunkCount: 1 });
    expect(cloud.getDoc(`vehicles/${VID}/voyages/${state!.id}`)).toMatchObject({ fixCount: 500, chunkCount: 1 });
  });

  it('a summary the cloud never got is created at the finish', async () => {
    cloud.fail({ path: '/api/voyages/create', html: true });
    const { state, error } = await startVoyage(VID, 'Offline start', page.clock.now());
    expect(error).toBe('The server refused this (HTTP 500).');
    expect(readActiveVoyage()?.id).toBe(state!.id);
    await fixAfter(1_000, 0);
    await fixAfter(10_000, 50);
    await finishVoyage(readActiveVoyage()!, VID, page.clock.now());
    expect(cloud.getDoc(`vehicles/${VID}/voyages/${state!.id}`)).toMatchObject({ name: 'Offline start', fixCount: 2 });
    expect((await listVoyages(VID)).map((v) => v.id)).toEqual([state!.id]);
  });

  it('a start the cloud refuses as permission-denied drops the voyage', async () => {
    uid = 'u_stranger';
    const { state, error } = await startVoyage(VID, '', page.clock.now());
    expect(state).toBeNull();
    expect(error).toBe('You do not have access to that.');
    expect(readActiveVoyage()).toBeNull();
  });

  it('a signed-out finish fails and keeps the voyage and its fixes', async () => {
    await startVoyage(VID, '', page.clock.now());
    await fixAfter(1_000, 0);
    await fixAfter(4_000, 40);
    uid = null;
    await expect(finishVoyage(readActiveVoyage()!, VID, page.clock.now())).rejects.toThrow('You must be signed in to do that.');
    expect(readActiveVoyage()!.chunkFixes).toHaveLength(2);
    // No vessel at all: the screens' own sentence.
    uid = OWNER;
    await expect(finishVoyage({ ...readActiveVoyage()!, vid: '' }, '', page.clock.now())).rejects.toThrow(FINISH_FAILED_TEXT);
    expect(readActiveVoyage()).not.toBeNull();
  });

  it('a finish whose fixes cannot be read keeps the voyage', async () => {
    await startVoyage(VID, '', page.clock.now());
    await fixAfter(1_000, 0);
    cloud.fail({ path: '/api/voyages/fixes', html: true });
    await expect(finishVoyage(readActiveVoyage()!, VID, page.clock.now())).rejects.toThrow('HTTP 500');
    expect(readActiveVoyage()).not.toBeNull();
  });

  it('a write that hangs holds the next one until it gives up', async () => {
    restore();
    restore = setNavigationEnvironment({ voyages: { clock: page.clock, cloud: options({ timeoutMs: 400 }) } });
    await startVoyage(VID, '', page.clock.now());
    cloud.fail({ path: '/api/voyages/chunk', hang: true });
    const first = (async () => fixAfter(1_000, 0))();
    // The first fix's write hangs; the next flush is queued behind it.
    page.clock.advance(60_000);
    writeVehicleLocation({ lat: 50.01, lon: -4, ts: page.clock.now(), src: 'nmea' });
    const second = stepVoyageTracker();
    await Promise.all([first, second]);
    const puts = cloud.state.requests.filter((r) => r.path === '/api/voyages/chunk');
    expect(puts.map((r) => r.status)).toEqual([0, 200]);
    expect(puts.map((r) => (r.body === undefined ? 'hung' : 'sent'))).toEqual(['hung', 'sent']);
  });

  it('lists valid voyages newest first with unreadable numbers as 0; only a settings role deletes', async () => {
    cloud.setDoc(`vehicles/${VID}`, { owner: OWNER, members: { u_mon: { role: 'monitor' } } });
    cloud.setDoc(`vehicles/${VID}/voyages/1700000000000_aaaaaa`, { name: 7, startedAt: 'x', endedAt: 'y', distanceM: 12 });
    cloud.setDoc(`vehicles/${VID}/voyages/1700000009000_bbbbbb`, { name: 'Later', startedAt: 1_700_000_009_000, endedAt: null });
    cloud.setDoc(`vehicles/${VID}/voyages/draft`, { name: 'not a voyage id' });
    const list = await listVoyages(VID);
    expect(list.map((v) => v.id)).toEqual(['1700000009000_bbbbbb', '1700000000000_aaaaaa']);
    expect(list[1]).toMatchObject({ name: '', startedAt: 0, endedAt: null, distanceM: 12, chunkCount: 0 });
    uid = 'u_mon';
    await expect(deleteVoyage(VID, '1700000000000_aaaaaa')).rejects.toThrow('Your role on this vessel does not allow that.');
    uid = OWNER;
    await deleteVoyage(VID, '1700000000000_aaaaaa');
    expect((await listVoyages(VID)).map((v) => v.id)).toEqual(['1700000009000_bbbbbb']);
    // Signed out, or with an id that is not a voyage's, nothing is asked and the reads answer empty.
    const asked = cloud.state.requests.length;
    expect(await fetchVoyageFixes(VID, 'draft')).toEqual([]);
    uid = null;
    expect(await listVoyages(VID)).toEqual([]);
    expect(await readVoyage(VID, '1700000009000_bbbbbb')).toBeNull();
    expect(cloud.state.requests.length).toBe(asked);
  });
});
