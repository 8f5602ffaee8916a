// @vitest-environment jsdom
// What friends share, over the fake cloud on loopback: a position shared from the share
// card is seen by the friend and is gone once the share stops; a stranger's read is refused
// and nothing is shown; a failed read drops what was shown; the last share stopped takes the
// published position down unless the status page shows it; float plans with their access
// end, gone at the next tick after it; and the cards never send the vessel's position.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { createManualClock, type ManualClock } from '../../../core/base/clock';
import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import { CloudWriteError } from '../../../core/cloud/cloudClient';
import { publishLivePosition, readLivePosition, STATUS_PAGE_LOCATION_PREFIX } from '../../../navigation/index';
import { setCommunityEnvironment } from '../../communityEnvironment';
import { fetchToFake, seedVessel, SHARE_HOST_FOR_TESTS, startCommunityCloud, type CommunityTestCloud } from '../../testing/communityTestKit';
import { makeEmulatorStyleToken } from '../../../../tests/fakes/cloud/index';
import { SharedFloatPlansCard } from './SharedFloatPlansCard';
import { SharedPositionsCard } from './SharedPositionsCard';
import { ShareLocationCard } from './ShareLocationCard';
import { SharedWithMe } from './SharedWithMe';
import { button, cleanup, flush, mountRoot, press as click, renderNow as render, text, until } from '../../../core/base/testing/dom';

// The renderer does not run in jsdom; the map's inputs are what these tests look at.
const maps: Record<string, unknown>[] = [];
vi.mock('../../../navigation/screens', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  MiniMap: (props: Record<string, unknown>) => {
    maps.push(props);
    return null;
  },
}));

const H = 3_600_000;
let clock: ManualClock;
let t: CommunityTestCloud;
let host: HTMLDivElement;
let root: Root;
let storage: MemoryStorage;
let restore: () => void = () => {};

beforeAll(async () => {
  clock = createManualClock(Date.now());
  t = await startCommunityCloud({ now: () => clock.now() });
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  maps.length = 0;
  seedVessel(t.cloud, 'v_gull', 'u_boat');
  storage = new MemoryStorage();
  setWebStorage(storage);
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  restore();
  setWebStorage(null);
});

const as = (uid: string | null) => {
  restore();
  restore = setCommunityEnvironment({
    clock,
    shareHost: SHARE_HOST_FOR_TESTS,
    fetchFn: fetchToFake(t.cloud.url),
    getIdToken: async () => (uid ? makeEmulatorStyleToken(uid, { email: `${uid}@example.test` }) : null),
  });
};
const opts = () => ({ fetchFn: fetchToFake(t.cloud.url), getIdToken: async () => makeEmulatorStyleToken('u_boat', { email: 'u_boat@example.test' }) });
/** The page is shown again: the pollers read at once. */
const shown = () => act(async () => void document.dispatchEvent(new Event('visibilitychange')));
const settle = () => flush(50);

/** `friendUid` is a friend of `vid` (the accepted invitation and the vessel's friend record). */
function befriend(vid: string, name: string, friendUid: string, { record = true } = {}) {
  t.cloud.setDoc(`friendInvites/i_${vid}_${friendUid}`, {
    vehicleId: vid,
    vehicleName: name,
    friendUid,
    friendEmail: `${friendUid}@example.test`,
    invitedBy: 'u_boat',
    status: 'accepted',
    expiresAt: clock.now() + 7 * 24 * H,
  });
  if (record) t.cloud.setDoc(`vehicles/${vid}/friends/${friendUid}`, { email: `${friendUid}@example.test`, addedAt: clock.now() });
}
const shareWith = (vid: string, uid: string, expiresAt: number | null) =>
  t.cloud.setDoc(`vehicles/${vid}/locationShares/${uid}`, { kind: 'friend', friendUid: uid, startedAt: clock.now(), expiresAt, createdBy: 'u_boat' });
const placeAt = (vid: string, lat: number, lon: number) => t.cloud.setDoc(`vehicles/${vid}/livePosition/current`, { lat, lon, ts: clock.now() });

