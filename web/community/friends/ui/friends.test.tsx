// @vitest-environment jsdom
// Friends over the fake cloud: a person's code → a vessel's request → accepted; watch
// requests asked, accepted "always" and then accepted without a question; the Friends card's
// search, code and watch forms; the pairing dialog across a sign-in; and each access rule
// both ways (the page does not offer it, the cloud refuses it).

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { CloudWriteError } from '../../../core/cloud/cloudClient';
import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import { setCommunityEnvironment } from '../../communityEnvironment';
import { seedVessel, startCommunityCloud, type CommunityTestCloud } from '../../testing/communityTestKit';
import { requestPersonPairingCode } from '../../profile/personCalls';
import { requestVesselPairingCode } from '../../profile/vesselCalls';
import {
  acceptFriendInvite,
  acceptWatchAsk,
  askFriendWatch,
  listInvitesToMe,
  listVesselFriends,
  listWatchAsksToMe,
  pairByCode,
  removeFriend,
} from '../friendCalls';
import { PENDING_PAIR_KEY, takePairTokenFromUrl } from '../pairLink';
import { FriendsCard } from '../../social/ui/FriendsCard';
import { PairingDialog, PAIRING_DIALOG_TEXTS } from './PairingDialog';
import { button, cleanup, mountRoot, press as click, text, type, until } from '../../../core/base/testing/dom';

let t: CommunityTestCloud;
let host: HTMLDivElement;
let root: Root;
let storage: MemoryStorage;
let signedIn: () => void = () => {};

beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  t.cloud.community.pairingCodes.clear();
  seedVessel(t.cloud, 'v_boat', 'u_owner', { u_mon: 'monitor' });
  seedVessel(t.cloud, 'v_far', 'u_far');
  storage = new MemoryStorage();
  setWebStorage(storage);
  sessionStorage.clear();
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  signedIn();
  setWebStorage(null);
  window.history.replaceState(null, '', '/');
});

const as = (uid: string | null) => {
  signedIn();
  signedIn = t.signIn(uid);
};
const tick = (label: string) => {
  const l = [...host.querySelectorAll('label')].find((x) => x.textContent === label);
  expect(l, label).toBeTruthy();
  return act(async () => (l!.querySelector('input') as HTMLInputElement).click());
};

function activeVessel(vid: string, role = 'coowner') {
  storage.setItem('lt_vehicles', JSON.stringify({ [vid]: { id: vid, config: { lt_vessel_name: 'Sea Breeze' } } }));
  storage.setItem('lt_active_vehicle_id', vid);
  storage.setItem('lt_my_role', role);
  storage.setItem('lt_is_owner', role === 'coowner' ? '1' : '0');
}

/** u_fr (a person) becomes a friend of v_boat through their pairing code. */
async function befriend(uid = 'u_fr'): Promise<void> {
  as(uid);
  const code = await requestPersonPairingCode(false);
  if (!code.ok) throw new Error(code.error);
  as('u_owner');
  expect(await pairByCode('v_boat', code.code.toLowerCase())).toEqual({ ok: true, invited: true });
  as(uid);
  const [invite] = await listInvitesToMe();
  await acceptFriendInvite(invite, null);
}

