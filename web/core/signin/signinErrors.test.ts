import { describe, expect, it } from 'vitest';

import { NO_ACCOUNT, WRONG_EMAIL_OR_PASSWORD, WRONG_PASSWORD, discardedAccountMessage, emailAuthErrorText, federatedErrorText, noAccountPrompt, pendingLinkCard, pendingLinkErrorText } from './signinErrors';

const err = (code: string, message = '', email?: string) => ({ code, message, customData: email ? { email } : undefined });

describe('the e-mail form', () => {
  const EXISTS = 'An account already exists for that email. Switch to Sign In.';
  it.each([
    { mode: 'signin', e: err('auth/user-not-found'), want: NO_ACCOUNT },
    // A project that hides which addresses have accounts cannot say which half was wrong.
    { mode: 'signin', e: err('auth/invalid-credential'), want: WRONG_EMAIL_OR_PASSWORD },
    // The emulator and older projects still tell a wrong password apart.
    { mode: 'signin', e: err('auth/wrong-password', 'Firebase: Error (auth/wrong-password).'), want: WRONG_PASSWORD },
    // Each mode's own sentence stays in its mode; the client's wrapped code is no sentence.
    { mode: 'signin', e: err('auth/email-already-in-use', 'Firebase: Error (auth/email-already-in-use).'), want: 'Authentication failed' },
    { mode: 'signup', e: err('auth/email-already-in-use'), want: EXISTS },
    { mode: 'signup', e: err('auth/user-not-found', 'Firebase: Error (auth/user-not-found).'), want: 'Authentication failed' },
    { mode: 'signup', e: err('auth/wrong-password', 'Firebase: Error (auth/wrong-password).'), want: 'Authentication failed' },
    { mode: 'signup', e: err('auth/weak-password', 'Password should be at least 6 characters'), want: 'Password should be at least 6 characters' },
    // The text inside the client's wrapping is kept, without the code.
    {
      mode: 'signup',
      e: err('auth/weak-password', 'Firebase: Password should be at least 6 characters (auth/weak-password).'),
      want: 'Password should be at least 6 characters.',
    },
    { mode: 'signin', e: err('auth/internal-error', 'Firebase: Error (auth/internal-error).'), want: 'Authentication failed' },
    { mode: 'signin', e: err('auth/network-request-failed', 'Firebase: Error (auth/network-request-failed).'), want: 'No connection. Check your network and try again.' },
    { mode: 'signup', e: err('auth/network-request-failed', 'Firebase: Error (auth/network-request-failed).'), want: 'No connection. Check your network and try again.' },
    { mode: 'signin', e: err('auth/too-many-requests', 'Firebase: Error (auth/too-many-requests).'), want: 'Too many attempts — please wait a few minutes and try again.' },
    { mode: 'signup', e: err('auth/invalid-email', 'Firebase: Error (auth/invalid-email).'), want: 'That does not look like an email address.' },
    { mode: 'signin', e: err('auth/user-disabled', 'Firebase: Error (auth/user-disabled).'), want: 'This account has been disabled. Contact support.' },
    { mode: 'signin', e: {}, want: 'Authentication failed' },
    { mode: 'signin', e: null, want: 'Authentication failed' },
  ] as const)('$mode, $e.code → $want', ({ mode, e, want }) => expect(emailAuthErrorText(mode, e)).toBe(want));
});

