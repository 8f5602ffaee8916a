// The realtime feed: what other modules may use.

export { FeedProvider, useFeed, defaultFeedTransports } from './FeedProvider';
export type { FeedContextValue, FeedProviderProps } from './FeedProvider';
export { createFeed, retryFeed, feedLease, attachFeed, attachedFeed, onAttachedFeedChange, feedDiagnostics } from './feed';
export type { CreateFeedOptions, Feed, FeedDiagnostics } from './feed';
export { subscribeDoc, subscribeQuery, mapTopicError, FEED_ERROR_CODES, FEED_MESSAGES } from './listeners';
export type { FeedListenerError, FeedListenerErrorCode, SubscribeDocOptions } from './listeners';
export type { ConnectionStatus, LeaseResult } from './connection';
export { coldTopicView } from './topicStore';
export type { TopicView, TopicStatus, FeedError, DocData } from './topicStore';
export {
  vesselTopic,
  isTopic,
  topicsForPath,
  paramsForPath,
  CLOSE_CODES,
  FEED_SUBPROTOCOL,
} from './protocol';
export type { Topic, FeedParams } from './protocol';
export { clearFeedCache, feedCacheKey, feedCacheIndexKey } from './cache';
export { webSocketTransport, sseTransport } from './transport';
export type { FeedTransports, TransportFactory } from './transport';
