import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../base/webStorage';
import { SIGNUP_CODE_KEY, takeSignupCodeMark } from './signupCode';
import { codeInput, confirmErrorText, needsEmailVerification, panelIntro } from './emailVerification';

const demo = { email: 'demo@demo.quorbit.test', password: 'x', mobile: '' };
const pw = [{ providerId: 'password' }];

describe('needsEmailVerification', () => {
  it.each([
    { name: 'a new password account', user: { email: 'rosa@example.com', emailVerified: false, providerData: pw }, want: true },
    { name: 'once verified', user: { email: 'rosa@example.com', emailVerified: true, providerData: pw }, want: false },
    { name: 'Google only', user: { email: 'rosa@example.com', emailVerified: false, providerData: [{ providerId: 'google.com' }] }, want: false },
    { name: 'Google plus a password', user: { email: 'rosa@example.com', emailVerified: false, providerData: [{ providerId: 'google.com' }, ...pw] }, want: true },
    { name: 'the demo test domain', user: { email: 'Tester1@DEMO.quorbit.test', emailVerified: false, providerData: pw }, want: false },
    { name: 'nobody', user: null, want: false },
  ])('$name → $want', ({ user, want }) => expect(needsEmailVerification(user, demo)).toBe(want));

  it('without a demo account nobody is exempt', () => {
    expect(needsEmailVerification({ email: 'a@demo.quorbit.test', emailVerified: false, providerData: pw }, { email: '', password: '', mobile: '' })).toBe(true);
  });
});

describe('the confirmation panel', () => {
  it.each([
    ['mismatch', "That code doesn't match — check it and try again."],
    ['expired', 'That code has expired. Send a new one.'],
    ['too_many_attempts', 'Too many wrong attempts on that code. Send a new one.'],
    ['no_code', 'Send a code first.'],
    ['request failed (502)', 'request failed (502)'],
    ['', 'Could not confirm that code.'],
  ])('confirm error %j', (error, want) => expect(confirmErrorText(error)).toBe(want));

  it.each([
    ['12a3 45-6789', '123456'],
    ['  ', ''],
    ['0042', '0042'],
  ])('code box %j → %j', (typed, kept) => expect(codeInput(typed)).toBe(kept));

  it('intro text after a send, a failed send, and otherwise', () => {
    expect(panelIntro({ kind: 'sent', to: 'r•••@example.com' }, 'rosa@example.com')).toBe(
      'We sent a 6-digit code to r•••@example.com. Enter it to finish setting up your account.',
    );
    expect(panelIntro({ kind: 'sent', to: '' }, 'rosa@example.com')).toContain('code to rosa@example.com.');
    expect(panelIntro({ kind: 'failed' }, 'rosa@example.com')).toBe('We could not send a code to rosa@example.com automatically.');
    expect(panelIntro({ kind: 'none' }, 'rosa@example.com')).toBe('Enter the 6-digit code we sent to rosa@example.com. No code? Send a new one below.');
  });

  it.each([
    ['pending:', { kind: 'pending' }],
    ['failed:Mail is down.', { kind: 'failed', reason: 'Mail is down.' }],
    ['failed:', { kind: 'failed', reason: 'We could not send your code automatically.' }],
    ['garbage', null],
  ])('the sign-up mark %j is read once', (stored, want) => {
    const s = new MemoryStorage();
    s.setItem(SIGNUP_CODE_KEY, stored);
    expect(takeSignupCodeMark(s)).toEqual(want);
    expect(s.getItem(SIGNUP_CODE_KEY)).toBeNull();
  });
});
