// The password card's operations: a change after re-authenticating with the current
// password, a password added to a Google or Apple account by linking an e-mail credential
// (with one re-authentication when the identity service asks for a recent sign-in), and a
// password set through the cloud for an Apple relay account whose real address is proven.

import {
  EmailAuthProvider,
  GoogleAuthProvider,
  linkWithCredential,
  reauthenticateWithCredential,
  reauthenticateWithPopup,
  updatePassword,
  type User,
} from 'firebase/auth';

import type { Outcome } from '../base/result';
import { cloudCall } from '../cloud/cloudClient';
import { identityClient } from '../cloud/cloudAuth';
import { changePassword, MIN_PASSWORD_LENGTH, type PasswordChange } from '../signin/changePassword';
import { googleDesktopSignIn } from '../signin/googleDesktopSignIn';
import { errorCode, userMessage } from '../signin/signinErrors';
import { pagePlatform } from '../signin/SignInScreen';
import { CLOUD_UNREACHABLE_TEXTS } from '../cloud/unreachable';
import { messageOf } from '../base/guards';

export const PASSWORD_TEXTS = Object.freeze({
  demo: 'The demo account is shared by everyone trying the app, so its password can’t be changed here.',
  changeIntro: 'You’ll be asked for your current password first.',
  changed: 'Password updated.',
  noEmail: 'No email on this account.',
  signInAgain: 'Please sign in again.',
  changeFailed: 'Could not change password.',
  addIntro: 'You sign in with Google. You can add a password as well — Google will keep working.',
  added: 'Password set. You can now sign in with your email and password, or with Google.',
  addFailed: 'Could not set a password.',
  setViaCloud: 'Password set. You can now sign in with your email address and password.',
  setNeedsRecentLogin: 'For your security, setting a password needs a recent sign-in. Sign out, sign back in, and try again.',
  setFailed: 'Could not set the password.',
  signInFirst: 'Sign in first.',
});

/** A hub-served copy cannot run the sign-ins an action needs. */
export function hubCopyText(action: string, host: string): string {
  return `${action} can't be done from the hub's copy of the app. Use the online app at ${host}.`;
}

export function addPasswordErrorText(err: unknown): string {
  const code = errorCode(err);
  if (code.includes('credential-already-in-use') || code.includes('email-already-in-use')) {
    return 'That email already has a password on another account. Sign in with it instead.';
  }
  if (code.includes('provider-already-linked')) return 'This account already has a password.';
  if (code.includes('weak-password')) return 'Password is too weak.';
  if (code.includes('too-many-requests')) return 'Too many attempts — please try again later.';
  if (code.includes('requires-recent-login')) return 'For security, please sign out and back in, then retry.';
  return userMessage(err) || PASSWORD_TEXTS.addFailed;
}

export interface AddPasswordOps {
  link(password: string): Promise<unknown>;
  /** Signs the account in with Google once more; refuses with a sentence where it cannot. */
  reauthenticate(): Promise<unknown>;
}

/** The length and confirmation rules, then the link (re-authenticating once when asked). */
export async function addPassword(newPassword: string, confirmPassword: string, ops: AddPasswordOps): Promise<Outcome> {
  if (newPassword.length < MIN_PASSWORD_LENGTH) return { ok: false, error: 'New password must be at least 6 characters.' };
  if (newPassword !== confirmPassword) return { ok: false, error: 'New passwords do not match.' };
  try {
    try {
      await ops.link(newPassword);
    } catch (e) {
      if (!errorCode(e).includes('requires-recent-login')) throw e;
      await ops.reauthenticate();
      await ops.link(newPassword);
    }
    return { ok: true };
  } catch (e) {
    return { ok: false, error: addPasswordErrorText(e) };
  }
}

/** POST /api/auth/set-password with the bearer token: the sentence to show. */
export async function setPasswordViaCloud(
  email: string,
  password: string,
  deps: { token(): Promise<string | null>; refreshToken(): Promise<unknown>; base?: string },
): Promise<Outcome> {
  const token = await deps.token().catch(() => null);
  if (!token) return { ok: false, error: PASSWORD_TEXTS.signInFirst };
  let answer;
  try {
    answer = await cloudCall('/api/auth/set-password', {
      token,
      method: 'POST',
      body: { email, password },
      jsonContentType: true,
      base: deps.base,
    });
  } catch (e) {
    return { ok: false, error: CLOUD_UNREACHABLE_TEXTS.callWithDetail(messageOf(e)) };
  }
  if (answer.status >= 200 && answer.status < 300) {
    await deps.refreshToken().catch(() => undefined);
    return { ok: true };
  }
  if (answer.status === 401) return { ok: false, error: PASSWORD_TEXTS.setNeedsRecentLogin };
  const error = answer.json && typeof (answer.json as { error?: unknown }).error === 'string' ? (answer.json as { error: string }).error : '';
  return { ok: false, error: error || `Request failed (${answer.status}).` };
}

function currentUser(): User | null {
  return identityClient().currentUser;
}

/** The identity client's side of the password card. */
export interface PasswordCardOps {
  change(change: PasswordChange): Promise<Outcome>;
  add(newPassword: string, confirmPassword: string): Promise<Outcome>;
  setViaCloud(email: string, password: string): Promise<Outcome>;
}

export function identityPasswordOps(opts: { hubServed: boolean; hubCopyHost: string }): PasswordCardOps {
  return {
    async change(change) {
      const user = currentUser();
      if (!user) return { ok: false, error: PASSWORD_TEXTS.signInAgain };
      if (!user.email) return { ok: false, error: PASSWORD_TEXTS.noEmail };
      const email = user.email;
      return changePassword(change, {
        reauth: (current) => reauthenticateWithCredential(user, EmailAuthProvider.credential(email, current)),
        update: (next) => updatePassword(user, next),
      });
    },
    async add(newPassword, confirmPassword) {
      const user = currentUser();
      if (!user) return { ok: false, error: PASSWORD_TEXTS.signInAgain };
      if (!user.email) return { ok: false, error: PASSWORD_TEXTS.noEmail };
      const email = user.email;
      return addPassword(newPassword, confirmPassword, {
        link: (password) => linkWithCredential(user, EmailAuthProvider.credential(email, password)),
        reauthenticate: async () => {
          if (opts.hubServed) throw new Error(hubCopyText('Adding a password on this session', opts.hubCopyHost));
          const platform = pagePlatform();
          // A pop-up cannot open in the desktop web view: its loopback Google sign-in does it.
          if (platform.kind === 'desktop') {
            const idToken = await googleDesktopSignIn(platform.bridge());
            return reauthenticateWithCredential(user, GoogleAuthProvider.credential(idToken));
          }
          return reauthenticateWithPopup(user, new GoogleAuthProvider());
        },
      });
    },
    setViaCloud(email, password) {
      return setPasswordViaCloud(email, password, {
        token: async () => (await currentUser()?.getIdToken()) ?? null,
        refreshToken: async () => currentUser()?.getIdToken(true),
      });
    },
  };
}
