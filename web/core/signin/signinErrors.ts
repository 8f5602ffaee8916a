// Every sentence the sign-in screens show for a failure, chosen from the identity
// service's error codes (or, for the mobile plug-ins, their messages). Pure: the screens
// hand in the error they caught.

import { CLOUD_UNREACHABLE_TEXTS } from '../cloud/unreachable';

export type SignInMode = 'signin' | 'signup';
export type FederatedProvider = 'Google' | 'Apple';

export interface ErrorLike {
  code?: unknown;
  message?: unknown;
  customData?: { email?: unknown } | null;
}

export function errorCode(err: unknown): string {
  const code = (err as ErrorLike | null)?.code;
  return typeof code === 'string' ? code : '';
}

export function errorMessage(err: unknown): string {
  if (typeof err === 'string') return err;
  const message = (err as ErrorLike | null)?.message;
  return typeof message === 'string' ? message : '';
}

/**
 * The identity client wraps every failure as "Firebase: <text> (auth/<code>)." and, for
 * most codes, the text is only "Error": that is no sentence for a person. This answers
 * the text inside, ended with a full stop, or '' when there is none; any other message is
 * answered as given.
 */
export function userMessage(err: unknown): string {
  const message = errorMessage(err);
  const wrapped = /^Firebase:\s*(.*?)\s*\((?:auth|app)\/[\w-]+\)\.?\s*$/s.exec(message);
  if (!wrapped) return message;
  const inner = wrapped[1].trim();
  if (inner === '' || inner === 'Error') return '';
  return /[.!?]$/.test(inner) ? inner : `${inner}.`;
}

/** The address the identity service named in an error, lower-cased, or ''. */
export function errorEmail(err: unknown): string {
  const email = (err as ErrorLike | null)?.customData?.email;
  return typeof email === 'string' ? email.trim().toLowerCase() : '';
}

/** " for <email>" when an address is known, else nothing. */
export function forEmail(email: string | null | undefined): string {
  return email ? ` for ${email}` : '';
}

export const AGREEMENT_REQUIRED = 'Please accept the Terms and Privacy Policy to create an account.';

export const NO_CONNECTION = CLOUD_UNREACHABLE_TEXTS.noConnection;
export const TOO_MANY_ATTEMPTS = 'Too many attempts — please wait a few minutes and try again.';
export const NOT_AN_EMAIL = 'That does not look like an email address.';
export const ACCOUNT_DISABLED = 'This account has been disabled. Contact support.';

// Failures the form meets in either mode, worded as the reset panel and the e-mail
// action screen already word them.
const EMAIL_FORM_TEXTS: Record<string, string> = {
  'auth/network-request-failed': NO_CONNECTION,
  'auth/too-many-requests': TOO_MANY_ATTEMPTS,
  'auth/invalid-email': NOT_AN_EMAIL,
  'auth/user-disabled': ACCOUNT_DISABLED,
};

export const NO_ACCOUNT = 'No account found for that email. Choose "Need an account? Sign Up" to create one.';
export const WRONG_PASSWORD = 'That password is not right. Try again, or choose "Forgot your password?" to set a new one.';
export const WRONG_EMAIL_OR_PASSWORD =
  'That email and password do not match an account. Check both, choose "Forgot your password?", or choose "Need an account? Sign Up" to create one.';

/** The e-mail and password form's error line. */
export function emailAuthErrorText(mode: SignInMode, err: unknown): string {
  const code = errorCode(err);
  if (mode === 'signin') {
    // The emulator (and projects that tell addresses apart) say which half was wrong; a
    // project that hides which addresses have accounts answers `invalid-credential` for
    // both, so that sentence names both. Telling a member with a typo that they have no
    // account sends them to sign up again.
    if (code === 'auth/user-not-found') return NO_ACCOUNT;
    if (code === 'auth/wrong-password') return WRONG_PASSWORD;
    if (code === 'auth/invalid-credential') return WRONG_EMAIL_OR_PASSWORD;
  }
  if (mode === 'signup' && code === 'auth/email-already-in-use') {
    return 'An account already exists for that email. Switch to Sign In.';
  }
  return EMAIL_FORM_TEXTS[code] ?? (userMessage(err) || 'Authentication failed');
}

const CANCEL_CODES = new Set(['auth/popup-closed-by-user', 'auth/cancelled-popup-request', 'auth/user-cancelled']);