describe('Google and Apple failures', () => {
  it.each([
    { p: 'Google', e: err('auth/popup-closed-by-user'), want: null },
    { p: 'Google', e: err('auth/cancelled-popup-request'), want: null },
    { p: 'Apple', e: err('auth/user-cancelled'), want: null },
    { p: 'Apple', e: err('', 'The operation couldn’t be completed. (com.apple.AuthenticationServices.AuthorizationError error 1001.)'), want: null },
    { p: 'Apple', e: new Error('Apple sign-in was cancelled.'), want: null },
    { p: 'Google', e: new Error('User CANCELED the flow'), want: null },
    {
      p: 'Google',
      e: err('auth/account-exists-with-different-credential', '', 'rosa@example.com'),
      want: 'You already have a Quaybright account for rosa@example.com. Sign in the way you did originally — with Apple, or with your email and password.',
    },
    {
      p: 'Apple',
      e: err('auth/account-exists-with-different-credential'),
      want: 'You already have a Quaybright account. Sign in the way you did originally — with Google, or with your email and password. If you meant to create a separate account, sign in with Apple again and choose "Hide My Email".',
    },
    { p: 'Apple', e: err('auth/credential-already-in-use'), want: 'That Apple account is already linked to a different Quaybright account. Sign out and sign back in with that one.' },
    { p: 'Google', e: err('auth/network-request-failed'), want: 'Could not reach Google — check your connection and try again.' },
    { p: 'Google', e: err('auth/operation-not-allowed'), want: 'Google sign-in is not enabled for this app right now. Please use another method.' },
    {
      p: 'Apple',
      e: err('', 'The operation couldn’t be completed. (com.apple.AuthenticationServices.AuthorizationError error 1000.)'),
      want: 'This device is not signed in to an Apple Account, so Apple sign-in cannot start. Open Settings, sign in at the top of the screen, then try again.',
    },
    { p: 'Apple', e: err('', 'AuthorizationError error 1004.'), want: 'Apple sign-in did not complete. Please try again, or use another method.' },
    { p: 'Google', e: new Error('Google returned an error: access_denied'), want: 'Google returned an error: access_denied' },
    { p: 'Apple', e: {}, want: 'Apple authentication failed' },
    { p: 'Google', e: err('auth/internal-error', 'Firebase: Error (auth/internal-error).'), want: 'Google authentication failed' },
    { p: 'Google', e: err('auth/too-many-requests', 'Firebase: Error (auth/too-many-requests).'), want: 'Too many attempts — please wait a few minutes and try again.' },
    { p: 'Apple', e: err('auth/user-disabled', 'Firebase: Error (auth/user-disabled).'), want: 'This account has been disabled. Contact support.' },
    {
      p: 'Google',
      e: err('auth/invalid-credential', 'Firebase: Invalid Idp Response: the Google id_token is not allowed to be used with this application. (auth/invalid-credential).'),
      want: 'Invalid Idp Response: the Google id_token is not allowed to be used with this application.',
    },
  ] as const)('$p: $e.code $e.message', ({ p, e, want }) => expect(federatedErrorText(e, p)).toBe(want));
});

describe('the pending link', () => {
  it('card names the other way in', () => {
    expect(pendingLinkCard('Apple', 'rosa@example.com')).toEqual({
      title: 'Finish connecting Apple sign-in',
      body: 'You already have a Quaybright account for rosa@example.com. Sign in below the way you did originally — with Google, or with your email and password — and we will add Apple sign-in to that same account. After that either one gets you in.',
    });
    expect(pendingLinkCard('Google', '').body.startsWith('You already have a Quaybright account. Sign in below the way you did originally — with Apple,')).toBe(true);
  });

  it.each([
    { code: 'auth/credential-already-in-use', want: 'You are signed in. That Google account is already connected to a different Quaybright account, so it was not connected to this one.' },
    { code: 'auth/provider-already-linked', want: null },
    { code: 'auth/invalid-credential', want: 'You are signed in, but the Google sign-in expired before it could be connected. Choose Continue with Google again next time you sign in to retry.' },
    { code: 'auth/user-token-expired', want: 'You are signed in, but the Google sign-in expired before it could be connected. Choose Continue with Google again next time you sign in to retry.' },
    { code: 'auth/internal-error', want: 'You are signed in, but Google sign-in could not be connected. Choose Continue with Google again next time you sign in to retry.' },
  ])('a link refused with $code', ({ code, want }) => expect(pendingLinkErrorText(err(code), 'Google')).toBe(want));
});

describe('texts by provider and address', () => {
  it.each([
    ['apple.com', 'No account was created. Check which Apple Account you are signed into and try again.'],
    ['google.com', 'No account was created. Check which Google account you are signed into and try again.'],
    ['password', 'No account was created. Check which account you signed in with and try again.'],
    [undefined, 'No account was created. Check which account you signed in with and try again.'],
  ])('discarding an account first made with %s', (provider, want) => expect(discardedAccountMessage(provider)).toBe(want));

  it('no-account prompt with and without an address', () => {
    expect(noAccountPrompt('rosa@example.com')).toBe('No Quaybright account exists for rosa@example.com. Create one?');
    expect(noAccountPrompt(null)).toBe('No Quaybright account exists for that sign-in. Create one?');
  });
});
