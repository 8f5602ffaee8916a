// The messaging calls against the fake cloud over loopback: each call family's sentences for
// every way a call fails, and the cloud's own refusals when a call the page would not make is
// made anyway (a foreign acting vessel, the demo vessel, blocks, the target's settings, the
// direct-message opening, the group role table, reads of other people's records).

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { cloudGetDoc, cloudQuery } from '../../core/cloud/cloudRead';
import { seedVessel, startCommunityCloud, type CommunityTestCloud } from '../testing/communityTestKit';
import { communityEnvironment } from '../communityEnvironment';
import {
  answerGroupInvite,
  createGroup,
  dmTargets,
  hideMessage,
  inviteToGroup,
  leaveGroup,
  messagingRequest,
  personDmTargets,
  personSend,
  postReadMark,
  removeFromGroup,
  resolvePerson,
  resolveVessel,
  saveMutes,
  sendMessage,
  setGroupModerator,
} from './messagingCalls';

let t: CommunityTestCloud;
let undo: () => void;

beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  t.cloud.safety.accountBlocks.clear();
  seedVessel(t.cloud, 'v_a', 'u_a', { u_a2: 'monitor' });
  seedVessel(t.cloud, 'v_b', 'u_b', { u_b2: 'coowner' });
  seedVessel(t.cloud, 'v_c', 'u_c');
  seedVessel(t.cloud, 'demo-vehicle', 'u_a');
  // v_a friended u_b (so v_a and v_b are friends); v_c is a stranger to both.
  t.cloud.setDoc('vehicles/v_a/friends/u_b', { addedAt: 1 });
  t.cloud.setDoc('vesselProfiles/v_b', { publicName: 'Osprey', allowMessagesFrom: 'friends' });
  undo = t.signIn('u_a');
});
afterEach(() => undo());

const as = (uid: string | null) => {
  undo();
  undo = t.signIn(uid);
};
const opts = () => ({ fetchFn: communityEnvironment().fetchFn, getIdToken: communityEnvironment().getIdToken });

describe('how each call family words its failures', () => {
  const fault = (path: string, f: Record<string, unknown>) => t.cloud.fail({ path, ...f });
  it.each([
    { name: 'no token', signedOut: true, f: null, messaging: 'Sign in first.', person: 'Sign in first.', write: 'Must be logged in' },
    { name: 'a 4xx with error', f: { status: 409, json: { error: 'Busy right now.' } }, messaging: 'Busy right now.', person: 'Busy right now.', write: 'Busy right now.' },
    { name: 'a 4xx without error', f: { status: 422, json: { code: 'x' } }, messaging: 'Failed (422)', person: 'Request failed (422)', write: null },
    { name: 'a dropped connection', f: { drop: true }, messaging: 'Could not reach the server. Check your connection and try again.', person: 'Could not reach the server. Check your connection and try again.', write: null },
    { name: 'an HTML 500', f: { html: true }, messaging: 'Failed (500)', person: 'Request failed (500)', write: null },
  ])('$name', async ({ signedOut, f, messaging, person, write }) => {
    if (signedOut) as(null);
    if (f) fault('/api/messaging/send', f);
    expect(await sendMessage('v_a', 'hello', { kind: 'crew' })).toEqual({ ok: false, error: messaging });
    if (f) fault('/api/messaging/send', f);
    expect(await personSend('u_b', 'v_b', 'hello')).toEqual({ ok: false, error: person });
    if (f) fault('/api/messaging/mutes', f);
    const thrown = await saveMutes({ threadIds: [], vehicleIds: [], userIds: [] }).then(() => null, (e: Error) => e.message);
    if (write) expect(thrown).toBe(write);
    else expect(thrown).toEqual(expect.any(String));
  });

  it('keeps the query values as typed, never a second parameter', async () => {
    await messagingRequest('dm-targets', { method: 'GET', args: { vid: 'v_a', targetVid: 'v_b&vid=v_c' } });
    expect(t.requests('GET', '/api/messaging/dm-targets').at(-1)?.query).toEqual({ vid: 'v_a', targetVid: 'v_b&vid=v_c' });
  });

  it('signed out, marking read sends nothing', async () => {
    as(null);
    await postReadMark('crew_v_a', 5);
    expect(t.requests('POST', '/api/messaging/read')).toHaveLength(0);
  });
});

