// The rules of a password change, checked before anything is sent, and the sentences of
// its failures. The account screen hands in the re-authentication (an e-mail credential
// of the current password) and the identity client's password update.

import { errorCode, NO_CONNECTION, userMessage } from './signinErrors';
import type { Outcome } from '../base/result';

export interface PasswordChange {
  currentPassword: string;
  newPassword: string;
  confirmPassword: string;
}

export interface PasswordChangeOps {
  reauth(currentPassword: string): Promise<unknown>;
  update(newPassword: string): Promise<unknown>;
}

export type PasswordChangeResult = Outcome;

export const MIN_PASSWORD_LENGTH = 6;

/** The first rule a new password breaks, or null. */
export function newPasswordRuleError(change: PasswordChange): string | null {
  if (change.newPassword.length < MIN_PASSWORD_LENGTH) return 'New password must be at least 6 characters.';
  if (change.newPassword !== change.confirmPassword) return 'New passwords do not match.';
  if (change.newPassword === change.currentPassword) return 'New password must differ from the current one.';
  return null;
}

export function changePasswordErrorText(err: unknown): string {
  const code = errorCode(err);
  if (code.includes('wrong-password') || code.includes('invalid-credential')) return 'Current password is incorrect.';
  if (code.includes('too-many-requests')) return 'Too many attempts — please try again later.';
  if (code.includes('weak-password')) return 'New password is too weak.';
  if (code.includes('requires-recent-login')) return 'For security, please sign out and back in, then retry.';
  if (code.includes('network-request-failed')) return NO_CONNECTION;
  return userMessage(err) || 'Could not change password.';
}

export async function changePassword(change: PasswordChange, ops: PasswordChangeOps): Promise<PasswordChangeResult> {
  const broken = newPasswordRuleError(change);
  if (broken) return { ok: false, error: broken };
  try {
    await ops.reauth(change.currentPassword);
    await ops.update(change.newPassword);
    return { ok: true };
  } catch (e) {
    return { ok: false, error: changePasswordErrorText(e) };
  }
}
