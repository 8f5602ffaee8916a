// The account deletion's steps, in order, once the user confirmed: disconnect Apple (before
// anything is deleted, so a cancellation stops everything), delete the cloud data, revoke
// the Apple token, delete the identity user, clear this device's storage, and sign out when
// the identity could not be deleted. Each outcome says what was and was not removed.

import { isCloudWriteError } from '../cloud/cloudClient';
import { APPLE_ACCOUNT_URL, APPLE_REVOKE_UNSUPPORTED, canRevokeAppleHere, isAppleCancellation } from './appleRevocation';
import { messageOf } from '../base/guards';

export const ACCOUNT_DELETION_TEXTS = Object.freeze({
  ownedShared:
    "You own a vessel that other people are still aboard, so your account can't be deleted yet. Make one of them the owner (Settings → Crew Sharing → Make owner), or revoke the crew and delete the vessel, then delete your account.",
  multiple: 'You own multiple vehicles. Please transfer or delete all but one vehicle in Settings → Vehicles before deleting your account.',
  appleNote:
    'Apple will ask you to sign in once more. That is how we disconnect Quaybright from your Apple Account — it happens before anything is deleted, and cancelling it stops the whole deletion.',
  appleCancelled: 'Nothing was deleted — the Apple confirmation was cancelled.',
  appleNoToken: 'Apple returned no token to disconnect with',
  incomplete:
    "Your data was only partly deleted, so your account was NOT removed — you're still signed in. Please try again; it continues from where it stopped.",
  intro: 'This permanently deletes your account and the vessels you solely own, and removes you from shared ones.',
  cannotUndo: 'This cannot be undone.',
});

export const dataNotDeletedText = (code: string) =>
  `Couldn't delete your data, so your account was NOT removed — you're still signed in. Please retry. (${code || 'unknown error'})`;
export const appleNotDisconnectedText = (problem: string) =>
  `Your account was deleted. We could not disconnect Apple automatically (${problem}) — remove "Quaybright" yourself at ${APPLE_ACCOUNT_URL} under Sign in with Apple.`;
export const needsRecentSignInText = (problem: string) =>
  `Your data was deleted, but finishing account removal needs a recent sign-in. Please sign in again and retry. (${problem})`;

export interface AccountDeletionSteps {
  /** Whether the account signs in with Apple. */
  hasApple: boolean;
  /** The mobile sign-in plug-in's answer to "can Apple sign-in open here". */
  appleSupported: unknown;
  /** An Apple sign-in; answers its access token (or nothing). */
  appleSignIn(): Promise<string | null | undefined>;
  revokeApple(token: string): Promise<unknown>;
  deleteAccountData(): Promise<unknown>;
  deleteIdentityUser(): Promise<unknown>;
  clearStorage(): void;
  signOut(): Promise<unknown>;
  reload(): void;
}

export type AccountDeletionOutcome =
  | { kind: 'reloaded' }
  /** Nothing was deleted, or the account is still there: the message says which. */
  | { kind: 'stopped'; message: string }
  /** The account is gone, or its data is: the message says what is left to do. */
  | { kind: 'finished'; message: string };

function codeOrMessage(e: unknown): string {
  const r = (e ?? {}) as { code?: unknown };
  if (typeof r.code === 'string' && r.code !== '') return r.code;
  return messageOf(e) || 'unknown error';
}

export async function runAccountDeletion(steps: AccountDeletionSteps): Promise<AccountDeletionOutcome> {
  try {
    let appleProblem: string | null = null;
    let token: string | null = null;
    if (steps.hasApple) {
      if (!canRevokeAppleHere(steps.appleSupported)) appleProblem = APPLE_REVOKE_UNSUPPORTED;
      else {
        try {
          token = (await steps.appleSignIn()) || null;
          if (!token) appleProblem = ACCOUNT_DELETION_TEXTS.appleNoToken;
        } catch (e) {
          if (isAppleCancellation(e)) return { kind: 'stopped', message: ACCOUNT_DELETION_TEXTS.appleCancelled };
          appleProblem = messageOf(e) || 'unknown error';
        }
      }
    }

    try {
      await steps.deleteAccountData();
    } catch (e) {
      const code = isCloudWriteError(e) ? e.code : '';
      if (code === 'precondition_failed') return { kind: 'stopped', message: 'Nothing was deleted. ' + ACCOUNT_DELETION_TEXTS.ownedShared };
      if (code === 'incomplete') return { kind: 'stopped', message: ACCOUNT_DELETION_TEXTS.incomplete };
      return { kind: 'stopped', message: dataNotDeletedText(code) };
    }

    const problems: string[] = [];
    if (appleProblem) problems.push(appleProblem);
    if (token) {
      try {
        await steps.revokeApple(token);
      } catch (e) {
        problems.push('apple revocation: ' + codeOrMessage(e));
      }
    }
    let identityDeleted = true;
    try {
      await steps.deleteIdentityUser();
    } catch (e) {
      identityDeleted = false;
      problems.push('auth: ' + messageOf(e));
    }
    steps.clearStorage();
    if (!identityDeleted) {
      try {
        await steps.signOut();
      } catch (e) {
        problems.push('signout: ' + messageOf(e));
      }
    }

    if (problems.length === 0) {
      steps.reload();
      return { kind: 'reloaded' };
    }
    if (identityDeleted) return { kind: 'finished', message: appleNotDisconnectedText(problems[0]) };
    return { kind: 'finished', message: needsRecentSignInText(problems[0]) };
  } catch (e) {
    return { kind: 'stopped', message: `Deletion failed: ${messageOf(e)}` };
  }
}