describe('the vessel conversation rules', () => {
  it('lets friends reach each other and answers the conversation', async () => {
    const r = await resolveVessel('v_a', 'v_b');
    expect(r).toEqual({ ok: true, threadId: expect.any(String), name: 'Osprey' });
    expect(await sendMessage('v_a', '  hi there ', { kind: 'vessel', targetVehicleId: 'v_b' })).toEqual({ ok: true });
    const id = r.ok ? r.threadId : '';
    const messages = t.cloud.state.docs.query({ collection: `messageThreads/${id}/messages`, where: [], orderBy: null, limit: null });
    // Sent as typed, not trimmed.
    expect(messages.map((m) => m.data.text)).toEqual(['  hi there ']);
    expect(t.cloud.getDoc(`messageThreads/${id}`)?.participants).toEqual(expect.arrayContaining(['u_a', 'u_a2', 'u_b', 'u_b2']));
  });

  it.each([
    { name: 'friends only, not friends', setup: () => t.cloud.setDoc('vesselProfiles/v_c', { allowMessagesFrom: 'friends' }), target: 'v_c', reason: 'This vessel takes messages from friends only.' },
    { name: 'nobody', setup: () => t.cloud.setDoc('vesselProfiles/v_b', { allowMessagesFrom: 'nobody' }), target: 'v_b', reason: 'This vessel is not taking messages from other vessels.' },
    { name: 'all messaging off', setup: () => t.cloud.setDoc('vesselProfiles/v_b', { allowMessagesFrom: 'anyone', messagingAllOff: true }), target: 'v_b', reason: 'This vessel is not taking messages from other vessels.' },
    { name: 'external vessels off', setup: () => t.cloud.setDoc('vesselProfiles/v_b', { allowMessagesFrom: 'anyone', disableExternalVessel: true }), target: 'v_b', reason: 'This vessel is not taking messages from other vessels.' },
    {
      name: 'nearby, too far',
      setup: () => {
        t.cloud.setDoc('vesselProfiles/v_c', { allowMessagesFrom: 'radius', messagingRadiusMiles: 1, visibility: 'public' });
        t.cloud.setDoc('vesselProfiles/v_a', { visibility: 'public' });
        t.cloud.setDoc('vehicles/v_a/livePosition/current', { lat: 41.0, lon: -71.0 });
        t.cloud.setDoc('vehicles/v_c/livePosition/current', { lat: 41.1, lon: -71.0 });
      },
      target: 'v_c',
      reason: 'This vessel takes messages only from boats nearby.',
    },
    { name: 'the target blocked us', setup: () => t.cloud.setDoc('vehicles/v_b/messagingBlocks/v_a', { blockedAt: 1 }), target: 'v_b', reason: 'This vessel is not taking messages from yours.' },
  ])('refuses: $name (resolve answers the reason, a direct send is refused with it)', async ({ setup, target, reason }) => {
    setup();
    expect(await resolveVessel('v_a', target)).toEqual({ ok: false, reason, error: '' });
    expect(await sendMessage('v_a', 'hi', { kind: 'vessel', targetVehicleId: target })).toEqual({ ok: false, error: reason });
  });

  it('lets a nearby vessel within the radius through', async () => {
    t.cloud.setDoc('vesselProfiles/v_c', { allowMessagesFrom: 'radius', messagingRadiusMiles: 5, visibility: 'radius' });
    t.cloud.setDoc('vesselProfiles/v_a', { visibility: 'public' });
    t.cloud.setDoc('vehicles/v_a/livePosition/current', { lat: 41.0, lon: -71.0 });
    t.cloud.setDoc('vehicles/v_c/livePosition/current', { lat: 41.05, lon: -71.0 });
    expect((await resolveVessel('v_a', 'v_c')).ok).toBe(true);
  });

  it.each([
    { name: 'a vessel the caller is not crew of', vid: 'v_c', status: 403 },
    { name: 'the demo vessel', vid: 'demo-vehicle', status: 403 },
  ])('refuses a send from $name', async ({ vid }) => {
    const r = await sendMessage(vid, 'hi', { kind: 'crew' });
    expect(r.ok).toBe(false);
    expect(t.requests('POST', '/api/messaging/send').at(-1)?.status).toBe(403);
    expect(t.cloud.getDoc(`messageThreads/crew_${vid}`)).toBeUndefined();
  });

  it('refuses a text the page would not send', async () => {
    expect(await sendMessage('v_a', '   ', { kind: 'crew' })).toEqual({ ok: false, error: 'Type a message first.' });
    expect(await sendMessage('v_a', 'a'.repeat(2001), { kind: 'crew' })).toEqual({ ok: false, error: 'Messages are limited to 2000 characters.' });
  });
});

