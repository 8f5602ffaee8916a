// @vitest-environment jsdom
// Blocks and reports over the fake cloud: which block a report offers, the blocked set
// (one read for callers that ask together, rebuilt for a new active vessel, urgent items
// never hidden), reports carrying only the reporter's own vessel, the blocked-accounts and
// blocked-vessels cards, and friend requests refused across an account block.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { makeEmulatorStyleToken } from '../../../tests/fakes/cloud/index';
import { WINDOW_EVENTS, raiseWindowEvent } from '../../core/base/windowEvents';
import { requestPersonPairingCode } from '../profile/personCalls';
import { pairByCode } from '../friends/friendCalls';
import { blockAccount, sendReport } from './safetyCalls';
import { CommunitySettingsPage } from '../profile/ui/CommunitySettingsPage';
import { seedVessel, startCommunityCloud, type CommunityTestCloud } from '../testing/communityTestKit';
import { isBlockedItem, offeredBlock } from './blocks';
import { blockedSet, refreshBlockedSet, resetBlockedSet, useBlockedSet } from './blockedSet';
import { cleanup, mountRoot, text, until } from '../../core/base/testing/dom';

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
  t.cloud.safety.accountBlocks.clear();
  t.cloud.safety.reports.length = 0;
  seedVessel(t.cloud, 'v_boat', 'u_owner');
  seedVessel(t.cloud, 'v_two', 'u_owner');
  storage = new MemoryStorage();
  setWebStorage(storage);
  resetBlockedSet();
  ({ host, root } = mountRoot());
  as('u_owner');
});
afterEach(() => {
  cleanup();
  signedIn();
  setWebStorage(null);
});

function as(uid: string | null) {
  signedIn();
  signedIn = t.signIn(uid);
}
function vessels(active: string) {
  storage.setItem('lt_vehicles', JSON.stringify({ v_boat: { id: 'v_boat', config: {} }, v_two: { id: 'v_two', config: {} } }));
  storage.setItem('lt_active_vehicle_id', active);
  storage.setItem('lt_my_role', 'coowner');
  storage.setItem('lt_is_owner', '1');
}

describe('the block a report offers', () => {
  it.each([
    { name: 'another vessel, from a real vessel of mine', p: { myVid: 'v_boat', myUid: 'me', blockVid: 'v_x', blockName: 'Osprey' }, want: { kind: 'vesselMessaging', fromVid: 'v_boat', blockedVid: 'v_x', name: 'Osprey' } },
    { name: 'another vessel, from the demo vessel', p: { myVid: 'demo-vehicle', myUid: 'me', blockVid: 'v_x' }, want: { kind: 'accountVessel', vid: 'v_x', name: 'this vessel' } },
    { name: 'a message in my crew conversation', p: { myVid: 'v_boat', myUid: 'me', blockVid: 'v_boat', blockUid: 'u_mate' }, want: { kind: 'accountPerson', uid: 'u_mate', name: 'this person' } },
    { name: 'my own message', p: { myVid: 'v_boat', myUid: 'me', blockUid: 'me' }, want: null },
    { name: 'the demo vessel', p: { myVid: null, myUid: 'me', blockVid: 'demo-vehicle' }, want: null },
  ])('$name', ({ p, want }) => expect(offeredBlock(p)).toEqual(want));

  it('never hides an urgent item', () => {
    const set = { uids: new Set(['u_bad']), vids: new Set(['v_bad']) };
    expect(isBlockedItem({ authorVid: 'v_bad' }, set)).toBe(true);
    expect(isBlockedItem({ authorUid: 'u_bad', urgent: true }, set)).toBe(false);
    expect(isBlockedItem({ authorUid: 'u_ok', authorVid: 'v_ok' }, set)).toBe(false);
  });
});

