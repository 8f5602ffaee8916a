// Helpers for page tests that run configuration sync against the fake cloud in this
// process: cloud-call options that sign every request as a given user (an emulator-style
// token) and send it to the fake on 127.0.0.1 instead of the API host, a page feed of a user
// on the fake, and a wait for a condition that real network traffic will make true.

import WebSocket from 'ws';

import type { CloudCallOptions } from '../../../web/core/cloud/cloudClient';
import { DEFAULT_WORKER_URL } from '../../../web/core/base/constants';
import { attachFeed, createFeed, type CreateFeedOptions, type Feed } from '../../../web/core/feed/feed';
import { webSocketTransport, type WebSocketCtor } from '../../../web/core/feed/transport';
import type { FakeCloud } from './fakeCloud';
import { makeEmulatorStyleToken } from './tokens';
import { WAIT_LIMIT_MS } from '../../limits';

/**
 * Requests keep the API base in their address (the client refuses to send a token anywhere
 * else) and are handed to the fake's loopback address by this fetch.
 */
export function cloudAs(cloud: FakeCloud, uid: string, email?: string): CloudCallOptions {
  return {
    getIdToken: () => makeEmulatorStyleToken(uid, { email }),
    fetchFn: (url, init) => {
      if (!url.startsWith(DEFAULT_WORKER_URL + '/')) throw new Error(`unexpected address ${url}`);
      return fetch(cloud.url + url.slice(DEFAULT_WORKER_URL.length), init);
    },
  };
}

/** Options for a page feed of `uid` on the fake, over a real WebSocket. */
export function feedOptionsAs(cloud: FakeCloud, uid: string): CreateFeedOptions {
  return {
    uid,
    apiBase: cloud.url,
    getToken: async () => makeEmulatorStyleToken(uid),
    clientId: 'c-' + uid,
    appVersion: '1.0.119',
    // The transport holds no state of its own, so any module instance of it serves.
    transports: { primary: webSocketTransport(WebSocket as unknown as WebSocketCtor) },
  };
}

/**
 * A page feed of `uid` on the fake, attached as the page's feed and started; `stop` detaches
 * and stops it.
 */
export function startFeedAs(cloud: FakeCloud, uid: string): { feed: Feed; stop: () => void } {
  const feed = createFeed(feedOptionsAs(cloud, uid));
  const detach = attachFeed(feed);
  feed.start();
  return {
    feed,
    stop: () => {
      detach();
      feed.stop();
    },
  };
}

export async function until(check: () => boolean, what: string, timeoutMs = WAIT_LIMIT_MS): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 10));
  }
}
