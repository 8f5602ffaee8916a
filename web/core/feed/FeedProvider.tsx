// Mounts the realtime feed for the signed-in user and hands it to screens. The feed follows
// the page's visibility and the browser's online event, and hears about identity token
// changes; signing out stops it and removes every cached topic from web storage.

import { createContext, createElement, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { systemClock, type Clock } from '../base/clock';
import { isTrustedCloudBase, resolveWorkerBase } from '../cloud/cloudClient';
import { getWebStorage, type StorageLike } from '../base/webStorage';
import { clearFeedCache } from './cache';
import { feedClientId } from './clientId';
import type { ConnectionStatus } from './connection';
import { attachFeed, createFeed, type Feed } from './feed';
import { sseTransport, webSocketTransport, type FeedTransports, type WebSocketCtor } from './transport';

export interface FeedContextValue {
  feed: Feed | null;
  status: ConnectionStatus;
}

const FeedContext = createContext<FeedContextValue>({ feed: null, status: 'idle' });

export interface FeedProviderProps {
  /** The signed-in user's uid; empty or absent when signed out. */
  uid: string | null | undefined;
  /** The cloud API base; the configured one when not given. Only a trusted base is dialled. */
  apiBase?: string;
  getIdToken(forceRefresh: boolean): Promise<string | null | undefined>;
  /** Registers a listener for identity token changes; answers its removal. */
  onIdTokenChange?: (listener: () => void) => () => void;
  clientId?: string;
  appVersion: string;
  transports?: FeedTransports;
  storage?: StorageLike | null;
  clock?: Clock;
  children?: ReactNode;
}

/** The page's WebSocket transport with the event-stream fall-back. */
export function defaultFeedTransports(clock: Clock): FeedTransports {
  const WS = (globalThis as { WebSocket?: unknown }).WebSocket as WebSocketCtor | undefined;
  const fetchFn = typeof globalThis.fetch === 'function' ? globalThis.fetch.bind(globalThis) : undefined;
  const sse = fetchFn ? sseTransport(fetchFn, clock) : undefined;
  if (WS) return { primary: webSocketTransport(WS), fallback: sse };
  if (sse) return { primary: sse };
  throw new Error('Neither WebSocket nor fetch is available for the realtime feed.');
}

function pageVisible(): boolean {
  const doc = (globalThis as { document?: Document }).document;
  return doc ? doc.visibilityState !== 'hidden' : true;
}

export function FeedProvider(props: FeedProviderProps): ReactNode {
  const [value, setValue] = useState<FeedContextValue>({ feed: null, status: 'idle' });
  // Callbacks may be new functions on every render; the running feed reads the latest ones.
  const latest = useRef(props);
  latest.current = props;
  const previousUid = useRef<string>('');

  const uid = props.uid ?? '';
  const apiBase = resolveWorkerBase(props.apiBase);
  const { clientId, appVersion, transports, storage: storageProp, clock: clockProp } = props;

  useEffect(() => {
    const storage = storageProp === undefined ? getWebStorage() : storageProp;
    const clock = clockProp ?? systemClock;
    // Another account's cached documents must not outlive the switch.
    if (previousUid.current && previousUid.current !== uid) clearFeedCache(storage, previousUid.current);
    previousUid.current = uid;
    if (!uid) {
      clearFeedCache(storage);
      setValue({ feed: null, status: 'idle' });
      return;
    }
    if (!isTrustedCloudBase(apiBase)) {
      // The feed hands the identity token to whatever answers at the base.
      console.warn('[feed] not connecting: the API base is not the configured cloud');
      setValue({ feed: null, status: 'idle' });
      return;
    }

    const feed = createFeed({
      uid,
      apiBase,
      getToken: (force) => latest.current.getIdToken(force),
      clientId: clientId ?? feedClientId(storage, clock),
      appVersion,
      transports: transports ?? defaultFeedTransports(clock),
      storage,
      clock,
    });
    const detach = attachFeed(feed);
    const stopStatus = feed.subscribeStatus((status) => setValue({ feed, status }));
    feed.connection.setVisible(pageVisible());
    feed.start();
    setValue({ feed, status: feed.status() });

    const doc = (globalThis as { document?: Document }).document;
    const win = (globalThis as { window?: Window }).window;
    const onVisibility = (): void => feed.connection.setVisible(pageVisible());
    const onOnline = (): void => feed.connection.online();
    doc?.addEventListener('visibilitychange', onVisibility);
    win?.addEventListener('online', onOnline);
    const stopToken = latest.current.onIdTokenChange?.(() => void feed.connection.reauth());

    return () => {
      doc?.removeEventListener('visibilitychange', onVisibility);
      win?.removeEventListener('online', onOnline);
      stopToken?.();
      stopStatus();
      detach();
      feed.stop();
    };
  }, [uid, apiBase, clientId, appVersion, transports, storageProp, clockProp]);

  return createElement(FeedContext.Provider, { value }, props.children);
}

/** The mounted feed and its connection status. */
export function useFeed(): FeedContextValue {
  return useContext(FeedContext);
}