describe('direct messages', () => {
  beforeEach(() => {
    t.cloud.setDoc('vehicles/v_b/dmOptIn/u_b2', { allowDm: true });
  });

  it('lists only the people aboard who opened direct messages, and reaches them', async () => {
    expect(await dmTargets('v_a', 'v_b')).toEqual({ ok: true, targets: [{ uid: 'u_b2', name: '' }] });
    expect(await sendMessage('v_a', 'hello', { kind: 'dm', targetUid: 'u_b2', targetVehicleId: 'v_b' })).toEqual({ ok: true });
    expect(await sendMessage('v_a', 'hello', { kind: 'dm', targetUid: 'u_b', targetVehicleId: 'v_b' })).toEqual({ ok: false, error: 'They have not opened direct messages.' });
  });

  it.each([
    { name: 'they blocked me', block: () => t.cloud.safety.accountBlocks.set('u_b2', [{ key: 'k', kind: 'person', uid: 'u_a', name: '' }]) },
    { name: 'I blocked them', block: () => t.cloud.safety.accountBlocks.set('u_a', [{ key: 'k', kind: 'person', uid: 'u_b2', name: '' }]) },
    { name: 'they blocked my vessel', block: () => t.cloud.safety.accountBlocks.set('u_b2', [{ key: 'k', kind: 'vessel', vid: 'v_a', name: '' }]) },
  ])('refuses across an account block: $name', async ({ block }) => {
    block();
    expect((await dmTargets('v_a', 'v_b')).ok && (await dmTargets('v_a', 'v_b'))).toEqual({ ok: true, targets: [] });
    expect(await sendMessage('v_a', 'hello', { kind: 'dm', targetUid: 'u_b2', targetVehicleId: 'v_b' })).toEqual({ ok: false, error: 'You can’t message this person.' });
  });

  it('a person without a vessel reaches a friend vessel’s crew member, and only theirs', async () => {
    as('u_c');
    t.cloud.setDoc('vehicles/v_b/friends/u_c', { addedAt: 1 });
    expect(await personDmTargets('v_b')).toEqual({ ok: true, targets: [{ uid: 'u_b2', name: '' }] });
    const sent = await personSend('u_b2', 'v_b', 'hi');
    expect(sent).toEqual({ ok: true, threadId: expect.any(String) });
    expect(await personDmTargets('v_a')).toEqual({ ok: false, error: 'They are not a friend of this vessel.' });
    expect(await personSend('u_a', 'v_a', 'hi')).toEqual({ ok: false, error: 'They are not a friend of this vessel.' });
  });

  it('resolves a friend for the friends card: reachable, refused with a reason, or failed', async () => {
    t.cloud.setDoc('vehicles/v_a/friends/u_c', { addedAt: 1 });
    expect(await resolvePerson('v_a', 'u_c')).toEqual({ ok: false, reason: 'They have not opened direct messages.', error: '' });
    t.cloud.setDoc('users/u_c', { socialAllowDm: true, messagingName: 'Cleo' });
    expect(await resolvePerson('v_a', 'u_c')).toEqual({ ok: true, threadId: expect.any(String), name: 'Cleo' });
    expect(await resolvePerson('v_c', 'u_c')).toMatchObject({ ok: false, failed: true });
  });
});

