// The outcome of sending the first verification code right after an e-mail sign-up, kept
// in session storage for the e-mail confirmation panel, which the root frame shows next:
// `pending:` while the send is under way, `failed:` and the reason when it did not go out.
// Each code the cloud sends replaces the one before, so the panel never sends while the
// sign-up's own send still runs in this page: it waits for that one. After a reload, which
// cuts the request off, it sends the code itself.

import type { StorageLike } from '../base/webStorage';

export const SIGNUP_CODE_KEY = 'mgtl.signupCodeSend';
export const SIGNUP_CODE_DEFAULT_REASON = 'We could not send your code automatically.';
const MAX_REASON = 200;

export type SignupCodeMark = { kind: 'pending' } | { kind: 'failed'; reason: string } | null;

export function markSignupCodePending(session: StorageLike | null | undefined): void {
  try {
    session?.setItem(SIGNUP_CODE_KEY, 'pending:');
  } catch {
    // Without the mark the panel simply offers "Send code".
  }
}

export function markSignupCodeFailed(session: StorageLike | null | undefined, reason: string | null | undefined): void {
  const text = (reason && reason.trim() !== '' ? reason : SIGNUP_CODE_DEFAULT_REASON).slice(0, MAX_REASON);
  try {
    session?.setItem(SIGNUP_CODE_KEY, `failed:${text}`);
  } catch {
    // As above.
  }
}

export function clearSignupCodeMark(session: StorageLike | null | undefined): void {
  try {
    session?.removeItem(SIGNUP_CODE_KEY);
  } catch {
    // Nothing to clear.
  }
}

/** Reads the mark and removes it: the panel acts on it once. */
export function takeSignupCodeMark(session: StorageLike | null | undefined): SignupCodeMark {
  let raw: string | null = null;
  try {
    raw = session?.getItem(SIGNUP_CODE_KEY) ?? null;
    if (raw !== null) session?.removeItem(SIGNUP_CODE_KEY);
  } catch {
    return null;
  }
  if (raw === null) return null;
  if (raw.startsWith('pending:')) return { kind: 'pending' };
  if (raw.startsWith('failed:')) {
    const reason = raw.slice('failed:'.length);
    return { kind: 'failed', reason: reason !== '' ? reason : SIGNUP_CODE_DEFAULT_REASON };
  }
  return null;
}

// Set once the page has begun to unload. The first sign-in on a browser usually reloads the
// page at once (the local-data owner changes), before the first code's request has an
// answer, and unloading cuts that request off.
let pageUnloading = false;
{
  const page = globalThis as { addEventListener?: (type: string, listener: (e: Event) => void) => void };
  const leaving = () => {
    pageUnloading = true;
  };
  page.addEventListener?.('beforeunload', leaving);
  page.addEventListener?.('pagehide', leaving);
  // Back from the browser's page cache: the page is alive again.
  page.addEventListener?.('pageshow', () => {
    pageUnloading = false;
  });
}

// The first code's send while it runs in this page.
let inFlight: Promise<SignupCodeOutcome> | null = null;

export interface SignupCodeOutcome {
  ok: boolean;
  error?: string;
  sentTo?: unknown;
}

/** The first code's send still running in this page, for the panel to wait on; else null. */
export function signupCodeInFlight(): Promise<SignupCodeOutcome> | null {
  return inFlight;
}

/**
 * Sends the first code after a sign-up and records how it went. A send that ends because
 * the page is unloading did not fail: the mark stays `pending:`, so the confirmation panel
 * on the reloaded page sends the code itself instead of reporting a failure.
 */
export async function sendSignupCode(
  session: StorageLike | null | undefined,
  send: () => Promise<SignupCodeOutcome>,
  isPageUnloading: () => boolean = () => pageUnloading,
): Promise<void> {
  markSignupCodePending(session);
  const running = (async (): Promise<SignupCodeOutcome> => {
    try {
      const r = await send();
      if (r.ok) clearSignupCodeMark(session);
      else if (!isPageUnloading()) markSignupCodeFailed(session, r.error);
      return r;
    } catch (e) {
      const error = (e as { message?: string } | null)?.message;
      if (!isPageUnloading()) markSignupCodeFailed(session, error);
      return { ok: false, error: error || SIGNUP_CODE_DEFAULT_REASON };
    }
  })();
  inFlight = running;
  try {
    await running;
  } finally {
    if (inFlight === running) inFlight = null;
  }
}
