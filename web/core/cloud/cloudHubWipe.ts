// The start-up wipe of the copy of the page that a vessel hub serves. Anyone on the boat's
// network may open that copy, and its tabs share one web storage, so a sign-in lives only
// as long as its tab (session storage) and the vessel data of a previous visitor is
// removed unless this tab or a sibling tab is still signed in.

import { DATA_OWNER_KEY } from '../base/constants';
import { removeAccountData, removeFeedCache } from './cloudOwner';
import type { StorageLike } from '../base/webStorage';

export interface HubWipeResult {
  siblingSignedIn: boolean;
}

/** What the wipe needs of the platform and of the identity client. */
export interface HubWipeDeps {
  localStorage: () => StorageLike | null;
  sessionStorage: () => StorageLike | null;
  /** Deletes the identity client's IndexedDB database (started, not awaited). */
  deleteIdentityDatabase: () => void;
  /** Whether a storage holds a user persisted by the identity client. */
  holdsPersistedUser: (storage: StorageLike) => boolean;
  /** Removes every persisted user of the identity client from a storage. */
  removePersistedUsers: (storage: StorageLike) => void;
  isSiblingSignedIn: () => Promise<boolean | null>;
}

/**
 * Runs the wipe. The steps before the sibling probe run synchronously inside this call, so
 * a caller that creates the identity client right after it finds no persisted user left.
 */
export async function runHubServedStartupWipe(deps: HubWipeDeps): Promise<HubWipeResult> {
  try {
    try {
      deps.deleteIdentityDatabase();
    } catch {
      // No IndexedDB here: nothing persisted there either.
    }
    const local = deps.localStorage();
    if (local) deps.removePersistedUsers(local);

    const session = deps.sessionStorage();
    if (session && deps.holdsPersistedUser(session)) return { siblingSignedIn: false };

    if ((await deps.isSiblingSignedIn()) === true) return { siblingSignedIn: true };

    if (local) {
      removeAccountData(local);
      // A previous visitor's tab closed without signing out, so the feed never cleared
      // its cache; with nobody signed in anywhere on this origin, none of it is anyone's.
      removeFeedCache(local, null);
      local.removeItem(DATA_OWNER_KEY);
    }
    return { siblingSignedIn: false };
  } catch {
    return { siblingSignedIn: false };
  }
}