describe('the blocked set', () => {
  it('callers asking together share one read; a new active vessel brings its own blocks', async () => {
    vessels('v_boat');
    await blockAccount({ uid: 'u_bad' });
    t.cloud.setDoc('vehicles/v_two/messagingBlocks/v_noisy', { blockedAt: 1 });
    t.cloud.state.requests.length = 0;
    const [a, b] = await Promise.all([refreshBlockedSet(), refreshBlockedSet()]);
    expect(a).toBe(b);
    expect(t.requests('GET', '/api/blocks')).toHaveLength(1);
    expect([...blockedSet().uids]).toEqual(['u_bad']);
    expect(blockedSet().vids.has('v_noisy')).toBe(false);

    function Shown() {
      const set = useBlockedSet();
      return <span>{set ? [...set.vids].join(',') || 'none' : 'loading'}</span>;
    }
    act(() => root.render(<Shown />));
    storage.setItem('lt_active_vehicle_id', 'v_two');
    act(() => raiseWindowEvent(WINDOW_EVENTS.settingsUpdated));
    await until(() => text() === 'v_noisy', 'the second vessel’s blocks');
  });
});

describe('reports', () => {
  it.each([
    { active: 'v_boat', want: 'v_boat' },
    { active: 'demo-vehicle', want: undefined },
    { active: 'v_not_mine', want: undefined },
  ])('from $active carries vid $want; the same report twice is "already"', async ({ active, want }) => {
    vessels('v_boat');
    storage.setItem('lt_active_vehicle_id', active);
    const target = { type: 'vesselProfile', vid: 'v_x' };
    expect(await sendReport({ target, reason: 'spam', note: '  loud  ' })).toEqual({ ok: true, already: false });
    expect(await sendReport({ target, reason: 'spam' })).toEqual({ ok: true, already: true });
    const body = t.requests('POST', '/api/reports')[0].body as Record<string, unknown>;
    expect(body.vid).toBe(want);
    expect(body.note).toBe('loud');
  });

  it('the cloud refuses a report from a vessel the reporter is not crew of', async () => {
    const answer = await fetch(`${t.cloud.url}/api/reports`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${makeEmulatorStyleToken('u_stranger')}` },
      body: JSON.stringify({ target: { type: 'vesselProfile', vid: 'v_x' }, reason: 'spam', vid: 'v_boat' }),
    });
    expect(answer.status).toBe(403);
    expect(t.cloud.safety.reports).toEqual([]);
  });
});

describe('blocks on the "You" page and at the cloud', () => {
  it('lists the account’s blocks and the vessel’s, and unblocks each', async () => {
    vessels('v_boat');
    await blockAccount({ uid: 'u_bad' });
    t.cloud.setDoc('vehicles/v_boat/messagingBlocks/v_noisy', { blockedAt: 5, reported: true });
    act(() => root.render(<CommunitySettingsPage user={{ uid: 'u_owner', email: null, displayName: null }} />));
    await until(() => text().includes('A person · person') && text().includes('A vessel without a public name (v_noisy) · reported'), 'both lists');
    const unblock = () => [...host.querySelectorAll('button')].filter((b) => b.textContent === 'Unblock');
    await act(async () => unblock()[1].click());
    await until(() => text().includes('Unblocked.'), 'vessel unblocked');
    expect(t.cloud.getDoc('vehicles/v_boat/messagingBlocks/v_noisy')).toBeUndefined();
    await act(async () => unblock()[0].click());
    await until(() => !text().includes('People and vessels you blocked'), 'account block gone');
    expect(t.cloud.safety.accountBlocks.get('u_owner')).toEqual([]);
  });

  it('a friend request across an account block is refused', async () => {
    as('u_bad');
    const code = await requestPersonPairingCode(false);
    await blockAccount({ uid: 'u_owner' });
    as('u_owner');
    const out = await pairByCode('v_boat', code.ok ? code.code : '');
    expect(out.ok).toBe(false);
    expect([...t.cloud.state.docs.entries()].some(([p]) => p.startsWith('friendInvites/'))).toBe(false);
  });
});
