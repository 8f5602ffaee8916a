// Confirming the signed-in member's identity again before a sensitive step (signing a hub
// in): by their password, or by a Google or Apple pop-up. Which way is chosen from the
// providers the account holds; the outcome is a sentence for the dialog, or silence when
// the member closed the pop-up themselves.

import {
  EmailAuthProvider,
  GoogleAuthProvider,
  OAuthProvider,
  reauthenticateWithCredential,
  reauthenticateWithPopup,
} from 'firebase/auth';

import { identityClient } from '../cloud/cloudAuth';
import { errorCode, errorMessage, type FederatedProvider } from './signinErrors';

export type ReauthMethod = 'password' | FederatedProvider | 'unsupported';

export const REAUTH_TEXTS = Object.freeze({
  enterPassword: 'Enter your password.',
  wrongPassword: 'That password isn’t right.',
  unsupported: 'Sign out and sign back in, then try again.',
  failed: 'Could not confirm it’s you.',
  notSignedIn: 'Please sign in again.',
});

/** A password account confirms by its password; otherwise Google, then Apple. */
export function reauthMethodFor(providerIds: readonly string[]): ReauthMethod {
  if (providerIds.includes('password')) return 'password';
  if (providerIds.includes('google.com')) return 'Google';
  if (providerIds.includes('apple.com')) return 'Apple';
  return 'unsupported';
}

export interface ReauthOps {
  /** The providers of the signed-in account; null when nobody is signed in. */
  providerIds(): readonly string[] | null;
  withPassword(password: string): Promise<void>;
  withPopup(provider: FederatedProvider): Promise<void>;
  /** Fetches a new identity token, so the next call carries the fresh sign-in time. */
  refreshToken(): Promise<void>;
}

export type ReauthOutcome = { ok: true } | { ok: false; message: string | null };

const SILENT_CODES = new Set(['auth/popup-closed-by-user', 'auth/cancelled-popup-request', 'auth/user-cancelled']);
const WRONG_PASSWORD_CODES = new Set(['auth/wrong-password', 'auth/invalid-credential', 'auth/invalid-login-credentials']);

/** The dialog's line for a failed confirmation; null when the member cancelled. */
export function reauthErrorText(err: unknown): string | null {
  const code = errorCode(err);
  if (SILENT_CODES.has(code)) return null;
  if (WRONG_PASSWORD_CODES.has(code)) return REAUTH_TEXTS.wrongPassword;
  const message = errorMessage(err).trim();
  return message !== '' ? message : REAUTH_TEXTS.failed;
}

/** Confirms the member by the method their account allows, then refreshes the token. */
export async function reauthenticate(password: string, ops: ReauthOps): Promise<ReauthOutcome> {
  const providers = ops.providerIds();
  if (providers === null) return { ok: false, message: REAUTH_TEXTS.notSignedIn };
  const method = reauthMethodFor(providers);
  if (method === 'unsupported') return { ok: false, message: REAUTH_TEXTS.unsupported };
  if (method === 'password' && password === '') return { ok: false, message: REAUTH_TEXTS.enterPassword };
  try {
    if (method === 'password') await ops.withPassword(password);
    else await ops.withPopup(method);
    await ops.refreshToken();
    return { ok: true };
  } catch (err) {
    return { ok: false, message: reauthErrorText(err) };
  }
}

/** The operations bound to the page's identity client. */
export function firebaseReauthOps(): ReauthOps {
  const user = () => identityClient().currentUser;
  const signedIn = () => {
    const u = user();
    if (!u) throw new Error(REAUTH_TEXTS.notSignedIn);
    return u;
  };
  return {
    providerIds: () => user()?.providerData.map((p) => p.providerId) ?? null,
    withPassword: async (password) => {
      const u = signedIn();
      if (!u.email) throw new Error(REAUTH_TEXTS.unsupported);
      await reauthenticateWithCredential(u, EmailAuthProvider.credential(u.email, password));
    },
    withPopup: async (provider) => {
      const p = provider === 'Google' ? new GoogleAuthProvider() : new OAuthProvider('apple.com');
      await reauthenticateWithPopup(signedIn(), p);
    },
    refreshToken: async () => {
      await signedIn().getIdToken(true);
    },
  };
}
