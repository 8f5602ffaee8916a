// Document and query listeners over the feed: what every screen uses to watch cloud
// documents live. They hold the right topic on the page's attached feed, follow the feed as
// it is attached and detached, and report only when their result changed.

import {
  evaluateQuery,
  parentPath,
  makeDocSnapshot,
  makeQuerySnapshot,
  type DocSnapshot,
  type QueryDescription,
  type QuerySnapshot,
} from '../cloud/cloudSnapshots';
import { attachedFeed, onAttachedFeedChange, type Feed } from './feed';
import {
  isTopic,
  paramsForPath,
  paramsForQuery,
  pathSegments,
  topCollection,
  topicsForPath,
  type FeedParams,
  type Topic,
} from './protocol';
import type { TopicHold, TopicView } from './topicStore';

export const FEED_ERROR_CODES = Object.freeze({
  /** The server forbade the topic. */
  permissionDenied: 'permission-denied',
  internal: 'internal',
  unavailable: 'unavailable',
} as const);

export type FeedListenerErrorCode = (typeof FEED_ERROR_CODES)[keyof typeof FEED_ERROR_CODES];

export interface FeedListenerError {
  code: FeedListenerErrorCode;
  message: string;
}

export const FEED_MESSAGES = Object.freeze({
  notConnected: 'The cloud feed is not connected.',
  couldNotRead: 'The feed could not read this.',
  couldNotReadCollection: 'The feed could not read this collection.',
});

const notConnected = (): FeedListenerError => ({ code: FEED_ERROR_CODES.unavailable, message: FEED_MESSAGES.notConnected });
const collectionUnreadable = (): FeedListenerError => ({
  code: FEED_ERROR_CODES.unavailable,
  message: FEED_MESSAGES.couldNotReadCollection,
});

/** The error a listener reports for a topic in error. */
export function mapTopicError(view: TopicView): FeedListenerError {
  const code = view.error?.code;
  const mapped: FeedListenerErrorCode =
    code === 'forbidden' ? FEED_ERROR_CODES.permissionDenied : code === 'internal' ? FEED_ERROR_CODES.internal : FEED_ERROR_CODES.unavailable;
  return { code: mapped, message: view.error?.message || FEED_MESSAGES.couldNotRead };
}

function hasOwn(obj: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(obj, key);
}

type ErrorCallback = ((error: FeedListenerError) => void) | undefined;

/**
 * Follows the attached feed for one listener: `attach` runs whenever a feed is attached and
 * answers its own detach; without a feed the not-connected error is reported once, after the
 * current task, unless a feed attaches first.
 */
function followFeed(attach: (feed: Feed) => () => void, onError: ErrorCallback): () => void {
  let closed = false;
  let detach: (() => void) | null = null;
  let noFeedReported = false;

  const reportNoFeedLater = (): void => {
    setTimeout(() => {
      if (closed || detach || noFeedReported) return;
      noFeedReported = true;
      onError?.(notConnected());
    }, 0);
  };
  const use = (feed: Feed | null): void => {
    detach?.();
    detach = null;
    if (feed) detach = attach(feed);
    else reportNoFeedLater();
  };

  const stopFollowing = onAttachedFeedChange((feed) => {
    if (!closed) use(feed);
  });
  use(attachedFeed());
  return () => {
    if (closed) return;
    closed = true;
    stopFollowing();
    detach?.();
    detach = null;
  };
}

export interface SubscribeDocOptions {
  topic?: Topic;
  params?: FeedParams;
}