describe('shared positions', () => {
  it('a position shared from the card is seen by the friend, and is gone once the share stops', async () => {
    befriend('v_gull', 'Gull', 'u_pal');
    // The status page shows the position, so stopping the share leaves it published: what
    // hides it from the friend is the cloud refusing the read.
    storage.setItem(STATUS_PAGE_LOCATION_PREFIX + 'v_gull', '1');
    as('u_boat');
    render(<ShareLocationCard vid="v_gull" />);
    await until(() => !!button('Share'), 'the friend offered');
    expect(text()).toContain('not sharing');
    await click('Share');
    await until(() => text().includes('1 active'), 'the share running');
    expect(text()).toContain('u_pal@example.test');
    expect(text()).toContain('24 h left · ends ');
    const share = t.cloud.getDoc('vehicles/v_gull/locationShares/u_pal');
    expect(share?.expiresAt).toBe(clock.now() + 24 * H);
    expect(await publishLivePosition('v_gull', 43.65, -79.4, clock.now(), opts())).toBe(true);

    as('u_pal');
    const { host: friend, root: friendRoot } = mountRoot();
    act(() => friendRoot.render(<SharedPositionsCard />));
    await until(() => (friend.textContent ?? '').includes('Gull'), 'the friend’s boat shown');
    expect(friend.textContent).toContain('Shared with you 1');
    expect(friend.textContent).toContain('43.6500° N, 79.4000° W · just now');
    await act(async () => ([...friend.querySelectorAll('button')].find((b) => b.textContent === 'Map') as HTMLButtonElement).click());
    expect(maps.at(-1)).toMatchObject({ lat: 43.65, lon: -79.4, zoom: 12 });

    as('u_boat');
    await click('Stop');
    await until(() => text().includes('not sharing'), 'the share stopped');
    expect(t.cloud.getDoc('vehicles/v_gull/locationShares/u_pal')).toBeUndefined();
    expect(t.cloud.getDoc('vehicles/v_gull/livePosition/current')).toBeDefined();

    as('u_pal');
    maps.length = 0;
    await shown();
    await until(() => friend.textContent === '', 'the position gone');
    expect(maps).toEqual([]);
    await expect(readLivePosition('v_gull', { fetchFn: fetchToFake(t.cloud.url), getIdToken: async () => makeEmulatorStyleToken('u_pal') })).rejects.toBeInstanceOf(CloudWriteError);
    act(() => friendRoot.unmount());
    friend.remove();
  });

  it('shows only what the cloud gives now: no position, an ended share, a removed friend and a stranger are refused or missing', async () => {
    befriend('v_gull', 'Gull', 'u_pal');
    shareWith('v_gull', 'u_pal', null);
    placeAt('v_gull', 43.65, -79.4);
    const others: [string, () => void][] = [
      ['v_quiet', () => shareWith('v_quiet', 'u_pal', clock.now() + H)], // shares, but publishes nothing
      ['v_ended', () => (shareWith('v_ended', 'u_pal', clock.now() - 1), placeAt('v_ended', 44, -79))],
      ['v_public', () => (t.cloud.setDoc('vehicles/v_public/locationShares/u_pal', { kind: 'public', token: 'x', expiresAt: null }), placeAt('v_public', 44, -78))],
      ['v_removed', () => (shareWith('v_removed', 'u_pal', null), placeAt('v_removed', 44, -77))],
    ];
    for (const [vid, seed] of others) {
      seedVessel(t.cloud, vid, 'u_boat');
      befriend(vid, vid.toUpperCase(), 'u_pal', { record: vid !== 'v_removed' });
      seed();
    }
    as('u_pal');
    render(<SharedPositionsCard />);
    await until(() => text().includes('Gull'), 'the sharing friend shown');
    await settle();
    expect(text()).toContain('Shared with you 1');
    for (const [vid] of others) expect(text()).not.toContain(vid.toUpperCase());

    // The cloud refuses each of these reads when asked directly.
    const read = (uid: string, vid: string) => readLivePosition(vid, { fetchFn: fetchToFake(t.cloud.url), getIdToken: async () => makeEmulatorStyleToken(uid) });
    for (const vid of ['v_ended', 'v_public', 'v_removed']) await expect(read('u_pal', vid), vid).rejects.toBeInstanceOf(CloudWriteError);
    await expect(read('u_pal', 'v_quiet')).resolves.toBeNull();
    await expect(read('u_stranger', 'v_gull')).rejects.toBeInstanceOf(CloudWriteError);
    expect((await read('u_pal', 'v_gull'))?.lat).toBe(43.65);
  });

  it('a stranger holding an old invitation is refused and sees nothing', async () => {
    befriend('v_gull', 'Gull', 'u_stranger', { record: false });
    shareWith('v_gull', 'u_stranger', null);
    placeAt('v_gull', 43.65, -79.4);
    as('u_stranger');
    render(<SharedPositionsCard />);
    await until(() => t.requests('POST', '/api/read').some((r) => r.status === 403), 'the refused read');
    await settle();
    expect(text()).toBe('');
  });

  it('a failed read drops what was shown', async () => {
    befriend('v_gull', 'Gull', 'u_pal');
    shareWith('v_gull', 'u_pal', null);
    placeAt('v_gull', 43.65, -79.4);
    as('u_pal');
    render(<SharedPositionsCard />);
    await until(() => text().includes('Gull'), 'shown');
    t.cloud.state.addFault({ path: '/api/read', status: 500, json: { error: 'down' }, times: Infinity });
    await shown();
    await until(() => text() === '', 'dropped after the failed read');
  });

  it('polls every minute while visible', async () => {
    befriend('v_gull', 'Gull', 'u_pal');
    shareWith('v_gull', 'u_pal', null);
    as('u_pal');
    render(<SharedPositionsCard />);
    await until(() => t.requests('POST', '/api/read').length >= 2, 'the first round');
    expect(text()).toBe('');
    placeAt('v_gull', 43.65, -79.4);
    await act(async () => clock.advance(60_000));
    await until(() => text().includes('Gull'), 'the next round shows it');
  });
});

