// A federated sign-in that met an account made another way: the screen keeps the refused
// credential while the user signs in the original way, then connects it to that account,
// but only when the account signed in is the one the credential was for.

import { idTokenPayload } from './oauthLoopback';
import { errorCode, errorEmail, pendingLinkErrorText, pendingLinkWrongAccount, type FederatedProvider } from './signinErrors';

export interface PendingLink {
  /** The credential the identity service refused. */
  credential: unknown;
  provider: FederatedProvider;
  /** Lower-cased; '' when unknown. */
  email: string;
}

export const LINKABLE_ERRORS = new Set(['auth/account-exists-with-different-credential', 'auth/email-already-in-use']);

/** The address a pending link is for: the ID token's `email`, else the error's. */
export function pendingLinkEmail(idToken: string | null | undefined, err: unknown): string {
  const fromToken = idToken ? idTokenPayload(idToken)?.email : undefined;
  if (typeof fromToken === 'string' && fromToken.trim() !== '') return fromToken.trim().toLowerCase();
  return errorEmail(err);
}

/** A pending link for this failure, when it is one the user can finish. */
export function pendingLinkFromError(
  err: unknown,
  provider: FederatedProvider,
  known: { credential: unknown; idToken?: string | null } | null,
): PendingLink | null {
  if (!LINKABLE_ERRORS.has(errorCode(err)) || !known || known.credential == null) return null;
  return { credential: known.credential, provider, email: pendingLinkEmail(known.idToken, err) };
}

export function sameAddress(a: string | null | undefined, b: string | null | undefined): boolean {
  const na = (a ?? '').trim().toLowerCase();
  return na !== '' && na === (b ?? '').trim().toLowerCase();
}

/**
 * Connects the pending credential to the account just signed in. Answers the sentence to
 * show, or null when there is nothing to say (connected, or already connected).
 */
export async function finishPendingLink(
  link: PendingLink,
  signedInEmail: string | null | undefined,
  linkCredential: (credential: unknown) => Promise<unknown>,
): Promise<string | null> {
  // An unknown address never matches: the credential is connected only to the account it
  // was shown to be for.
  if (!sameAddress(signedInEmail, link.email)) return pendingLinkWrongAccount(link.provider, link.email);
  try {
    await linkCredential(link.credential);
    return null;
  } catch (e) {
    return pendingLinkErrorText(e, link.provider);
  }
}
