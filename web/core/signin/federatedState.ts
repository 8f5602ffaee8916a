// The marks that keep a half-finished sign-in from opening the application: a Google or
// Apple sign-in under way (session storage, so it ends with the tab), and a new account
// that a federated sign-in created and the user has not confirmed (web storage, a
// local-only key, so a reload brings the confirmation card back). The root frame asks
// here before it treats a signed-in user as signed in.

import { raiseWindowEvent, WINDOW_EVENTS } from '../base/windowEvents';
import type { StorageLike } from '../base/webStorage';

export const FEDERATED_PENDING_KEY = 'mgtl_federated_signin_pending';
export const UNCONFIRMED_SIGNUP_KEY = 'lt_unconfirmed_signup';
export const LOGIN_ERROR_KEY = 'login_error';

/** A federated sign-in counts as under way for this long after its button was pressed. */
export const FEDERATED_PENDING_WINDOW_MS = 15 * 60 * 1000;

function read(storage: StorageLike | null | undefined, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(storage: StorageLike | null | undefined, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // A storage that refuses writes only loses the mark.
  }
}

function remove(storage: StorageLike | null | undefined, key: string): void {
  try {
    storage?.removeItem(key);
  } catch {
    // Nothing to remove.
  }
}

/**
 * True while the stored start time is a positive number less than 15 minutes before
 * `now`. Missing, unreadable, zero or negative values and older ones are not pending.
 */
export function isFederatedSigninPending(sessionStorage: StorageLike | null | undefined, now: number): boolean {
  const raw = read(sessionStorage, FEDERATED_PENDING_KEY);
  if (raw === null || raw.trim() === '') return false;
  const started = Number(raw);
  if (!Number.isFinite(started) || started <= 0) return false;
  return now - started < FEDERATED_PENDING_WINDOW_MS;
}

/** True when the stored unconfirmed account is this user's. */
export function isUnconfirmedSignup(webStorage: StorageLike | null | undefined, uid: string | null | undefined): boolean {
  if (!uid) return false;
  return read(webStorage, UNCONFIRMED_SIGNUP_KEY) === uid;
}

export function markFederatedSigninPending(sessionStorage: StorageLike | null | undefined, now: number): void {
  write(sessionStorage, FEDERATED_PENDING_KEY, String(now));
}

/** Ends the pending state and tells the root frame to look at the sign-in state again. */
export function settleFederatedSignin(sessionStorage: StorageLike | null | undefined): void {
  remove(sessionStorage, FEDERATED_PENDING_KEY);
  raiseWindowEvent(WINDOW_EVENTS.federatedSigninResolved);
}

export function markUnconfirmedSignup(webStorage: StorageLike | null | undefined, uid: string): void {
  write(webStorage, UNCONFIRMED_SIGNUP_KEY, uid);
}

export function clearUnconfirmedSignup(webStorage: StorageLike | null | undefined): void {
  remove(webStorage, UNCONFIRMED_SIGNUP_KEY);
}

/** Leaves a sentence for the next sign-in screen (it survives a reload of the tab). */
export function leaveLoginError(sessionStorage: StorageLike | null | undefined, sentence: string): void {
  write(sessionStorage, LOGIN_ERROR_KEY, sentence);
}

/** The sentence left for this screen, removed as it is read (shown once). */
export function takeLoginError(sessionStorage: StorageLike | null | undefined): string | null {
  const v = read(sessionStorage, LOGIN_ERROR_KEY);
  if (v !== null) remove(sessionStorage, LOGIN_ERROR_KEY);
  return v === '' ? null : v;
}

/** The page's session storage, or null where it cannot be reached. */
export function pageSessionStorage(): StorageLike | null {
  try {
    return (globalThis as { sessionStorage?: StorageLike }).sessionStorage ?? null;
  } catch {
    return null;
  }
}
