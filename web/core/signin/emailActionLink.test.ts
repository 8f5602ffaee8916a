import { describe, expect, it, vi } from 'vitest';

import { completePasswordReset, openEmailAction, parseEmailActionLink, resetFormError, type EmailActionOps } from './emailActionLink';

describe('parseEmailActionLink', () => {
  it.each([
    { q: '?mode=resetPassword&oobCode=abc', want: { mode: 'resetPassword', oobCode: 'abc' } },
    { q: 'mode=verifyEmail&oobCode=abc&continueUrl=https%3A%2F%2Fapp.example%2F', want: { mode: 'verifyEmail', oobCode: 'abc', continueUrl: 'https://app.example/' } },
    { q: '?mode=recoverEmail&oobCode=x&apiKey=k&lang=en', want: { mode: 'recoverEmail', oobCode: 'x' } },
    { q: '?mode=verifyAndChangeEmail&oobCode=x', want: { mode: 'verifyAndChangeEmail', oobCode: 'x' } },
    { q: '?mode=verifyEmail', want: null },
    { q: '?mode=verifyEmail&oobCode=', want: null },
    { q: '?mode=signIn&oobCode=abc', want: null },
    { q: '?oobCode=abc', want: null },
    { q: '', want: null },
  ])('$q', ({ q, want }) => expect(parseEmailActionLink(q)).toEqual(want));
});

function fakeOps(failWith?: string): EmailActionOps & { calls: string[] } {
  const calls: string[] = [];
  const step = <T>(name: string, value: T) => async () => {
    calls.push(name);
    if (failWith) throw Object.assign(new Error(failWith), { code: failWith });
    return value;
  };
  return {
    calls,
    verifyPasswordResetCode: vi.fn(step('verifyReset', 'rosa@example.com')),
    confirmPasswordReset: vi.fn(step('confirmReset', undefined)),
    applyActionCode: vi.fn(step('apply', undefined)),
    checkActionCode: vi.fn(step('check', { email: 'old@example.com' })),
  };
}

describe('the action screen’s steps', () => {
  it.each([
    { mode: 'resetPassword', want: { kind: 'form', email: 'rosa@example.com' }, calls: ['verifyReset'] },
    { mode: 'verifyEmail', want: { kind: 'done', message: 'Your email address is confirmed. You can close this page and sign in.' }, calls: ['apply'] },
    { mode: 'verifyAndChangeEmail', want: { kind: 'done', message: 'Your email address is confirmed. You can close this page and sign in.' }, calls: ['apply'] },
    {
      mode: 'recoverEmail',
      want: { kind: 'done', message: 'Your account has been restored to old@example.com. If you did not request the original change, reset your password now.' },
      calls: ['check', 'apply'],
    },
  ] as const)('$mode', async ({ mode, want, calls }) => {
    const ops = fakeOps();
    await expect(openEmailAction({ mode, oobCode: 'c0de' }, ops)).resolves.toEqual(want);
    expect(ops.calls).toEqual(calls);
  });

  it('a recovery code without an address names "your previous address"', async () => {
    const ops = fakeOps();
    ops.checkActionCode = async () => ({ email: null });
    await expect(openEmailAction({ mode: 'recoverEmail', oobCode: 'c' }, ops)).resolves.toMatchObject({
      message: 'Your account has been restored to your previous address. If you did not request the original change, reset your password now.',
    });
  });

  it.each([
    ['auth/expired-action-code', 'This link has expired. Request a new one and try again.'],
    ['auth/invalid-action-code', 'This link is no longer valid — it may have already been used. If you still need to change your password, request a new link.'],
    ['auth/user-disabled', 'This account has been disabled. Contact support.'],
    ['auth/user-not-found', 'That account no longer exists.'],
    ['auth/weak-password', 'Password is too weak.'],
    ['auth/internal-error', 'Something went wrong with this link. Request a new one and try again.'],
  ])('%s', async (code, message) => {
    await expect(openEmailAction({ mode: 'verifyEmail', oobCode: 'c' }, fakeOps(code))).resolves.toEqual({ kind: 'error', message });
    await expect(completePasswordReset({ mode: 'resetPassword', oobCode: 'c' }, 'new-pass', fakeOps(code))).resolves.toEqual({ kind: 'error', message });
  });

  it('the new password is checked on the form', () => {
    expect(resetFormError('12345', '12345')).toBe('Password must be at least 6 characters.');
    expect(resetFormError('123456', '123457')).toBe('Passwords do not match.');
    expect(resetFormError('123456', '123456')).toBeNull();
  });

  it('a reset completes with the code', async () => {
    const ops = fakeOps();
    await expect(completePasswordReset({ mode: 'resetPassword', oobCode: 'c0de' }, 'new-pass', ops)).resolves.toEqual({
      kind: 'done',
      message: 'Password updated. You can sign in with it now.',
    });
    expect(ops.confirmPasswordReset).toHaveBeenCalledWith('c0de', 'new-pass');
  });
});
