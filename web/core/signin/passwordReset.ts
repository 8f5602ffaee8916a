// The password reset request. The cloud sends the mail (POST /api/auth/password-reset, no
// sign-in needed) and answers the same for an address with and without an account, and
// the page shows one message for both, so the form cannot be used to find out who has
// an account.

import { resolveWorkerBase } from '../cloud/cloudClient';
import { isDemoAccountEmail } from '../store/demoAccount';
import { errorCode, errorMessage, NO_CONNECTION, NOT_AN_EMAIL, TOO_MANY_ATTEMPTS } from './signinErrors';
import type { Outcome } from '../base/result';

const RESET_SENT =
  'If that address has a Quaybright account, a reset link is on its way — it expires in an hour, so check your spam folder if you do not see it.';
const RESET_SENT_GOOGLE =
  ' If you normally sign in with Google, the link still works: it sets a password for you, and "Continue with Google" keeps working too.';

/** The sent message; the Google sentence only where the sign-in screen offers Google. */
export const resetSentMessage = ({ google }: { google: boolean }): string => RESET_SENT + (google ? RESET_SENT_GOOGLE : '');

export const RESET_BAD_ADDRESS = 'Enter the email address you sign in with.';
export const RESET_DEMO_ACCOUNT =
  'That is the shared demo login. Its password is published in the app, so it cannot be reset.';

export type ResetResult = Outcome;

export class ResetRequestError extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

/** The address the user typed, when it can be an address at all. */
export function isPlausibleEmail(email: string): boolean {
  const t = email.trim();
  return t.length >= 5 && t.includes('@') && !t.startsWith('@') && !t.endsWith('@') && !/\s/.test(t);
}

export type ResetFetch = (url: string, init: RequestInit) => Promise<{ status: number; text(): Promise<string> }>;

/**
 * Asks the cloud to send the reset mail. Fails with code `auth/too-many-requests` on 429,
 * `mgtl/refused` (with the cloud's sentence) on a 400 that says why, `mgtl/server` when the
 * cloud itself failed (5xx: a mail that was never sent must not be reported as sent), and
 * `auth/network-request-failed` without an answer; every other answer counts as sent.
 */
export async function sendViaWorker(
  email: string,
  opts: { fetchFn?: ResetFetch; workerBase?: string } = {},
): Promise<void> {
  const fetchFn: ResetFetch = opts.fetchFn ?? ((url, init) => globalThis.fetch(url, init));
  let res;
  try {
    res = await fetchFn(`${resolveWorkerBase(opts.workerBase)}/api/auth/password-reset`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email }),
    });
  } catch (e) {
    throw new ResetRequestError('auth/network-request-failed', errorMessage(e) || 'network error');
  }
  if (res.status === 429) throw new ResetRequestError('auth/too-many-requests', 'Too many requests');
  if (res.status === 400) {
    let error: unknown;
    try {
      error = (JSON.parse(await res.text()) as { error?: unknown } | null)?.error;
    } catch {
      error = undefined;
    }
    if (typeof error === 'string' && error !== '') throw new ResetRequestError('mgtl/refused', error);
  }
  if (res.status >= 500) throw new ResetRequestError('mgtl/server', `HTTP ${res.status}`);
}

export function resetErrorText(err: unknown): ResetResult {
  const code = errorCode(err);
  if (code.includes('user-not-found')) return { ok: true };
  if (code === 'mgtl/refused') return { ok: false, error: errorMessage(err) || 'That account cannot be reset here.' };
  if (code.includes('invalid-email')) return { ok: false, error: NOT_AN_EMAIL };
  if (code.includes('too-many-requests')) return { ok: false, error: TOO_MANY_ATTEMPTS };
  if (code.includes('network')) return { ok: false, error: NO_CONNECTION };
  return { ok: false, error: 'Could not send the email. Please try again.' };
}

export async function requestPasswordReset(
  email: string,
  deps: { send?: (email: string) => Promise<void>; isDemoEmail?: (email: string) => boolean } = {},
): Promise<ResetResult> {
  const address = email.trim();
  if (!isPlausibleEmail(address)) return { ok: false, error: RESET_BAD_ADDRESS };
  if ((deps.isDemoEmail ?? isDemoAccountEmail)(address)) return { ok: false, error: RESET_DEMO_ACCOUNT };
  try {
    await (deps.send ?? sendViaWorker)(address);
    return { ok: true };
  } catch (e) {
    return resetErrorText(e);
  }
}
