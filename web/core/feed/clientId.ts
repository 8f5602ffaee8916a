// The id this browser gives itself on the feed, so the server can tell one tab's connection
// from a reconnect of another device of the same user.

import type { Clock } from '../base/clock';
import type { StorageLike } from '../base/webStorage';

export const FEED_CLIENT_ID_KEY = 'qb.feed.clientId';

function base36Chars(n: number, random: () => number): string {
  let out = '';
  for (let i = 0; i < n; i++) out += Math.floor(random() * 36).toString(36);
  return out;
}

export function feedClientId(
  storage: StorageLike | null,
  clock: Pick<Clock, 'now' | 'random'>,
  /** The platform's UUID source; null where the platform has none. */
  randomUUID: (() => string) | null = typeof globalThis.crypto?.randomUUID === 'function'
    ? () => globalThis.crypto.randomUUID()
    : null,
): string {
  try {
    if (!storage) throw new Error('no storage');
    const stored = storage.getItem(FEED_CLIENT_ID_KEY);
    if (stored) return stored;
    const fresh = randomUUID ? randomUUID() : 'c' + clock.now().toString(36) + base36Chars(6, clock.random);
    storage.setItem(FEED_CLIENT_ID_KEY, fresh);
    return fresh;
  } catch {
    return 'c' + base36Chars(8, clock.random);
  }
}
