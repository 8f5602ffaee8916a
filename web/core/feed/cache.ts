// Copies of live topics in web storage, per signed-in user, so screens have data to show
// before the connection is up. Bounded in count and size; a refused write clears the user's
// whole cache rather than leave an index that no longer matches the stored topics.

import type { Clock, TimerHandle } from '../base/clock';
import { FEED_CACHE_KEY_PREFIX } from '../base/constants';
import type { StorageLike } from '../base/webStorage';
import type { FeedDoc, Topic } from './protocol';
import type { CachedTopic, TopicView } from './topicStore';

export const FEED_CACHE_PREFIX = FEED_CACHE_KEY_PREFIX;
export const FEED_CACHE_MAX_TOPICS = 40;
export const FEED_CACHE_MAX_CHARS = 262_144;
export const FEED_CACHE_SAVE_DELAY_MS = 2_000;

export function feedCacheKey(uid: string, topic: Topic): string {
  return `${FEED_CACHE_PREFIX}${uid}.${topic}`;
}

export function feedCacheIndexKey(uid: string): string {
  return `${FEED_CACHE_PREFIX}${uid}.__index`;
}

function keysWithPrefix(storage: StorageLike, prefix: string): string[] {
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key !== null && key.startsWith(prefix)) keys.push(key);
  }
  return keys;
}

/** Removes the cached topics of one user, or of every user when `uid` is not given. */
export function clearFeedCache(storage: StorageLike | null | undefined, uid?: string): void {
  if (!storage) return;
  try {
    const prefix = uid === undefined ? FEED_CACHE_PREFIX : `${FEED_CACHE_PREFIX}${uid}.`;
    for (const key of keysWithPrefix(storage, prefix)) storage.removeItem(key);
  } catch {
    // Storage out of reach: nothing to clear that anyone could read either.
  }
}

function parseCached(text: string | null): CachedTopic | null {
  if (text === null) return null;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.epoch !== 'string' || typeof o.seq !== 'number' || !Array.isArray(o.docs)) return null;
  const docs: FeedDoc[] = [];
  for (const d of o.docs) {
    if (typeof d !== 'object' || d === null || typeof (d as { path?: unknown }).path !== 'string') continue;
    const data = (d as { data?: unknown }).data;
    docs.push({
      path: (d as { path: string }).path,
      data: typeof data === 'object' && data !== null && !Array.isArray(data) ? (data as Record<string, unknown>) : null,
    });
  }
  return { epoch: o.epoch, seq: o.seq, docs };
}

/** `{"path":…,"data":…}` of one document, as JSON.stringify writes it. */
const docText = (path: string, data: unknown): string => `{"path":${JSON.stringify(path)},"data":${JSON.stringify(data)}}`;

export class FeedCache {
  private readonly timers = new Map<Topic, TimerHandle>();
  private readonly warnedTooLarge = new Set<Topic>();
  /**
   * The JSON of each saved document's data, by its data object: the store replaces a
   * document's data rather than change it, so a topic saved again after a patch writes out
   * only what the patch brought. Kept only for the documents of a copy that fits.
   */
  private readonly docTexts = new WeakMap<object, string>();

  constructor(
    private readonly storage: StorageLike | null,
    private readonly uid: string,
    private readonly clock: Clock,
    private readonly readView: (topic: Topic) => TopicView,
    private readonly warn: (message: string) => void = (m) => console.warn(m),
  ) {}

  load(topic: Topic): CachedTopic | null {
    if (!this.storage) return null;
    try {
      return parseCached(this.storage.getItem(feedCacheKey(this.uid, topic)));
    } catch {
      return null;
    }
  }

  /** Saves the topic 2 s from now; a later change restarts the wait. */
  scheduleSave(topic: Topic): void {
    if (!this.storage) return;
    const old = this.timers.get(topic);
    if (old !== undefined) this.clock.clearTimeout(old);
    this.timers.set(
      topic,
      this.clock.setTimeout(() => {
        this.timers.delete(topic);
        this.save(topic);
      }, FEED_CACHE_SAVE_DELAY_MS),
    );
  }

  /** Saves now if a save is waiting. */
  flush(topic: Topic): void {
    const timer = this.timers.get(topic);
    if (timer === undefined) return;
    this.clock.clearTimeout(timer);
    this.timers.delete(topic);
    this.save(topic);
  }

  flushAll(): void {
    for (const topic of [...this.timers.keys()]) this.flush(topic);
  }

  /** The cached topics, least recently saved first. */
  index(): Topic[] {
    if (!this.storage) return [];
    try {
      const v = JSON.parse(this.storage.getItem(feedCacheIndexKey(this.uid)) ?? '[]') as unknown;
      return Array.isArray(v) ? v.filter((t): t is string => typeof t === 'string') : [];
    } catch {
      return [];
    }
  }

  private save(topic: Topic): void {
    const storage = this.storage;
    if (!storage) return;
    const view = this.readView(topic);
    if (view.status !== 'live' || view.epoch === null) return;
    const text = this.serialise(view);
    try {
      if (typeof text === 'number') {
        storage.removeItem(feedCacheKey(this.uid, topic));
        this.writeIndex(this.index().filter((t) => t !== topic));
        if (!this.warnedTooLarge.has(topic)) {
          this.warnedTooLarge.add(topic);
          this.warn(`[feed] topic ${topic} too large to cache (${text} bytes)`);
        }
        return;
      }
      storage.setItem(feedCacheKey(this.uid, topic), text);
      const index = this.index().filter((t) => t !== topic);
      index.push(topic);
      while (index.length > FEED_CACHE_MAX_TOPICS) {
        const oldest = index.shift()!;
        storage.removeItem(feedCacheKey(this.uid, oldest));
      }
      this.writeIndex(index);
    } catch {
      // Most likely the storage quota: a half-written cache is worse than none.
      clearFeedCache(storage, this.uid);
    }
  }

  /**
   * The topic's copy as JSON ({epoch, seq, docs: [{path, data}]}), or its length when that is
   * over the limit. Once the topic has been warned about, the writing stops at the limit: a
   * long thread costs a copy's worth of writing, not the whole thread, each time it is saved.
   */
  private serialise(view: TopicView): string | number {
    const head = JSON.stringify({ epoch: view.epoch, seq: view.seq }).slice(0, -1) + ',"docs":[';
    const parts: string[] = [];
    let length = head.length + 2;
    const stopEarly = this.warnedTooLarge.has(view.topic);
    for (const path of Object.keys(view.docs)) {
      const data = view.docs[path];
      const memo = typeof data === 'object' && data !== null;
      let dataText = memo ? this.docTexts.get(data) : undefined;
      const known = dataText !== undefined;
      dataText ??= JSON.stringify(data);
      const text = `{"path":${JSON.stringify(path)},"data":${dataText}}`;
      length += text.length + (parts.length > 0 || length > FEED_CACHE_MAX_CHARS ? 1 : 0);
      if (length > FEED_CACHE_MAX_CHARS) {
        if (stopEarly) return length;
        continue;
      }
      if (memo && !known) this.docTexts.set(data, dataText);
      parts.push(text);
    }
    return length > FEED_CACHE_MAX_CHARS ? length : head + parts.join(',') + ']}';
  }

  private writeIndex(index: Topic[]): void {
    this.storage!.setItem(feedCacheIndexKey(this.uid), JSON.stringify(index));
  }
}
