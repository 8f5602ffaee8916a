// One feed per signed-in user: the topic store, the connection, the cache and the two resync
// schedulers wired together, plus the page-wide slot where the mounted feed is attached so
// that document and query listeners anywhere in the page can reach it.

import { systemClock, type Clock } from '../base/clock';
import type { StorageLike } from '../base/webStorage';
import { FeedCache } from './cache';
import { FeedConnection, type ConnectionStatus, type LeaseResult } from './connection';
import type { Topic } from './protocol';
import { ERROR_RESYNC, GAP_RESYNC, ResyncScheduler } from './resync';
import { TopicStore } from './topicStore';
import type { FeedTransports } from './transport';

export interface CreateFeedOptions {
  uid: string;
  /** The cloud API base, without trailing slashes. */
  apiBase: string;
  getToken(forceRefresh: boolean): Promise<string | null | undefined>;
  clientId: string;
  appVersion: string;
  transports: FeedTransports;
  storage?: StorageLike | null;
  clock?: Clock;
  warn?: (message: string) => void;
}

export interface Feed {
  readonly uid: string;
  readonly store: TopicStore;
  readonly connection: FeedConnection;
  start(): void;
  status(): ConnectionStatus;
  subscribeStatus(listener: (status: ConnectionStatus) => void): () => void;
  lease(vid: string, leaseSec: number): Promise<LeaseResult>;
  retryNow(): void;
  stop(): void;
}

export function createFeed(opts: CreateFeedOptions): Feed {
  const clock = opts.clock ?? systemClock;
  let stopped = false;
  // The store and the connection call each other; each reaches the other through this slot.
  let connection: FeedConnection | null = null;
  let store: TopicStore | null = null;

  const gapResync = new ResyncScheduler(clock, GAP_RESYNC, (t) => store?.resubscribe(t));
  const errorResync = new ResyncScheduler(clock, ERROR_RESYNC, (t) => store?.resubscribe(t));
  const cache = new FeedCache(opts.storage ?? null, opts.uid, clock, (t) => store!.view(t), opts.warn);

  store = new TopicStore({
    subscribe: (topic, since, params) => connection?.subscribe(topic, since, params),
    unsubscribe: (topic) => connection?.unsubscribe(topic),
    loadCached: (topic) => cache.load(topic),
    changed: (topic) => {
      if (!stopped) cache.scheduleSave(topic);
    },
    released: (topic) => cache.flush(topic),
    gapResync,
    errorResync,
  });
  const theStore = store;

  connection = new FeedConnection({
    apiBase: opts.apiBase,
    getToken: opts.getToken,
    clientId: opts.clientId,
    appVersion: opts.appVersion,
    transports: opts.transports,
    clock,
    heldTopics: () => theStore.heldTopics(),
    onTopicMessage: (msg) => theStore.apply(msg),
    onDisconnected: () => {
      // Save what was live while it still counts as live; a cached view is never saved.
      cache.flushAll();
      theStore.markAllCached();
    },
  });
  const theConnection = connection;

  return {
    uid: opts.uid,
    store: theStore,
    connection: theConnection,
    start: () => theConnection.start(),
    status: () => theConnection.getStatus(),
    subscribeStatus: (listener) => theConnection.subscribeStatus(listener),
    lease: (vid, leaseSec) => theConnection.lease(vid, leaseSec),
    retryNow: () => {
      if (!theConnection.retryNow()) return;
      for (const topic of theStore.topicsNeedingRetry()) {
        gapResync.clear(topic);
        errorResync.clear(topic);
        theStore.resubscribe(topic);
      }
    },
    stop: () => {
      if (stopped) return;
      cache.flushAll();
      stopped = true;
      theConnection.stop();
      gapResync.clearAll();
      errorResync.clearAll();
    },
  };
}

// ---- the attached feed ---------------------------------------------------------------------

let attached: Feed | null = null;
const attachListeners = new Set<(feed: Feed | null) => void>();

/** Makes `feed` the page's feed; answers the function that detaches it again. */
export function attachFeed(feed: Feed): () => void {
  attached = feed;
  for (const listener of [...attachListeners]) listener(feed);
  return () => {
    if (attached !== feed) return;
    attached = null;
    for (const listener of [...attachListeners]) listener(null);
  };
}

export function attachedFeed(): Feed | null {
  return attached;
}

export function onAttachedFeedChange(listener: (feed: Feed | null) => void): () => void {
  attachListeners.add(listener);
  return () => attachListeners.delete(listener);
}

/** Asks the page's feed to try again now (the root frame's retry button). */
export function retryFeed(): void {
  attached?.retryNow();
}

export interface FeedDiagnostics {
  status: ConnectionStatus;
  user: { status: string; errorCode: string | null; gaps: string[] };
}

/** What a support report says about the feed; nothing without a feed. */
export function feedDiagnostics(): FeedDiagnostics | undefined {
  const feed = attached;
  if (!feed) return undefined;
  const user: Topic = 'user';
  const view = feed.store.view(user);
  return {
    status: feed.status(),
    user: { status: view.status, errorCode: view.error?.code ?? null, gaps: feed.store.gaps(user) },
  };
}

/** Asks the page's feed for a hub watch lease; without a feed the answer is "not_connected". */
export function feedLease(vid: string, leaseSec: number): Promise<LeaseResult> {
  return attached ? attached.lease(vid, leaseSec) : Promise.resolve({ ok: false, error: 'not_connected' });
}