/** The number of an Apple authorisation error named in a message, or null. */
function appleAuthorizationError(message: string): number | null {
  const m = /AuthorizationError error (\d+)/.exec(message);
  return m ? Number(m[1]) : null;
}

/** True for a sign-in the user called off: nothing is shown for it. */
export function isFederatedCancellation(err: unknown): boolean {
  const message = errorMessage(err);
  return CANCEL_CODES.has(errorCode(err)) || appleAuthorizationError(message) === 1001 || /cancel/i.test(message);
}

export function otherProvider(provider: FederatedProvider): FederatedProvider {
  return provider === 'Google' ? 'Apple' : 'Google';
}

export function accountExistsText(provider: FederatedProvider, email: string): string {
  const base = `You already have a Quaybright account${forEmail(email)}. Sign in the way you did originally — with ${otherProvider(provider)}, or with your email and password.`;
  return provider === 'Apple'
    ? `${base} If you meant to create a separate account, sign in with Apple again and choose "Hide My Email".`
    : base;
}

/** The error line of a failed Google or Apple sign-in; null when nothing is shown. */
export function federatedErrorText(err: unknown, provider: FederatedProvider): string | null {
  if (isFederatedCancellation(err)) return null;
  const code = errorCode(err);
  switch (code) {
    case 'auth/account-exists-with-different-credential':
      return accountExistsText(provider, errorEmail(err));
    case 'auth/credential-already-in-use':
      return `That ${provider} account is already linked to a different Quaybright account. Sign out and sign back in with that one.`;
    case 'auth/network-request-failed':
      return `Could not reach ${provider} — check your connection and try again.`;
    case 'auth/operation-not-allowed':
      return `${provider} sign-in is not enabled for this app right now. Please use another method.`;
  }
  const message = errorMessage(err);
  const apple = appleAuthorizationError(message);
  if (apple === 1000) {
    return 'This device is not signed in to an Apple Account, so Apple sign-in cannot start. Open Settings, sign in at the top of the screen, then try again.';
  }
  if (apple !== null) return `${provider} sign-in did not complete. Please try again, or use another method.`;
  if (code === 'auth/too-many-requests') return TOO_MANY_ATTEMPTS;
  if (code === 'auth/user-disabled') return ACCOUNT_DISABLED;
  return userMessage(err) || `${provider} authentication failed`;
}

/** The card offered when the account exists with another sign-in method. */
export function pendingLinkCard(provider: FederatedProvider, email: string): { title: string; body: string } {
  return {
    title: `Finish connecting ${provider} sign-in`,
    body: `You already have a Quaybright account${forEmail(email)}. Sign in below the way you did originally — with ${otherProvider(provider)}, or with your email and password — and we will add ${provider} sign-in to that same account. After that either one gets you in.`,
  };
}

export function pendingLinkWrongAccount(provider: FederatedProvider, email: string): string {
  return `You are signed in, but this is not the account the ${provider} sign-in was for (${email}), so nothing was connected.`;
}

/** What a failed link of the pending credential says; null when nothing is shown. */
export function pendingLinkErrorText(err: unknown, provider: FederatedProvider): string | null {
  switch (errorCode(err)) {
    case 'auth/credential-already-in-use':
      return `You are signed in. That ${provider} account is already connected to a different Quaybright account, so it was not connected to this one.`;
    case 'auth/provider-already-linked':
      return null;
    case 'auth/invalid-credential':
    case 'auth/user-token-expired':
      return `You are signed in, but the ${provider} sign-in expired before it could be connected. Choose Continue with ${provider} again next time you sign in to retry.`;
    default:
      return `You are signed in, but ${provider} sign-in could not be connected. Choose Continue with ${provider} again next time you sign in to retry.`;
  }
}

/** "No Quaybright account exists for <email>. Create one?" */
export function noAccountPrompt(email?: string | null): string {
  return email
    ? `No Quaybright account exists for ${email}. Create one?`
    : 'No Quaybright account exists for that sign-in. Create one?';
}

export const WRONG_GOOGLE_ACCOUNT_HINT =
  'If you already have an account, this is probably the wrong Google account — cancel and switch.';

/** The message left for the sign-in screen when a new federated account is discarded. */
export function discardedAccountMessage(firstProviderId: string | null | undefined): string {
  if (firstProviderId === 'apple.com') {
    return 'No account was created. Check which Apple Account you are signed into and try again.';
  }
  if (firstProviderId === 'google.com') {
    return 'No account was created. Check which Google account you are signed into and try again.';
  }
  return 'No account was created. Check which account you signed in with and try again.';
}