/** Watches one document; answers the function that stops watching. */
export function subscribeDoc(
  path: string,
  onNext: (snapshot: DocSnapshot) => void,
  onError?: (error: FeedListenerError) => void,
  options: SubscribeDocOptions = {},
): () => void {
  const docPath = pathSegments(path).join('/');
  const candidates =
    options.topic !== undefined ? (isTopic(options.topic) ? [options.topic] : []) : topicsForPath(docPath);
  if (candidates.length === 0) {
    onError?.(notConnected());
    return () => {};
  }
  const collection = topCollection(docPath);
  const params = options.params ?? paramsForPath(docPath);

  // What was last reported, so only changes reach the caller.
  let reported = false;
  let lastJson = '';
  let lastErrorKey: string | null = null;
  let gapReported = false;

  return followFeed((feed) => {
    const store = feed.store;
    const heldTopic = candidates.find((t) => store.isHeld(t)) ?? candidates[candidates.length - 1];
    let active = true;

    // A patch that names its paths and misses this document changes nothing here.
    const evaluate = (changedView?: TopicView): void => {
      if (!active) return;
      if (changedView?.changed && !changedView.changed.has(docPath)) return;
      const views = candidates.map((t) => store.view(t));
      const view =
        views.find((v) => v.status === 'live' && hasOwn(v.docs, docPath)) ??
        views.find((v) => hasOwn(v.docs, docPath)) ??
        store.view(heldTopic);
      if (view.status === 'error') {
        const error = mapTopicError(view);
        const key = error.code + '\n' + error.message;
        if (key !== lastErrorKey) {
          lastErrorKey = key;
          reported = false;
          onError?.(error);
        }
        return;
      }
      lastErrorKey = null;
      if (view.status === 'cold') return;
      const data = hasOwn(view.docs, docPath) ? view.docs[docPath] : undefined;
      if (data === undefined && store.hasGap(view.topic, collection) && !store.holdsCollection(view.topic, collection)) {
        if (!gapReported) {
          gapReported = true;
          reported = false;
          onError?.(collectionUnreadable());
        }
        return;
      }
      const json = data === undefined ? '' : JSON.stringify(data);
      if (reported && json === lastJson) return;
      reported = true;
      gapReported = false;
      lastJson = json;
      onNext(makeDocSnapshot(docPath, data ?? null));
    };

    const hold: TopicHold = store.hold(heldTopic, params);
    const unlisten = candidates.map((t) => store.listen(t, evaluate));
    evaluate();
    return () => {
      active = false;
      for (const u of unlisten) u();
      hold.release();
    };
  }, onError);
}

/** Watches the result of a query over one collection; answers the function that stops watching. */
export function subscribeQuery(
  query: QueryDescription,
  onNext: (snapshot: QuerySnapshot) => void,
  onError?: (error: FeedListenerError) => void,
): () => void {
  const collection = pathSegments(query.collection).join('/');
  const topic = topicsForPath(collection)[0];
  if (topic === undefined) {
    onError?.(notConnected());
    return () => {};
  }
  const normalized: QueryDescription = { ...query, collection };
  const first = topCollection(collection);
  const params = paramsForQuery(collection, query.where);
  const touches = (paths: ReadonlySet<string>): boolean => {
    for (const p of paths) if (parentPath(p) === collection) return true;
    return false;
  };

  let lastKey: string | null = null;
  let lastErrorKey: string | null = null;
  let gapReported = false;
  // The documents and gap the last result was read from: a change of the topic's status alone
  // (cached to live) leaves the result as it was.
  let readFrom: { docs: TopicView['docs']; gap: boolean } | null = null;

  return followFeed((feed) => {
    const store = feed.store;
    let active = true;
    readFrom = null;

    // Only the queried collection's documents are read, and only when a change may touch them.
    const evaluate = (changedView?: TopicView): void => {
      if (!active) return;
      if (changedView?.changed && !touches(changedView.changed)) return;
      const view = store.view(topic);
      if (view.status === 'error') {
        const error = mapTopicError(view);
        const key = error.code + '\n' + error.message;
        if (key !== lastErrorKey) {
          lastErrorKey = key;
          lastKey = null;
          onError?.(error);
        }
        readFrom = null;
        return;
      }
      lastErrorKey = null;
      if (view.status === 'cold') return;
      const gap = store.hasGap(topic, first);
      // Documents change in place only by patches, which name their paths.
      if (changedView && !changedView.changed && readFrom?.docs === view.docs && readFrom.gap === gap) return;
      if (gap && !store.holdsCollection(topic, first)) {
        if (!gapReported) {
          gapReported = true;
          lastKey = null;
          onError?.(collectionUnreadable());
        }
        readFrom = null;
        return;
      }
      const docs = evaluateQuery(store.collection(topic, collection), normalized);
      readFrom = { docs: view.docs, gap };
      const key = JSON.stringify([gap, docs.map((d) => [d.ref.path, d.data()])]);
      if (key === lastKey) return;
      lastKey = key;
      gapReported = false;
      onNext(makeQuerySnapshot(docs, gap));
    };

    const hold = store.hold(topic, params);
    const unlisten = store.listen(topic, evaluate);
    evaluate();
    return () => {
      active = false;
      unlisten();
      hold.release();
    };
  }, onError);
}
