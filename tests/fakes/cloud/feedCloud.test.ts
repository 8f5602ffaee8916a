// The feed mounted on the whole fake cloud: emulator-style tokens, the cloud's read rules
// deciding what a topic carries, and the /__fake/feed script routes.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DocSnapshot } from '../../../web/core/cloud/cloudSnapshots';
import { subscribeDoc, type FeedListenerError } from '../../../web/core/feed/listeners';
import { startFeedAs, until } from './configTestKit';
import { startFakeCloud, type FakeCloud } from './fakeCloud';

let cloud: FakeCloud;
const cleanups: (() => void)[] = [];

beforeEach(async () => {
  cloud = await startFakeCloud({ control: true });
});
afterEach(async () => {
  while (cleanups.length) cleanups.pop()!();
  await cloud.close();
});

function startFeed(uid: string) {
  const { feed, stop } = startFeedAs(cloud, uid);
  cleanups.push(stop);
  return feed;
}

describe('feed on the fake cloud', () => {
  it('a member sees a vessel document change; a stranger is refused the vessel topic', async () => {
    cloud.setDoc('vehicles/v1', { owner: 'u1', name: 'Quay' });
    startFeed('u1');
    const seen: DocSnapshot[] = [];
    cleanups.push(subscribeDoc('vehicles/v1/alarmEpisodes/ep1', (d) => seen.push(d)));
    await until(() => seen.length === 1, 'the first snapshot');
    expect(seen[0].exists()).toBe(false);
    cloud.setDoc('vehicles/v1/alarmEpisodes/ep1', { kind: 'flood' });
    await until(() => seen.length === 2, 'the new episode');
    expect(seen[1].data()).toEqual({ kind: 'flood' });
    expect(cloud.feed.received.map((r) => r.frame)).toContainEqual({ t: 'sub', topic: 'vessel:v1', params: { episodes: ['ep1'] } });
  });

  it('a topic the cloud refuses reports permission-denied', async () => {
    cloud.setDoc('vehicles/v1', { owner: 'someone-else' });
    startFeed('u1');
    const errors: FeedListenerError[] = [];
    cleanups.push(subscribeDoc('vehicles/v1/devices/d1', () => {}, (e) => errors.push(e)));
    await until(() => errors.length === 1, 'the refusal');
    expect(errors[0].code).toBe('permission-denied');
  });

  it('the user topic carries only what the user may read', async () => {
    cloud.setDoc('users/u1', { name: 'Ann' });
    cloud.setDoc('users/u2', { name: 'Bob' });
    const feed = startFeed('u1');
    const hold = feed.store.hold('user');
    cleanups.push(() => hold.release());
    await until(() => feed.store.view('user').status === 'live', 'live');
    expect(Object.keys(feed.store.view('user').docs)).toEqual(['users/u1']);
  });

  it('a participant who loses a conversation is sent the removal of its messages; the others keep them', async () => {
    cloud.setDoc('messageThreads/g1', { kind: 'group', participants: ['u1', 'u2'] });
    cloud.setDoc('messageThreads/g1/messages/m1', { text: 'hello' });
    const staying = startFeed('u1');
    const leaving = startFeed('u2');
    const holds = [staying.store.hold('thread:g1'), leaving.store.hold('thread:g1')];
    cleanups.push(() => holds.forEach((h) => h.release()));
    const held = (feed: typeof staying) => Object.keys(feed.store.view('thread:g1').docs);
    await until(() => held(staying).length === 1 && held(leaving).length === 1, 'the message on both');
    cloud.setDoc('messageThreads/g1', { kind: 'group', participants: ['u1'] });
    await until(() => held(leaving).length === 0, 'the removal');
    cloud.setDoc('messageThreads/g1/messages/m2', { text: 'still here' });
    await until(() => held(staying).length === 2, 'the next message for the one who stayed');
    expect(held(leaving)).toEqual([]);
  });

  it('the script route closes connections with a chosen code', async () => {
    const feed = startFeed('u1');
    await until(() => feed.status() === 'ready', 'ready');
    const res = await fetch(cloud.url + '/__fake/feed', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ closeAll: { code: 4403, reason: 'disabled' } }),
    });
    expect(res.status).toBe(200);
    await until(() => feed.status() === 'stopped', 'stopped');
  });
});