describe('friendship and watches at the cloud', () => {
  it('a code, a request, an acceptance; an expired invitation is not listed and cannot be accepted', async () => {
    await befriend();
    as('u_owner');
    expect((await listVesselFriends('v_boat')).map((f) => [f.uid, f.email])).toEqual([['u_fr', 'u_fr@example.test']]);

    as('u_x');
    const own = await requestPersonPairingCode(false);
    as('u_owner');
    await pairByCode('v_boat', own.ok ? own.code : '');
    as('u_x');
    const [inv] = await listInvitesToMe();
    // It runs out while the card still shows it: the cloud refuses with the same sentence.
    t.cloud.setDoc(`friendInvites/${inv.id}`, { ...t.cloud.getDoc(`friendInvites/${inv.id}`), expiresAt: Date.now() - 1 });
    expect(await listInvitesToMe()).toEqual([]);
    const sentence = 'This invitation has expired. Ask them to send a new one.';
    await expect(acceptFriendInvite(inv, null)).rejects.toThrow(sentence);
    await expect(acceptFriendInvite({ ...inv, expiresAt: Date.now() - 1 }, null)).rejects.toThrow(sentence);
    expect(t.requests('POST', `/api/friend-invites/${inv.id}/accept`)).toHaveLength(1);
  });

  it('a watch accepted "always" makes the next one from that vessel accepted at the next load', async () => {
    await befriend();
    as('u_owner');
    const friend = { uid: 'u_fr', email: 'u_fr@example.test' };
    await askFriendWatch('v_boat', 'Sea Breeze', friend, ['anchor', 'flood'], 3_600_000);
    as('u_fr');
    const [ask] = await listWatchAsksToMe();
    await expect(acceptWatchAsk(ask, ['battery'])).rejects.toThrow('Pick at least one alert to watch.');
    await acceptWatchAsk(ask, ['flood', 'battery'], true);
    expect(t.cloud.getDoc('vehicles/v_boat/friends/u_fr')).toMatchObject({ categories: ['flood'], autoAccept: true });

    as('u_owner');
    await askFriendWatch('v_boat', 'Sea Breeze', friend, ['anchor', 'presence'], null);
    as('u_fr');
    act(() => root.render(<FriendsCard signedIn vid={null} vesselName="" go={() => {}} />));
    await until(() => text().includes('Accepting watches automatically'), 'auto list');
    expect(text()).not.toContain('asks you to watch');
    expect(t.cloud.getDoc('vehicles/v_boat/friends/u_fr')).toMatchObject({ categories: ['anchor', 'presence'], categoriesExpireAt: 8_640_000_000_000_000 });
    await click('Ask me each time');
    await until(() => text().includes('You’ll be asked again next time.'), 'turned off');
    expect(t.cloud.getDoc('vehicles/v_boat/friends/u_fr')!.autoAccept).toBe(false);
  });

  it('what a friend reads of the vessel: only their own record', async () => {
    await befriend();
    as('u_fr');
    const own = await t.cloud.getDoc('vehicles/v_boat/friends/u_fr');
    expect(own).toBeTruthy();
    await expect(listVesselFriends('v_boat')).rejects.toBeInstanceOf(CloudWriteError);
  });

  it.each([
    { uid: 'u_mon', why: 'a monitor (no add_friend)' },
    { uid: 'u_far', why: 'another vessel’s owner' },
  ])('friend management by $why is refused', async ({ uid }) => {
    await befriend();
    as(uid);
    await expect(removeFriend('v_boat', 'u_fr')).rejects.toBeInstanceOf(CloudWriteError);
    await expect(askFriendWatch('v_boat', 'x', { uid: 'u_fr', email: '' }, ['flood'], null)).rejects.toBeInstanceOf(CloudWriteError);
    expect((await requestVesselPairingCode('v_boat', false)).ok).toBe(false);
    expect(t.cloud.getDoc('vehicles/v_boat/friends/u_fr')).toBeTruthy();
  });
});

describe('the Friends card', () => {
  it('a monitor sees the friends but is offered no way to change them', async () => {
    await befriend();
    as('u_mon');
    activeVessel('v_boat', 'monitor');
    act(() => root.render(<FriendsCard signedIn vid="v_boat" vesselName="Sea Breeze" go={() => {}} />));
    await until(() => text().includes('u_fr@example.test'), 'friends');
    expect(text()).toContain('Friend · not watching anything right now');
    expect(button('Remove')).toBeUndefined();
    expect(text()).not.toContain('Add a friend');
    expect(text()).not.toContain('Friend Watch');
  });

  it('searches from 3 characters after a pause, sends an invitation and asks two friends in one go', async () => {
    await befriend('u_fr');
    await befriend('u_fr2');
    t.cloud.setDoc('vesselProfiles/v_far', { publicName: 'Far Horizon', visibility: 'public', lat: 41.0, lon: -71.0 });
    t.cloud.setDoc('vesselProfiles/v_hidden', { publicName: 'Far Hidden', visibility: 'radius' });
    storage.setItem('lt_vehicle_location', JSON.stringify({ lat: 41.0, lon: -71.0093, ts: Date.now() }));
    as('u_owner');
    activeVessel('v_boat');
    act(() => root.render(<FriendsCard signedIn vid="v_boat" vesselName="Sea Breeze" go={() => {}} />));
    await until(() => text().includes('u_fr2@example.test'), 'friends');

    const search = host.querySelector('input[aria-label="Search vessels by name"]') as HTMLInputElement;
    await type(search, 'ab ');
    expect(text()).toContain('Keep typing — 3 characters minimum.');
    await act(() => new Promise((r) => setTimeout(r, 400)));
    expect(t.requests('GET', '/api/vessel/search')).toEqual([]);

    await type(search, 'far');
    await until(() => text().includes('Far Horizon'), 'results');
    expect(text()).not.toContain('Far Hidden');
    expect(text()).toContain('0.5 mi away');
    expect(t.requests('GET', '/api/vessel/search')[0].query).toMatchObject({ q: 'far' });
    await click('Add');
    await until(() => text().includes('Invitation sent to Far Horizon.'), 'invited');
    await until(() => text().includes('u_far@example.test — invited, waiting'), 'pending invite');

    await tick('u_fr@example.test');
    await tick('u_fr2@example.test');
    await tick('Flood & water intrusion');
    await click('Ask for a watch');
    await until(() => text().includes('Watch requested.'), 'asked');
    const asks = t.requests('POST', '/api/vehicles/v_boat/friend-watch-asks').map((r) => r.body as Record<string, unknown>);
    expect(asks.map((a) => [a.friendUid, a.categories, a.durationMs])).toEqual([
      ['u_fr', ['flood'], 86_400_000],
      ['u_fr2', ['flood'], 86_400_000],
    ]);
    await until(() => text().includes('u_fr2@example.test — asked, waiting · 24h left'), 'waiting line');
  });

  it('asking with no alert ticked says so and sends nothing', async () => {
    await befriend();
    as('u_owner');
    activeVessel('v_boat');
    act(() => root.render(<FriendsCard signedIn vid="v_boat" vesselName="Sea Breeze" go={() => {}} />));
    await until(() => text().includes('Ask:'), 'watch form');
    await click('Ask for a watch');
    await until(() => text().includes('Pick a friend to ask.'), 'no friend');
    await tick('u_fr@example.test');
    await click('Ask for a watch');
    await until(() => text().includes('Choose at least one alert for them to watch.'), 'no alert');
    expect(t.requests('POST', '/api/vehicles/v_boat/friend-watch-asks')).toEqual([]);
  });

  it('a wrong code shows the cloud’s sentence and the code stays', async () => {
    as('u_owner');
    activeVessel('v_boat');
    act(() => root.render(<FriendsCard signedIn vid="v_boat" vesselName="Sea Breeze" go={() => {}} />));
    await until(() => text().includes('Have a pairing code?'), 'form');
    const field = host.querySelector('input[aria-label="Pairing code"]') as HTMLInputElement;
    // The desktop has no camera scanner, so only typing is offered.
    expect(button('Scan a code')).toBeUndefined();
    await type(field, 'zz9');
    expect(button('Send request')!.disabled).toBe(true);
    await type(field, 'zz99');
    await click('Send request');
    await until(() => text().includes('That code isn’t right.'), 'refused');
    expect(field.value).toBe('zz99');
  });
});

