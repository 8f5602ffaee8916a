// Disconnecting Quaybright from an Apple account before it is deleted: the sign-in that
// yields the token to revoke needs the mobile sign-in plug-in, so the desktop build says so.

export const APPLE_REVOKE_UNSUPPORTED = 'this app cannot open Apple sign-in on desktop';

/** Only an answer of exactly true means Apple sign-in can be opened here. */
export const canRevokeAppleHere = (supported: unknown): boolean => supported === true;

export const hasAppleProvider = (providerIds: readonly string[]): boolean => providerIds.includes('apple.com');

/** Where a user removes the app by hand (a build setting). */
export const APPLE_ACCOUNT_URL: string =
  (typeof import.meta.env?.VITE_QB_APPLE_ACCOUNT_URL === 'string' && import.meta.env.VITE_QB_APPLE_ACCOUNT_URL.trim()) ||
  'https://account.apple.com';

/** A cancelled Apple sign-in: its code or message names the cancellation. */
export function isAppleCancellation(e: unknown): boolean {
  const r = (e ?? {}) as { code?: unknown; message?: unknown };
  const text = `${typeof r.code === 'string' || typeof r.code === 'number' ? r.code : ''} ${typeof r.message === 'string' ? r.message : ''}`.toLowerCase();
  return ['cancel', 'popup-closed', 'user-cancelled', '1001'].some((w) => text.includes(w));
}
