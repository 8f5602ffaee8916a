// What the root frame does with each report of the sign-in state, apart from React: hold
// a half-finished federated sign-in, keep one account's local data away from the next
// (wipe, clear the hub keys, reload once), then the follow-up calls of a fresh sign-in.

import { claimLocalDataOwner } from '../core/cloud/cloudOwner';
import { DATA_OWNER_KEY } from '../core/base/constants';
import { isFederatedSigninPending, isUnconfirmedSignup } from '../core/signin/federatedState';
import type { StorageLike } from '../core/base/webStorage';

export interface GateUser {
  uid: string;
}

export interface GateDeps {
  storage: StorageLike;
  session: StorageLike | null;
  now: number;
  /** A sibling tab of a hub-served copy was signed in when this tab started. */
  siblingSignedIn: boolean;
  clearAllHubKeys(): void;
  reload(): void;
}

export type GateOutcome<U> =
  /** A sign-in is still being settled: the user counts as not signed in yet. */
  | { kind: 'held' }
  /** The previous account's data was removed; the page is reloading. */
  | { kind: 'reloading' }
  | { kind: 'settled'; user: U | null };

function ownerMark(storage: StorageLike): string {
  try {
    return storage.getItem(DATA_OWNER_KEY) ?? '';
  } catch {
    return '';
  }
}

export function gateSignIn<U extends GateUser>(user: U | null, deps: GateDeps): GateOutcome<U> {
  if (user && (isUnconfirmedSignup(deps.storage, user.uid) || isFederatedSigninPending(deps.session, deps.now))) {
    return { kind: 'held' };
  }
  // Signed out while a sibling tab of the hub's copy is signed in: that tab's data stays.
  if (user || !deps.siblingSignedIn) {
    const { wiped } = claimLocalDataOwner(user?.uid ?? null, deps.storage);
    if (wiped) {
      deps.clearAllHubKeys();
      // Reload only when the claim was recorded: storage that refuses the owner mark would
      // report a wipe on every start, and reloading could never end.
      if (ownerMark(deps.storage) === (user?.uid ?? '')) {
        deps.reload();
        return { kind: 'reloading' };
      }
      console.warn('[frame] web storage refused the data-owner mark; carrying on without a reload');
    }
  }
  return { kind: 'settled', user };
}
