import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import type { CloudCallOptions } from '../../core/cloud/cloudClient';
import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { writeVehicleLocation } from '../../core/store/vehicleLocation';
import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { positionTestPage, toFakeCloud, type PositionTestPage } from '../testing/positionKit';
import {
  clearLivePositionQuietly,
  isPublicLinkToken,
  isShareActive,
  latestShareExpiry,
  publicShareLink,
  readLivePosition,
  readLocationShare,
  readShareUntil,
  refreshLocationShares,
  SHARE_UNTIL_KEY,
  shareExpiresAt,
  shareLocationWithFriend,
  shareTimeLeftText,
  unshareLocationWithFriend,
  writeShareUntil,
} from './locationShare';
import { LocationSharePublisher } from './publisher';
import { setNavigationEnvironment } from '../navigationEnvironment';

const H = 3_600_000;
const D = 24 * H;
const NOW = 1_800_000_000_000;

describe('share durations and what is left', () => {
  it.each([
    { ms: 10 * 60_000, want: NOW + H },
    { ms: 6 * H, want: NOW + 6 * H },
    { ms: 2 * 365 * D, want: NOW + 365 * D },
    { ms: Number.NaN, want: NOW + 24 * H },
    { ms: 'soon' as unknown as number, want: NOW + 24 * H },
    { ms: null, want: null },
  ])('shareExpiresAt($ms)', ({ ms, want }) => expect(shareExpiresAt(ms, NOW)).toBe(want));

  it.each([
    [null, 'until you turn it off'],
    [NOW, 'expired'],
    [NOW - 1, 'expired'],
    [NOW + 20 * 60_000, '20 min left'],
    [NOW + 90 * 60_000, '2 h left'],
    [NOW + 47.4 * H, '47 h left'],
    [NOW + 50 * H, '2 d left'],
  ])('shareTimeLeftText(%s)', (expiresAt, want) => expect(shareTimeLeftText(expiresAt, NOW)).toBe(want));

  it('the latest end: null with an open-ended share, 0 when all ended', () => {
    expect(latestShareExpiry([{ expiresAt: NOW + H }, { expiresAt: null }, { expiresAt: NOW + D }], NOW)).toBeNull();
    expect(latestShareExpiry([{ expiresAt: NOW + H }, { expiresAt: NOW + D }, { expiresAt: NOW - 1 }], NOW)).toBe(NOW + D);
    expect(latestShareExpiry([{ expiresAt: NOW - H }, { expiresAt: 0 }], NOW)).toBe(0);
    expect([isShareActive({ expiresAt: null }, NOW), isShareActive({ expiresAt: NOW }, NOW), isShareActive({ expiresAt: NOW + 1 }, NOW)]).toEqual([true, false, true]);
  });

  it('public tokens, links and unreadable share documents', () => {
    expect(isPublicLinkToken('abcdefghijklmnopqrstuvwxyz234567')).toBe(true);
    for (const bad of ['abcdefghijklmnopqrstuvwxyz23456', 'abcdefghijklmnopqrstuvwxyz234568', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567', 7]) expect(isPublicLinkToken(bad)).toBe(false);
    expect(publicShareLink('abcdefghijklmnopqrstuvwxyz234567', 'share.example.test')).toBe('https://share.example.test/s/abcdefghijklmnopqrstuvwxyz234567');
    expect(readLocationShare('s1', { kind: 'PUBLIC', expiresAt: 'x' })).toEqual({ id: 's1', kind: 'friend', startedAt: 0, expiresAt: 0, createdBy: '' });
    expect(readLocationShare('s2', { kind: 'public', expiresAt: null, startedAt: 5, token: 't', createdBy: 'u' })).toEqual({ id: 's2', kind: 'public', startedAt: 5, expiresAt: null, createdBy: 'u', token: 't' });
  });
});

describe('against the fake cloud', () => {
  const VID = 'v_share1';
  const OWNER = 'u_owner';
  let cloud: FakeCloud;
  let page: PositionTestPage;
  let restore: () => void;
  let uid: string | null;
  let published = 0;
  let off: () => void;

  beforeAll(async () => {
    cloud = await startFakeCloud();
  });
  afterAll(() => cloud.close());
  beforeEach(() => {
    cloud.state.reset();
    cloud.setDoc(`vehicles/${VID}`, { owner: OWNER });
    uid = OWNER;
    page = positionTestPage(VID, NOW);
    const cloudOptions: CloudCallOptions = {
      fetchFn: toFakeCloud(cloud.url) as CloudCallOptions['fetchFn'],
      getIdToken: () => (uid ? makeEmulatorStyleToken(uid) : null),
    };
    restore = setNavigationEnvironment({ voyages: { clock: page.clock, cloud: cloudOptions } });
    published = 0;
    off = onWindowEvent('location_share_published', () => published++);
  });
  afterEach(() => {
    off();
    restore();
    page.done();
  });

  const puts = () => cloud.state.requests.filter((r) => r.path === '/api/location/position' && r.method === 'PUT');
  const at = (ts: number, lat = 50.1) => writeVehicleLocation({ lat, lon: -4.2, ts, src: 'nmea' });

  it('shares with a friend and stops', async () => {
    const end = Date.now() + 2 * H;
    await shareLocationWithFriend(VID, 'u_friend1', 'f1@example.test', end);
    await shareLocationWithFriend(VID, 'u_friend2', null, null);
    const sent = cloud.state.requests.filter((r) => r.path === '/api/location/share/friend').map((r) => r.body);
    expect(sent).toEqual([
      { vid: VID, friendUid: 'u_friend1', email: 'f1@example.test', expiresAt: end },
      { vid: VID, friendUid: 'u_friend2', expiresAt: null },
    ]);
    expect((await refreshLocationShares(VID, Date.now())).map((s) => s.id).sort()).toEqual(['u_friend1', 'u_friend2']);
    expect(page.storage.getItem(SHARE_UNTIL_KEY)).toBe('indefinite');
    await unshareLocationWithFriend(VID, 'u_friend2');
    await refreshLocationShares(VID, Date.now());
    expect(readShareUntil()).toBe(end);
    await unshareLocationWithFriend(VID, 'u_friend1');
    expect(await refreshLocationShares(VID, Date.now())).toEqual([]);
    expect(page.storage.getItem(SHARE_UNTIL_KEY)).toBeNull();
  });

  it('lists the shares newest first', async () => {
    cloud.setDoc(`vehicles/${VID}/locationShares/a`, { kind: 'friend', startedAt: NOW - 3 * H, expiresAt: NOW + H });
    cloud.setDoc(`vehicles/${VID}/locationShares/b`, { kind: 'public', startedAt: NOW - H, expiresAt: NOW + 3 * H, token: 'abcdefghijklmnopqrstuvwxyz234567' });
    cloud.setDoc(`vehicles/${VID}/locationShares/c`, { kind: 'friend', startedAt: NOW - 2 * H, expiresAt: NOW - 1 });
    const shares = await refreshLocationShares(VID, NOW);
    expect(shares.map((s) => s.id)).toEqual(['b', 'c', 'a']);
    expect(readShareUntil()).toBe(NOW + 3 * H);
  });

  it('ended shares remove the stored end', async () => {
    writeShareUntil(NOW + H);
    cloud.setDoc(`vehicles/${VID}/locationShares/u_old`, { kind: 'friend', startedAt: 1, expiresAt: 2 });
    await refreshLocationShares(VID, NOW);
    expect(page.storage.getItem(SHARE_UNTIL_KEY)).toBeNull();
    expect(readShareUntil()).toBe(0);
  });

  it('publishes, reads back and clears the live position; a clear that fails says nothing', async () => {
    const publisher = new LocationSharePublisher();
    writeShareUntil(NOW + H);
    at(NOW - 1_000);
    await publisher.evaluate();
    expect(await readLivePosition(VID)).toEqual({ lat: 50.1, lon: -4.2, ts: NOW - 1_000 });
    cloud.fail({ path: '/api/location/position', method: 'DELETE', html: true });
    await expect(clearLivePositionQuietly(VID)).resolves.toBeUndefined();
    expect(await readLivePosition(VID)).not.toBeNull();
    await clearLivePositionQuietly(VID);
    expect(await readLivePosition(VID)).toBeNull();
  });

  it('with the status-page flag and no share each new position is published once', async () => {
    page.storage.setItem(`lt_status_page_publishes_location:${VID}`, '1');
    const publisher = new LocationSharePublisher();
    at(NOW);
    await publisher.evaluate();
    // The same vessel, time and place again (another key changed): no second PUT.
    await Promise.resolve(publisher.evaluate());
    at(NOW + 5_000, 50.2);
    await publisher.evaluate();
    expect(puts().map((r) => (r.body as { ts: number }).ts)).toEqual([NOW, NOW + 5_000]);
    expect(published).toBe(2);
  });

  it('with neither a share nor the flag nothing is published; an ended share counts as none', async () => {
    const publisher = new LocationSharePublisher();
    at(NOW);
    expect(publisher.evaluate()).toBeNull();
    writeShareUntil(NOW - 1);
    page.storage.setItem(`lt_status_page_publishes_location:${VID}`, '0');
    at(NOW + 1_000);
    expect(publisher.evaluate()).toBeNull();
    expect(puts()).toEqual([]);
  });

  it('a share that starts publishes the position at once, with no new fix; so does one started again', async () => {
    // As the root frame mounts it.
    const publisher = new LocationSharePublisher();
    let queued: Promise<void> | null = null;
    const off = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => {
      queued = publisher.evaluate() ?? queued;
    });
    at(NOW);
    await queued;
    expect(puts()).toEqual([]);
    writeShareUntil(NOW + H);
    await queued;
    expect(puts().map((r) => (r.body as { ts: number }).ts)).toEqual([NOW]);
    writeShareUntil(0);
    writeShareUntil(NOW + 2 * H);
    await queued;
    expect(puts().map((r) => (r.body as { ts: number }).ts)).toEqual([NOW, NOW]);
    off();
  });

  it('publishes one at a time in order; a failure is dropped and the next position goes out', async () => {
    writeShareUntil(null);
    const publisher = new LocationSharePublisher();
    cloud.fail({ path: '/api/location/position', method: 'PUT', delayMs: 300, status: 503, json: { code: 'unavailable', error: 'Later.' } });
    at(NOW);
    void publisher.evaluate();
    at(NOW + 1_000, 50.3);
    const second = publisher.evaluate();
    at(NOW + 2_000, 50.4);
    await publisher.evaluate();
    await second;
    expect(puts().map((r) => r.status)).toEqual([503, 200, 200]);
    expect(published).toBe(2);
    expect(await readLivePosition(VID)).toMatchObject({ lat: 50.4, ts: NOW + 2_000 });
  });
});
