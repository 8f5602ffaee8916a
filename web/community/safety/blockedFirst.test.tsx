// @vitest-environment jsdom
// Authored content waits for the blocked set, over the fake cloud and the page's real feed on
// loopback with a slow block list: a conversation, a board and an alarm card mounted before
// the set's first build never put a blocked author's words in the page (a MutationObserver
// watches the whole load), and show the rest once it is built. The set is built at sign-in,
// before any screen asks, and a new user's sign-in forgets the last one's set at once.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { normalizeEpisode } from '../../core/alerts/episodes';
import { attachFeed, createFeed } from '../../core/feed/feed';
import { feedOptionsAs } from '../../../tests/fakes/cloud/configTestKit';
import { sendMessage } from '../chats/messagingCalls';
import { ChatsScreen } from '../chats/ui/ChatsScreen';
import { PlaceBoard } from '../place/ui/PlaceBoard';
import { seedVessel, startCommunityCloud, type CommunityTestCloud } from '../testing/communityTestKit';
import { followSignInForBlockedSet, readyBlockedSet, refreshBlockedSet, resetBlockedSet } from './blockedSet';
import { AlarmEpisodeCard } from './ui/AlarmEpisodeCard';
import { cleanup, mountRoot, text, until as waitUntil } from '../../core/base/testing/dom';
import { WAIT_LIMIT_MS } from '../../../tests/limits';

const BLOCKED_WORDS = 'words of the blocked author';
// Long enough for the screens to have their content well before the block list answers.
const SLOW_BLOCKS_MS = 2_000;

let t: CommunityTestCloud;
let host: HTMLDivElement;
let root: Root;
const undo: (() => void)[] = [];

beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  t.cloud.marinas.reset();
  t.cloud.safety.accountBlocks.clear();
  resetBlockedSet();
  seedVessel(t.cloud, 'v_a', 'u_a');
  seedVessel(t.cloud, 'v_bad', 'u_bad');
  seedVessel(t.cloud, 'v_ok', 'u_ok');
  t.cloud.setDoc('vehicles/v_a/friends/u_bad', { addedAt: 1 });
  t.cloud.setDoc('vehicles/v_a/friends/u_ok', { addedAt: 1 });
  t.cloud.safety.accountBlocks.set('u_a', [{ key: 'b1', kind: 'person', uid: 'u_bad', name: 'Bad' }]);
  const storage = new MemoryStorage();
  storage.setItem('lt_vehicles', JSON.stringify({ v_a: { id: 'v_a', config: { lt_vessel_name: 'Albatross' } } }));
  storage.setItem('lt_active_vehicle_id', 'v_a');
  setWebStorage(storage);
  ({ host, root } = mountRoot());
});
afterEach(async () => {
  cleanup();
  t.cloud.state.faults.length = 0;
  await refreshBlockedSet();
  while (undo.length) undo.pop()!();
  setWebStorage(null);
});

/** Signs the page in as `uid` with a feed of its own. */
function signIn(uid: string) {
  undo.push(t.signIn(uid));
  const feed = createFeed({ ...feedOptionsAs(t.cloud, uid), storage: null });
  undo.push(attachFeed(feed));
  feed.start();
  undo.push(() => feed.stop());
}

async function as<T>(uid: string, call: () => Promise<T>): Promise<T> {
  const back = t.signIn(uid);
  try {
    return await call();
  } finally {
    back();
  }
}

const until = (check: () => boolean, what: string) => waitUntil(check, what, { ms: WAIT_LIMIT_MS });

/** Whether the words ever were in the host, in any node added or any text changed, from now on. */
function watchFor(words: string): { seen(): boolean; stop(): void } {
  let seen = false;
  const observer = new MutationObserver((records) => {
    if (text().includes(words)) seen = true;
    for (const r of records) {
      if (r.type === 'characterData' && r.target.textContent?.includes(words)) seen = true;
      for (const n of r.addedNodes) if (n.textContent?.includes(words)) seen = true;
    }
  });
  observer.observe(host, { childList: true, subtree: true, characterData: true });
  return { seen: () => seen || text().includes(words), stop: () => observer.disconnect() };
}

