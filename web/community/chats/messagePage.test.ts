// An open conversation's page of a long thread, over real sockets on 127.0.0.1 to the fake
// cloud: the newest page in order, a new message that pushes none out, older pages taken in
// one at a time down to the first message, and the thread asked of the cloud once.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { startFeedAs, until } from '../../../tests/fakes/cloud/configTestKit';
import { startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { watchMessagePage, type MessagePage } from './messagingClient';

const UID = 'u_crew1';
const THREAD = 'vessel_v_a__v_b';
const PAGE = 10;
let cloud: FakeCloud;
const cleanups: (() => void)[] = [];

// 25 messages a minute apart, m00 … m24 by time, but m04 and m05 share their minute, across the
// edge of the second page.
const SENT = Array.from({ length: 25 }, (_, k) => (k === 4 ? 5 : k) * 60_000);
const message = (id: string, sentAt: number) => ({ authorUid: 'u_other', authorVehicleId: 'v_a', text: `text ${id}`, sentAt, deletedFor: [] });

beforeEach(async () => {
  cloud = await startFakeCloud();
  cloud.setDoc(`messageThreads/${THREAD}`, { kind: 'vessel', vehicleIds: ['v_a', 'v_b'], participants: [UID], names: {}, lastMessageAt: SENT[24] });
  SENT.forEach((at, k) => cloud.setDoc(`messageThreads/${THREAD}/messages/m${String(k).padStart(2, '0')}`, message(`m${k}`, at)));
  cleanups.push(startFeedAs(cloud, UID).stop);
});
afterEach(async () => {
  while (cleanups.length) cleanups.pop()!();
  await cloud.close();
});

const ids = (page: MessagePage | null) => page?.messages.map((m) => m.id) ?? [];
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `m${String(from + i).padStart(2, '0')}`);

describe('the page of a long thread an open conversation watches', () => {
  it('the newest page, then what follows it, then each older page down to the first message', async () => {
    let page: MessagePage | null = null;
    const watch = watchMessagePage(THREAD, (p) => (page = p), PAGE);
    cleanups.push(() => watch.stop());

    await until(() => ids(page).length > 0, 'the first page');
    expect(ids(page)).toEqual(range(15, 24));
    expect(page!.older).toBe(true);

    // A new message joins the end; the page's oldest stays.
    cloud.setDoc(`messageThreads/${THREAD}/messages/n1`, message('n1', 30 * 60_000));
    await until(() => ids(page).includes('n1'), 'the new message');
    expect(ids(page)).toEqual([...range(15, 24), 'n1']);

    // A step back takes in the page before; both messages of the shared minute come together.
    watch.loadOlder();
    await until(() => ids(page).length > 11, 'the page before');
    expect(ids(page)).toEqual([...range(4, 24), 'n1']);
    expect(page!.older).toBe(true);

    watch.loadOlder();
    await until(() => ids(page)[0] === 'm00', 'the first message');
    expect(ids(page)).toEqual([...range(0, 24), 'n1']);
    expect(page!.older).toBe(false);

    // Nothing is older: the watch stays as it is.
    const before = page;
    watch.loadOlder();
    cloud.setDoc(`messageThreads/${THREAD}/messages/n2`, message('n2', 31 * 60_000));
    await until(() => ids(page).includes('n2'), 'a second new message');
    expect(ids(page)).toEqual([...ids(before), 'n2']);

    // The thread's topic was asked for once: moving the page's start never let it go.
    const subs = cloud.feed.received.filter((r) => r.frame.t === 'sub' && r.frame.topic === `thread:${THREAD}`);
    const unsubs = cloud.feed.received.filter((r) => r.frame.t === 'unsub' && r.frame.topic === `thread:${THREAD}`);
    expect([subs.length, unsubs.length]).toEqual([1, 0]);
  });

  it('a thread shorter than a page is all of it, with nothing older', async () => {
    let page: MessagePage | null = null;
    const watch = watchMessagePage(THREAD, (p) => (page = p), 40);
    cleanups.push(() => watch.stop());
    await until(() => ids(page).length > 0, 'the thread');
    expect(ids(page)).toEqual(range(0, 24));
    expect(page!.older).toBe(false);
  });
});