describe('stopping the last share', () => {
  it.each([
    { flag: '1', kept: true },
    { flag: null, kept: false },
  ])('with the status page flag $flag keeps the published position: $kept', async ({ flag, kept }) => {
    befriend('v_gull', 'Gull', 'u_pal');
    shareWith('v_gull', 'u_pal', clock.now() + H);
    placeAt('v_gull', 43.65, -79.4);
    if (flag) storage.setItem(STATUS_PAGE_LOCATION_PREFIX + 'v_gull', flag);
    as('u_boat');
    render(<ShareLocationCard vid="v_gull" />);
    await until(() => !!button('Stop'), 'the share listed');
    expect(storage.getItem('lt_location_share_until')).toBe(String(clock.now() + H));
    await click('Stop');
    await until(() => text().includes('not sharing'), 'stopped');
    await settle();
    expect(!!t.cloud.getDoc('vehicles/v_gull/livePosition/current')).toBe(kept);
    expect(storage.getItem('lt_location_share_until')).toBeNull();
  });

  it('a refused stop keeps the list and says why; a public link is revoked by its token', async () => {
    const token = 'abcdefghijklmnopqrstuvwxyz234567';
    t.cloud.setDoc('vehicles/v_gull/locationShares/pub1', { kind: 'public', token, startedAt: clock.now(), expiresAt: null, createdBy: 'u_boat' });
    as('u_boat');
    render(<ShareLocationCard vid="v_gull" />);
    await until(() => text().includes('Public link'), 'listed');
    expect(text()).toContain('Shares until you turn it off');
    t.cloud.state.addFault({ path: '/api/location/share/revoke', status: 500, json: { error: 'Try later.' } });
    await click('Stop');
    await until(() => text().includes('Try later.'), 'the error');
    expect(text()).toContain('Public link');
    await click('Stop');
    await until(() => text().includes('not sharing'), 'revoked');
    expect(t.requests('POST', '/api/location/share/revoke').at(-1)?.body).toEqual({ vid: 'v_gull', token });
    expect(t.cloud.getDoc('vehicles/v_gull/locationShares/pub1')).toBeUndefined();
  });

  it('a refused start keeps the list and says why; a public link is copied with the share host', async () => {
    const token = 'abcdefghijklmnopqrstuvwxyz234567';
    t.cloud.setDoc('vehicles/v_gull/locationShares/pub1', { kind: 'public', token, startedAt: clock.now(), expiresAt: clock.now() + 2 * H, createdBy: 'u_boat' });
    befriend('v_gull', 'Gull', 'u_pal');
    const copied: string[] = [];
    let refuseCopy = false;
    as('u_boat');
    const undo = setCommunityEnvironment({
      copyText: async (value) => {
        if (refuseCopy) throw new Error('denied');
        copied.push(value);
      },
    });
    try {
      render(<ShareLocationCard vid="v_gull" />);
      await until(() => !!button('Share') && !!button('Copy link'), 'listed');
      t.cloud.state.addFault({ path: '/api/location/share/friend', method: 'PUT', status: 400, json: { error: 'Not now.' } });
      await click('Share');
      await until(() => text().includes('Not now.'), 'the refusal');
      expect(text()).toContain('1 active');
      expect(t.cloud.getDoc('vehicles/v_gull/locationShares/u_pal')).toBeUndefined();

      await click('Copy link');
      await until(() => !!button('Copied'), 'copied');
      expect(copied).toEqual([`https://share.test/s/${token}`]);
      await act(async () => clock.advance(2000));
      expect(button('Copy link')).toBeTruthy();
      refuseCopy = true;
      await click('Copy link');
      await until(() => text().includes('Could not copy — select the link and copy it manually.'), 'the copy failure');
    } finally {
      undo();
    }
  });

  it('offers the demo note instead of the controls on the demo vessel', async () => {
    as('u_boat');
    render(<ShareLocationCard vid="demo-vehicle" />);
    await settle();
    expect(host.querySelector('[data-testid="demo-social-note"]')).not.toBeNull();
    expect(button('Share')).toBeUndefined();
    expect(t.requests('POST', '/api/read')).toEqual([]);
  });
});