describe('authored content before the blocked set’s first build', () => {
  it.each([
    {
      what: 'a conversation',
      seed: async () => {
        await as('u_bad', () => sendMessage('v_bad', BLOCKED_WORDS, { kind: 'vessel', targetVehicleId: 'v_a' }));
        const id = t.cloud.state.docs.paths().find((p) => /^messageThreads\/vessel_v_a__v_bad$/.test(p))!.split('/')[1];
        // A second author in the same thread, whose words do show.
        t.cloud.setDoc(`messageThreads/${id}/messages/okMessage`, { authorUid: 'u_ok', authorVehicleId: 'v_ok', text: 'a friendly hello', sentAt: Date.now() });
        return <ChatsScreen route={{ at: 'thread', id }} go={() => {}} frame={(c) => c} />;
      },
    },
    {
      what: 'a board',
      seed: async () => {
        t.cloud.marinas.addMarina({ id: 'harbour', name: 'Harbour', vehicleIds: ['v_a', 'v_bad', 'v_ok'] });
        t.cloud.setDoc('marinas/harbour/posts/p_bad', { kind: 'post', body: BLOCKED_WORDS, authorUid: 'u_bad', authorVehicleId: 'v_bad', createdAt: Date.now() - 60_000 });
        t.cloud.setDoc('marinas/harbour/posts/p_ok', { kind: 'post', body: 'a friendly hello', authorUid: 'u_ok', authorVehicleId: 'v_ok', createdAt: Date.now() - 30_000 });
        return <PlaceBoard kind="marina" id="harbour" label="Harbour" vid="v_a" uid="u_a" demo={false} isAdmin={false} />;
      },
    },
    {
      what: 'an alarm card',
      seed: async () => {
        const now = Date.now();
        const episode = normalizeEpisode('e_1', {
          vid: 'v_a',
          episodeId: 'a1a1a1a1a1a1a1a1',
          state: 'active',
          headline: 'High water',
          startedAt: now - 60_000,
          comments: [
            { by: 'u_bad', name: 'Bad', text: BLOCKED_WORDS, at: now - 30_000 },
            { by: 'u_ok', name: 'Ok', text: 'a friendly hello', at: now - 20_000 },
          ],
        })!;
        return <AlarmEpisodeCard episode={episode} role="crew" uid="u_a" />;
      },
    },
  ])('$what never shows the blocked author’s words', async ({ seed }) => {
    const screen = await seed();
    t.cloud.fail({ path: '/api/blocks', delayMs: SLOW_BLOCKS_MS, times: Infinity });
    const watch = watchFor(BLOCKED_WORDS);
    signIn('u_a');
    act(() => root.render(screen));
    await until(() => text().includes('a friendly hello'), 'the other author’s words');
    await act(() => new Promise((r) => setTimeout(r, 50)));
    watch.stop();
    expect(watch.seen()).toBe(false);
    expect(text()).not.toContain('Loading…');
    expect(t.requests('GET', '/api/blocks').length).toBeGreaterThan(0);
  });

  it('an alarm card’s status and actions do not wait for the set', async () => {
    t.cloud.fail({ path: '/api/blocks', delayMs: 1_000, times: Infinity });
    signIn('u_a');
    const episode = normalizeEpisode('e_1', { vid: 'v_a', episodeId: 'a1a1a1a1a1a1a1a1', state: 'active', dismissible: true, headline: 'High water', comments: [{ by: 'u_ok', name: 'Ok', text: 'hi', at: 1 }] })!;
    act(() => root.render(<AlarmEpisodeCard episode={episode} role="crew" uid="u_a" />));
    expect(text()).toContain('Nobody has said they’ve got it yet.');
    expect([...host.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Acknowledge for All', 'Dismiss', 'Mark resolved', 'Send']);
    expect(text()).toContain('Loading…');
    expect(text()).not.toContain('Ok: hi');
  });
});

describe('the blocked set and sign-in', () => {
  it('is built at sign-in before any screen asks; another user’s sign-in forgets it at once', async () => {
    undo.push(followSignInForBlockedSet());
    expect(readyBlockedSet()).toBeNull();
    signIn('u_a');
    await until(() => readyBlockedSet() !== null, 'the set built at sign-in');
    expect([...readyBlockedSet()!.uids]).toEqual(['u_bad']);

    t.cloud.safety.accountBlocks.set('u_ok', [{ key: 'b2', kind: 'vessel', vid: 'v_bad', name: 'Bad boat' }]);
    undo.push(t.signIn('u_ok'));
    const feed = createFeed({ ...feedOptionsAs(t.cloud, 'u_ok'), storage: null });
    undo.push(attachFeed(feed));
    // The first user's set is no longer offered, even before the second user's arrives.
    expect(readyBlockedSet()).toBeNull();
    await until(() => readyBlockedSet() !== null, 'the second user’s set');
    expect([...readyBlockedSet()!.uids]).toEqual([]);
    expect([...readyBlockedSet()!.vids]).toEqual(['v_bad']);
  });

  it('a build that ends after someone else signed in is not taken for theirs', async () => {
    signIn('u_a');
    t.cloud.fail({ path: '/api/blocks', delayMs: SLOW_BLOCKS_MS, times: 1 });
    const first = refreshBlockedSet();
    await new Promise((r) => setTimeout(r, 50));
    t.cloud.safety.accountBlocks.set('u_ok', []);
    undo.push(t.signIn('u_ok'));
    undo.push(attachFeed(createFeed({ ...feedOptionsAs(t.cloud, 'u_ok'), storage: null })));
    const set = await first;
    expect([...set.uids]).toEqual([]);
    expect(readyBlockedSet()).toBe(set);
  });
});