describe('groups follow the cloud’s role table', () => {
  let group = '';
  beforeEach(async () => {
    t.cloud.setDoc('vehicles/v_c/friends/u_a', { addedAt: 1 });
    const made = await createGroup('v_a', 'Raft-up', ['v_b', 'v_c']);
    group = made.ok ? made.threadId : '';
    for (const [uid, vid] of [['u_b', 'v_b'], ['u_c', 'v_c']]) {
      as(uid);
      expect(await answerGroupInvite(vid, group, true)).toEqual({ ok: true });
    }
    as('u_a');
    expect(await setGroupModerator('v_a', group, 'v_b', true)).toEqual({ ok: true });
  });

  it('refuses what the role table does not allow', async () => {
    as('u_b');
    // A moderator cannot remove the owner, nor name moderators.
    expect((await removeFromGroup('v_b', group, 'v_a')).ok).toBe(false);
    expect((await setGroupModerator('v_b', group, 'v_c', true)).ok).toBe(false);
    as('u_c');
    // A member removes nobody.
    expect((await removeFromGroup('v_c', group, 'v_b')).ok).toBe(false);
    expect(t.cloud.getDoc(`messageThreads/${group}`)?.vehicleIds).toEqual(['v_a', 'v_b', 'v_c']);
    as('u_b');
    expect(await removeFromGroup('v_b', group, 'v_c')).toEqual({ ok: true });
    expect(t.cloud.getDoc(`messageThreads/${group}`)?.participants).not.toContain('u_c');
  });

  it('refuses an invitation to a stranger vessel and an answer for another vessel', async () => {
    seedVessel(t.cloud, 'v_d', 'u_d');
    expect((await inviteToGroup('v_a', group, 'v_d')).ok).toBe(false);
    expect((await answerGroupInvite('v_b', group, true)).ok).toBe(false);
  });

  it('an owner leaving leaves the group ownerless', async () => {
    expect(await leaveGroup('v_a', group)).toEqual({ ok: true });
    expect(t.cloud.getDoc(`messageThreads/${group}`)).toMatchObject({ ownerVid: '', vehicleIds: ['v_b', 'v_c'] });
  });
});

describe('the user’s own records', () => {
  it('reads marks and mutes only for their own uid', async () => {
    await sendMessage('v_a', 'one', { kind: 'crew' });
    const at = t.cloud.getDoc('messageThreads/crew_v_a')?.lastMessageAt as number;
    await postReadMark('crew_v_a', at);
    await postReadMark('crew_v_a', at - 1000);
    await saveMutes({ threadIds: ['crew_v_a'], vehicleIds: [], userIds: [] });
    expect((await cloudGetDoc('messageReads/u_a', opts())).data()).toEqual({ threads: { crew_v_a: at } });
    as('u_b');
    await expect(cloudGetDoc('messageReads/u_a', opts())).rejects.toMatchObject({ status: 403 });
    await expect(cloudGetDoc('messageMutes/u_a', opts())).rejects.toMatchObject({ status: 403 });
  });

  it('lets only participants read a conversation and hide in it', async () => {
    await sendMessage('v_a', 'crew only', { kind: 'crew' });
    const mid = t.cloud.state.docs.paths().find((p) => p.startsWith('messageThreads/crew_v_a/messages/'))!.split('/')[3];
    as('u_b');
    await expect(cloudQuery({ collection: 'messageThreads/crew_v_a/messages' }, opts())).rejects.toMatchObject({ status: 403 });
    await expect(hideMessage('crew_v_a', mid)).rejects.toMatchObject({ status: 403 });
    as('u_a2');
    expect((await cloudQuery({ collection: 'messageThreads/crew_v_a/messages' }, opts())).size).toBe(1);
    await hideMessage('crew_v_a', mid);
    expect(t.cloud.getDoc(`messageThreads/crew_v_a/messages/${mid}`)?.deletedFor).toEqual(['u_a2']);
  });

  it('a crew sync brings participants up to date with the crew', async () => {
    await sendMessage('v_a', 'hi', { kind: 'crew' });
    seedVessel(t.cloud, 'v_a', 'u_a', { u_new: 'monitor' });
    expect(t.cloud.getDoc('messageThreads/crew_v_a')?.participants).not.toContain('u_new');
    await messagingRequest('sync-crew', { method: 'POST', body: { vid: 'v_a' } });
    expect(t.cloud.getDoc('messageThreads/crew_v_a')?.participants).toEqual(['u_a', 'u_new']);
  });
});
