// The links of account e-mails (password reset, e-mail verification, recovery of a changed
// address): which links page start-up answers instead of starting the application, and
// the steps and sentences of the action screen. The identity operations are handed in.

import { errorCode } from './signinErrors';

export const EMAIL_ACTION_MODES = ['resetPassword', 'verifyEmail', 'recoverEmail', 'verifyAndChangeEmail'] as const;
export type EmailActionMode = (typeof EMAIL_ACTION_MODES)[number];

export interface EmailActionRequest {
  mode: EmailActionMode;
  oobCode: string;
  continueUrl?: string;
}

/** The action in a query string ("?mode=…&oobCode=…"), or null when there is none. */
export function parseEmailActionLink(query: string | URLSearchParams): EmailActionRequest | null {
  const q = typeof query === 'string' ? new URLSearchParams(query) : query;
  const mode = q.get('mode') ?? '';
  const oobCode = q.get('oobCode') ?? '';
  if (oobCode === '' || !(EMAIL_ACTION_MODES as readonly string[]).includes(mode)) return null;
  const continueUrl = q.get('continueUrl');
  return continueUrl !== null
    ? { mode: mode as EmailActionMode, oobCode, continueUrl }
    : { mode: mode as EmailActionMode, oobCode };
}

export function emailActionErrorText(err: unknown): string {
  const code = errorCode(err);
  if (code.includes('expired-action-code')) return 'This link has expired. Request a new one and try again.';
  if (code.includes('invalid-action-code')) {
    return 'This link is no longer valid — it may have already been used. If you still need to change your password, request a new link.';
  }
  if (code.includes('user-disabled')) return 'This account has been disabled. Contact support.';
  if (code.includes('user-not-found')) return 'That account no longer exists.';
  if (code.includes('weak-password')) return 'Password is too weak.';
  return 'Something went wrong with this link. Request a new one and try again.';
}

export const EMAIL_CONFIRMED = 'Your email address is confirmed. You can close this page and sign in.';
export const PASSWORD_UPDATED = 'Password updated. You can sign in with it now.';

export function recoveredEmailText(email: string | null | undefined): string {
  return `Your account has been restored to ${email || 'your previous address'}. If you did not request the original change, reset your password now.`;
}

/** The new password's checks on the reset form, or null when it may be sent. */
export function resetFormError(password: string, confirm: string): string | null {
  if (password.length < 6) return 'Password must be at least 6 characters.';
  if (password !== confirm) return 'Passwords do not match.';
  return null;
}

export interface EmailActionOps {
  /** Answers the account's address. */
  verifyPasswordResetCode(code: string): Promise<string>;
  confirmPasswordReset(code: string, password: string): Promise<void>;
  applyActionCode(code: string): Promise<void>;
  /** Answers the code's address (for a recovery: the address restored). */
  checkActionCode(code: string): Promise<{ email?: string | null }>;
}

export type EmailActionState =
  | { kind: 'checking' }
  | { kind: 'form'; email: string }
  | { kind: 'working' }
  | { kind: 'done'; message: string }
  | { kind: 'error'; message: string };

/** The first step after "Checking your link…": a reset form, or the finished action. */
export async function openEmailAction(request: EmailActionRequest, ops: EmailActionOps): Promise<EmailActionState> {
  try {
    switch (request.mode) {
      case 'resetPassword':
        return { kind: 'form', email: await ops.verifyPasswordResetCode(request.oobCode) };
      case 'verifyEmail':
      case 'verifyAndChangeEmail':
        await ops.applyActionCode(request.oobCode);
        return { kind: 'done', message: EMAIL_CONFIRMED };
      case 'recoverEmail': {
        const info = await ops.checkActionCode(request.oobCode);
        await ops.applyActionCode(request.oobCode);
        return { kind: 'done', message: recoveredEmailText(info.email) };
      }
    }
  } catch (e) {
    return { kind: 'error', message: emailActionErrorText(e) };
  }
}

export async function completePasswordReset(
  request: EmailActionRequest,
  password: string,
  ops: EmailActionOps,
): Promise<EmailActionState> {
  try {
    await ops.confirmPasswordReset(request.oobCode, password);
    return { kind: 'done', message: PASSWORD_UPDATED };
  } catch (e) {
    return { kind: 'error', message: emailActionErrorText(e) };
  }
}
