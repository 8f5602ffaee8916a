// Keeps one account's vessel data away from the next account on a shared computer. Web
// storage remembers whose data it holds (`lt_data_owner_uid`); when the signed-in account
// differs (another account, or nobody after sign-out), every `lt_`/`sh_` key except this
// device's own preferences goes before the new account sees anything.

import { ACCOUNT_DATA_KEY_PREFIXES, DATA_OWNER_KEY, FEED_CACHE_KEY_PREFIX, LOCAL_ONLY_KEYS } from '../base/constants';
import type { StorageLike } from '../base/webStorage';

const PRESERVED: ReadonlySet<string> = new Set([...LOCAL_ONLY_KEYS, DATA_OWNER_KEY]);

/** Keys of one account's data: `lt_`/`sh_` keys that are neither local-only nor the owner mark. */
export function isAccountDataKey(key: string): boolean {
  return ACCOUNT_DATA_KEY_PREFIXES.some((p) => key.startsWith(p)) && !PRESERVED.has(key);
}

function keysOf(storage: StorageLike): string[] {
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const k = storage.key(i);
    if (k !== null) keys.push(k);
  }
  return keys;
}

/**
 * Removes every key that `select` picks; answers how many went. Keys are listed first
 * because removing while walking the index skips entries. A key that cannot be removed is
 * left and the rest still go.
 */
export function removeKeysWhere(storage: StorageLike, select: (key: string) => boolean): number {
  let keys: string[];
  try {
    keys = keysOf(storage).filter(select);
  } catch {
    return 0;
  }
  let removed = 0;
  for (const k of keys) {
    try {
      storage.removeItem(k);
      removed++;
    } catch {
      // Keep going: one stubborn key must not leave the others behind.
    }
  }
  return removed;
}

export function removeAccountData(storage: StorageLike): number {
  return removeKeysWhere(storage, isAccountDataKey);
}

/** The realtime feed's cached documents of one account, or of every account when uid is null. */
export function removeFeedCache(storage: StorageLike, uid: string | null): number {
  const prefix = uid === null ? FEED_CACHE_KEY_PREFIX : `${FEED_CACHE_KEY_PREFIX}${uid}.`;
  return removeKeysWhere(storage, (k) => k.startsWith(prefix));
}

/**
 * Called on every sign-in change with the signed-in uid (or none). When the stored owner
 * differs, wipes the previous account's data and records the new owner. `wiped` is true
 * when there was a previous owner or any key was removed (the page then reloads).
 */
export function claimLocalDataOwner(uid: string | null | undefined, storage: StorageLike): { wiped: boolean } {
  const current = typeof uid === 'string' ? uid : '';
  let owner = '';
  try {
    owner = storage.getItem(DATA_OWNER_KEY) ?? '';
  } catch {
    owner = '';
  }
  if (owner === current) return { wiped: false };

  let removed = removeAccountData(storage);
  // The feed drops its cache itself only when the uid becomes empty; a direct switch from
  // one account to another would otherwise leave the first account's documents readable.
  if (owner !== '') removed += removeFeedCache(storage, owner);

  try {
    if (current !== '') storage.setItem(DATA_OWNER_KEY, current);
    else storage.removeItem(DATA_OWNER_KEY);
  } catch {
    // Storage refused: the wipe itself has happened; the next change tries the mark again.
  }
  return { wiped: owner !== '' || removed > 0 };
}
