// The hold on a new e-mail-and-password account until its address is proven: who is held,
// and the texts and rules of the confirmation panel. The panel itself is
// EmailVerifyPanel.tsx.

import { getDemoAccount, type DemoAccountSettings } from '../store/demoAccount';

export interface VerifiableUser {
  email?: string | null;
  emailVerified?: boolean;
  providerData?: readonly { providerId?: string | null }[] | null;
}

/** The domain of the demo account's address: test accounts there are never held. */
export function isDemoTestDomainEmail(email: string | null | undefined, demo: DemoAccountSettings = getDemoAccount()): boolean {
  const at = demo.email.lastIndexOf('@');
  if (!email || at < 0) return false;
  return email.trim().toLowerCase().endsWith(demo.email.slice(at));
}

/** A signed-in account with a password sign-in whose address is not yet verified. */
export function needsEmailVerification(
  user: VerifiableUser | null | undefined,
  demo: DemoAccountSettings = getDemoAccount(),
): boolean {
  if (!user) return false;
  const hasPassword = (user.providerData ?? []).some((p) => p?.providerId === 'password');
  if (!hasPassword || user.emailVerified === true) return false;
  return !isDemoTestDomainEmail(user.email, demo);
}

/** The code box keeps digits only, at most six. */
export function codeInput(text: string): string {
  return text.replace(/\D+/g, '').slice(0, 6);
}

export function confirmErrorText(error: string | null | undefined): string {
  switch (error) {
    case 'mismatch':
      return "That code doesn't match — check it and try again.";
    case 'expired':
      return 'That code has expired. Send a new one.';
    case 'too_many_attempts':
      return 'Too many wrong attempts on that code. Send a new one.';
    case 'no_code':
      return 'Send a code first.';
  }
  return error || 'Could not confirm that code.';
}

export const SEND_CODE_FAILED = 'Could not send the code. Try again shortly.';
export const ACCOUNT_LOCKED_NOTE =
  'Your account exists, but it stays locked until the address is confirmed. If that address is wrong, sign out and sign up again with the right one.';

export type PanelSendState = { kind: 'none' } | { kind: 'sent'; to: string } | { kind: 'failed' };

export function panelIntro(state: PanelSendState, email: string): string {
  if (state.kind === 'sent') return `We sent a 6-digit code to ${state.to || email}. Enter it to finish setting up your account.`;
  if (state.kind === 'failed') return `We could not send a code to ${email} automatically.`;
  return `Enter the 6-digit code we sent to ${email}. No code? Send a new one below.`;
}

export function failedSendNotice(reason: string): string {
  return `${reason} Press "Send code" to try again.`;
}