describe('float plans shared with the user', () => {
  const plan = (vid: string, name: string) =>
    t.cloud.setDoc(`vehicles/${vid}/floatPlan/current`, {
      id: 'r1',
      name,
      waypoints: [
        { id: 'a', name: 'Dock', lat: 0, lon: 0.5 },
        { id: 'b', lat: 1, lon: 0.5 },
      ],
      plannedSpeedKts: 6,
      departAt: null,
      updatedAt: clock.now() - H,
    });

  it('shows a shared plan with its access end and drops it at the tick after the end; an ended share is refused', async () => {
    befriend('v_gull', 'Gull', 'u_pal');
    plan('v_gull', '');
    t.cloud.setDoc('vehicles/v_gull/floatPlanShares/u_pal', { expiresAt: clock.now() + 45_000 });
    seedVessel(t.cloud, 'v_old', 'u_boat');
    befriend('v_old', 'Old', 'u_pal');
    plan('v_old', 'Old plan');
    t.cloud.setDoc('vehicles/v_old/floatPlanShares/u_pal', { expiresAt: clock.now() - 1 });
    as('u_pal');
    render(<SharedFloatPlansCard />);
    await until(() => text().includes('Float plans shared with you'), 'the card');
    await settle();
    expect(text()).toContain('Float plans shared with you 1');
    expect(text()).toContain('Dock → 1.0000° N, 0.5000° E');
    expect(text()).toContain('Gull · published ');
    expect(text()).toContain('60.0 nm · 10h 0m running · at 6.0 kn');
    expect(text()).toContain('To 1.0000° N, 0.5000° E · expected arrival not given in this plan');
    expect(text()).toContain('Your access to this plan ends ');
    expect(text()).not.toContain('Old plan');

    await click('Show route');
    expect(maps.at(-1)).toMatchObject({ showVessel: false, zoom: 9, route: [{ lat: 0, lon: 0.5 }, { lat: 1, lon: 0.5 }] });
    expect((maps.at(-1)!.markers as { glyph: string; label: string; tooltip: string }[]).map((m) => [m.glyph, m.label, m.tooltip])).toEqual([
      ['1', 'Waypoint 1', 'Dock'],
      ['2', 'Waypoint 2', '1.0000° N, 0.5000° E'],
    ]);
    expect([...host.querySelectorAll('li')].map((li) => li.getAttribute('aria-label'))).toEqual(['Waypoint 1', 'Waypoint 2']);
    expect(host.querySelectorAll('li')[1].textContent).toContain('—');

    const reads = t.requests('POST', '/api/read').length;
    await act(async () => clock.advance(30_000));
    expect(text()).toContain('Dock →');
    await act(async () => clock.advance(30_000));
    expect(text()).toBe('');
    expect(t.requests('POST', '/api/read').length).toBe(reads);
  });
});

describe('the vessel’s position stays on board', () => {
  it('the shared cards send no request carrying the vessel’s position', async () => {
    storage.setItem('lt_vehicle_location', JSON.stringify({ lat: 12.3456, lon: -65.4321, ts: clock.now(), src: 'device' }));
    befriend('v_gull', 'Gull', 'u_pal');
    shareWith('v_gull', 'u_pal', null);
    placeAt('v_gull', 43.65, -79.4);
    seedVessel(t.cloud, 'v_mine', 'u_pal');
    t.cloud.setDoc('vehicles/v_mine/friends/u_boat', { email: 'u_boat@example.test' });
    as('u_pal');
    render(<SharedWithMe signedIn vid="v_mine" />);
    await until(() => text().includes('Gull') && !!button('Share'), 'loaded');
    await click('Share');
    await until(() => text().includes('1 active'), 'shared');
    const sent = JSON.stringify(t.cloud.state.requests.map((r) => [r.query, r.body]));
    expect(sent).not.toContain('12.3456');
    expect(sent).not.toContain('65.4321');
  });
});