describe('a pairing link', () => {
  it('opened signed out keeps its token across the sign-in and sends only when asked', async () => {
    as('u_far');
    const code = await requestVesselPairingCode('v_far', false);
    if (!code.ok) throw new Error(code.error);
    const token = new URL(code.pairUrl).searchParams.get('pair')!;
    window.history.replaceState(null, '', `/?pair=${token}&x=1`);
    takePairTokenFromUrl();
    expect(window.location.search).toBe('?x=1');

    as(null);
    activeVessel('v_boat');
    act(() => root.render(<PairingDialog signedIn={false} />));
    expect(text()).toContain(PAIRING_DIALOG_TEXTS.signedOut);
    as('u_owner');
    act(() => root.render(<PairingDialog signedIn />));
    await until(() => text().includes(PAIRING_DIALOG_TEXTS.vessel + PAIRING_DIALOG_TEXTS.ask), 'ready');
    expect(text()).toContain('From Sea Breeze.');
    expect(t.requests('POST', '/api/friends/pair')).toEqual([]);
    await click('Send friend request');
    await until(() => text().includes(PAIRING_DIALOG_TEXTS.sent), 'sent');
    expect(sessionStorage.getItem(PENDING_PAIR_KEY)).toBeNull();
    await click('Done');
    expect(text()).toBe('');
  });

  it.each([
    { name: 'an invalid token', href: '/?pair=short', parked: null },
    { name: 'no token', href: '/?x=1', parked: null },
  ])('$name opens no dialog', ({ href, parked }) => {
    window.history.replaceState(null, '', href);
    takePairTokenFromUrl();
    expect(sessionStorage.getItem(PENDING_PAIR_KEY)).toBe(parked);
    expect(window.location.search.includes('pair=')).toBe(false);
    act(() => root.render(<PairingDialog signedIn />));
    expect(text()).toBe('');
  });

  it('one’s own code says so; no connection says so', async () => {
    as('u_owner');
    activeVessel('v_boat');
    const code = await requestVesselPairingCode('v_boat', false);
    sessionStorage.setItem(PENDING_PAIR_KEY, new URL(code.ok ? code.pairUrl : '').searchParams.get('pair')!);
    act(() => root.render(<PairingDialog signedIn />));
    await until(() => text().includes(PAIRING_DIALOG_TEXTS.self), 'self');
    await click('Close');
    sessionStorage.setItem(PENDING_PAIR_KEY, 'AbCdEfGhIjKlMnOpQrSt_-');
    const undo = setCommunityEnvironment({ fetchFn: () => Promise.reject(new Error('down')) });
    try {
      act(() => root.render(<PairingDialog key="again" signedIn />));
      await until(() => text().includes(PAIRING_DIALOG_TEXTS.offline), 'offline');
    } finally {
      undo();
    }
  });
});
