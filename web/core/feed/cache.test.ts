import { describe, expect, it } from 'vitest';
import { createManualClock } from '../base/clock';
import { MemoryStorage } from '../base/webStorage';
import { FeedCache, clearFeedCache, feedCacheIndexKey, feedCacheKey } from './cache';
import { coldTopicView, type TopicView } from './topicStore';
import { FlakyStorage, feedRig } from './testing/feedTestKit';

function liveView(topic: string, docs: Record<string, Record<string, unknown>> = { 'users/u1': { a: 1 } }): TopicView {
  return { ...coldTopicView(topic), status: 'live', epoch: 'e1', seq: 3, docs, version: 1 };
}

function cacheWith(storage: MemoryStorage, views: Map<string, TopicView>, warn: (m: string) => void = () => {}) {
  const clock = createManualClock();
  const cache = new FeedCache(storage, 'u1', clock, (t) => views.get(t) ?? coldTopicView(t), warn);
  return { cache, clock };
}

describe('feed cache', () => {
  it('saves 2 s after the last change, and only live views', () => {
    const storage = new MemoryStorage();
    const views = new Map([['user', liveView('user')]]);
    const { cache, clock } = cacheWith(storage, views);
    cache.scheduleSave('user');
    clock.advance(1_500);
    cache.scheduleSave('user');
    clock.advance(1_999);
    expect(storage.getItem(feedCacheKey('u1', 'user'))).toBeNull();
    clock.advance(1);
    expect(JSON.parse(storage.getItem(feedCacheKey('u1', 'user'))!)).toEqual({
      epoch: 'e1',
      seq: 3,
      docs: [{ path: 'users/u1', data: { a: 1 } }],
    });

    views.set('vessel:v1', { ...liveView('vessel:v1'), status: 'cached' });
    cache.scheduleSave('vessel:v1');
    clock.advance(2_000);
    expect(storage.getItem(feedCacheKey('u1', 'vessel:v1'))).toBeNull();
  });

  it('caching a forty-first topic evicts the least recently saved one', () => {
    const storage = new MemoryStorage();
    const views = new Map<string, TopicView>();
    const { cache } = cacheWith(storage, views);
    for (let i = 1; i <= 41; i++) {
      views.set(`vessel:v${i}`, liveView(`vessel:v${i}`));
      cache.scheduleSave(`vessel:v${i}`);
      cache.flush(`vessel:v${i}`);
      if (i === 2) {
        // Saving v1 again makes v2 the oldest.
        cache.scheduleSave('vessel:v1');
        cache.flush('vessel:v1');
      }
    }
    const index = cache.index();
    expect(index).toHaveLength(40);
    expect(index).not.toContain('vessel:v2');
    expect(index[0]).toBe('vessel:v1');
    expect(storage.getItem(feedCacheKey('u1', 'vessel:v2'))).toBeNull();
    expect(storage.getItem(feedCacheKey('u1', 'vessel:v41'))).not.toBeNull();
  });

  it('a refused write clears this user\'s cache and index, and nobody else\'s', () => {
    const storage = new FlakyStorage();
    const views = new Map([
      ['user', liveView('user')],
      ['vessel:v1', liveView('vessel:v1')],
    ]);
    const { cache } = cacheWith(storage, views);
    cache.scheduleSave('user');
    cache.flush('user');
    storage.setItem('qb.feed.v1.other.user', '{}');
    storage.setItem('lt_vehicles', '{}');
    storage.failing = true;
    cache.scheduleSave('vessel:v1');
    cache.flush('vessel:v1');
    expect(storage.getItem(feedCacheKey('u1', 'user'))).toBeNull();
    expect(storage.getItem(feedCacheIndexKey('u1'))).toBeNull();
    expect(storage.getItem('qb.feed.v1.other.user')).toBe('{}');
    expect(storage.getItem('lt_vehicles')).toBe('{}');
  });

  it('a topic too large to cache is removed and warned about once', () => {
    const storage = new MemoryStorage();
    const big = { 'users/u1': { blob: 'x'.repeat(262_144) } };
    const views = new Map([['user', liveView('user')]]);
    const warnings: string[] = [];
    const { cache } = cacheWith(storage, views, (m) => warnings.push(m));
    cache.scheduleSave('user');
    cache.flush('user');
    views.set('user', liveView('user', big));
    for (let i = 0; i < 2; i++) {
      cache.scheduleSave('user');
      cache.flush('user');
    }
    expect(storage.getItem(feedCacheKey('u1', 'user'))).toBeNull();
    expect(cache.index()).toEqual([]);
    expect(warnings).toHaveLength(1);
    expect(warnings[0]).toMatch(/^\[feed\] topic user too large to cache \(\d+ bytes\)$/);
  });

  it('a copy saved again after patches is the topic as it is now, and a copy too large is measured whole', () => {
    const storage = new MemoryStorage();
    const docs: Record<string, Record<string, unknown>> = {};
    for (let i = 0; i < 5; i++) docs[`vehicles/v1/logs/l${i}`] = { at: i, text: `entry ${i}` };
    const views = new Map([['vessel:v1', liveView('vessel:v1', docs)]]);
    const warnings: string[] = [];
    const { cache } = cacheWith(storage, views, (m) => warnings.push(m));
    const whole = () => JSON.stringify({ epoch: 'e1', seq: 3, docs: Object.entries(docs).map(([path, data]) => ({ path, data })) });
    const save = () => {
      cache.scheduleSave('vessel:v1');
      cache.flush('vessel:v1');
      return storage.getItem(feedCacheKey('u1', 'vessel:v1'));
    };
    expect(save()).toBe(whole());
    // As the store patches: a document's data replaced, one removed, one added.
    docs['vehicles/v1/logs/l2'] = { at: 2, text: 'entry 2, edited' };
    delete docs['vehicles/v1/logs/l3'];
    docs['vehicles/v1/logs/l9'] = { at: 9, text: 'entry 9' };
    expect(save()).toBe(whole());

    for (let i = 10; i < 3_000; i++) docs[`vehicles/v1/logs/l${i}`] = { at: i, text: `entry ${i} `.repeat(10) };
    expect(save()).toBeNull();
    expect(warnings).toEqual([`[feed] topic vessel:v1 too large to cache (${whole().length} bytes)`]);
    for (let i = 10; i < 3_000; i++) delete docs[`vehicles/v1/logs/l${i}`];
    expect(save()).toBe(whole());
  });

  it.each([
    { name: 'not JSON', text: '{', ok: false },
    { name: 'epoch not text', text: '{"epoch":1,"seq":1,"docs":[]}', ok: false },
    { name: 'seq not a number', text: '{"epoch":"e","seq":"1","docs":[]}', ok: false },
    { name: 'docs not a list', text: '{"epoch":"e","seq":1,"docs":{}}', ok: false },
    { name: 'entries without a text path are skipped', text: '{"epoch":"e","seq":1,"docs":[{"path":2},{"path":"a/b","data":{}}]}', ok: true },
  ])('loading: $name', ({ text, ok }) => {
    const storage = new MemoryStorage();
    storage.setItem(feedCacheKey('u1', 'user'), text);
    const { cache } = cacheWith(storage, new Map());
    const loaded = cache.load('user');
    if (!ok) expect(loaded).toBeNull();
    else expect(loaded).toEqual({ epoch: 'e', seq: 1, docs: [{ path: 'a/b', data: {} }] });
  });

  it('clearing one user leaves a user whose uid starts the same', () => {
    const storage = new MemoryStorage();
    storage.setItem('qb.feed.v1.ab.user', '1');
    storage.setItem('qb.feed.v1.abc.user', '1');
    storage.setItem('qb.feed.clientId', 'c1');
    clearFeedCache(storage, 'ab');
    expect(storage.getItem('qb.feed.v1.abc.user')).toBe('1');
    clearFeedCache(storage);
    expect(storage.getItem('qb.feed.v1.abc.user')).toBeNull();
    expect(storage.getItem('qb.feed.clientId')).toBe('c1');
  });

  it('the feed saves a live topic 2 s after a patch and when its last holder leaves', async () => {
    const rig = feedRig();
    rig.net.autoPong = true;
    const hold = rig.feed.store.hold('user');
    const socket = await rig.connect();
    socket.serverSend({ t: 'snapshot', topic: 'user', epoch: 'e1', seq: 1, docs: [{ path: 'users/u1', data: { a: 1 } }] });
    socket.serverSend({ t: 'ready', topic: 'user', epoch: 'e1', seq: 1 });
    rig.clock.advance(2_000);
    expect(JSON.parse(rig.storage.getItem(feedCacheKey('u1', 'user'))!).seq).toBe(1);
    socket.serverSend({ t: 'patch', topic: 'user', epoch: 'e1', seq: 2, ops: [] });
    hold.release();
    expect(JSON.parse(rig.storage.getItem(feedCacheKey('u1', 'user'))!).seq).toBe(2);
  });
});
