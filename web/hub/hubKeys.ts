// Where this account's hub keys are kept: one per vessel under `lt_hub_key_<vid>`, in
// session storage when the page is the copy a hub serves (so they end with the tab), else
// in local storage.

import { isHubServed } from '../core/cloud/cloudEnvironment';
import { getWebStorage, MemoryStorage, type StorageLike } from '../core/base/webStorage';

export const HUB_KEY_PREFIX = 'lt_hub_key_';

export function hubKeyName(vid: string): string {
  return HUB_KEY_PREFIX + vid;
}

let sessionFallback: StorageLike | null = null;

/** The storage that holds hub keys for this copy of the page. */
export function hubKeyStorage(): StorageLike {
  if (!isHubServed()) return getWebStorage();
  try {
    const session = (globalThis as { sessionStorage?: StorageLike }).sessionStorage;
    if (session) return session;
  } catch {
    // An opaque origin refuses even the lookup; keys then live in memory for this load.
  }
  sessionFallback ??= new MemoryStorage();
  return sessionFallback;
}

/** Removes every stored hub key (used when the account changes); answers the keys removed. */
export function clearAllHubKeys(storage: StorageLike = hubKeyStorage()): string[] {
  const keys: string[] = [];
  try {
    // Listed first: removing while walking the index would skip entries.
    for (let i = 0; i < storage.length; i++) {
      const k = storage.key(i);
      if (k !== null && k.startsWith(HUB_KEY_PREFIX)) keys.push(k);
    }
  } catch {
    return [];
  }
  const removed: string[] = [];
  for (const k of keys) {
    try {
      storage.removeItem(k);
      removed.push(k);
    } catch {
      // One key that cannot go must not keep the others.
    }
  }
  return removed;
}
