import { describe, expect, it, vi } from 'vitest';

import { changePassword } from './changePassword';

function ops(fail?: { at: 'reauth' | 'update'; code: string; message?: string }) {
  const thrower = (at: 'reauth' | 'update') => async () => {
    if (fail?.at === at) throw Object.assign(new Error(fail.message ?? ''), { code: fail.code });
  };
  return { reauth: vi.fn(thrower('reauth')), update: vi.fn(thrower('update')) };
}

describe('changePassword', () => {
  it.each([
    { change: { currentPassword: 'old-pass', newPassword: 'short', confirmPassword: 'short' }, want: 'New password must be at least 6 characters.' },
    { change: { currentPassword: 'old-pass', newPassword: 'new-pass', confirmPassword: 'new-pasz' }, want: 'New passwords do not match.' },
    { change: { currentPassword: 'same-pass', newPassword: 'same-pass', confirmPassword: 'same-pass' }, want: 'New password must differ from the current one.' },
  ])('refused before any request: $want', async ({ change, want }) => {
    const o = ops();
    await expect(changePassword(change, o)).resolves.toEqual({ ok: false, error: want });
    expect(o.reauth).not.toHaveBeenCalled();
    expect(o.update).not.toHaveBeenCalled();
  });

  const good = { currentPassword: 'old-pass', newPassword: 'new-pass', confirmPassword: 'new-pass' };

  it('re-authenticates with the current password, then updates', async () => {
    const o = ops();
    await expect(changePassword(good, o)).resolves.toEqual({ ok: true });
    expect(o.reauth).toHaveBeenCalledWith('old-pass');
    expect(o.update).toHaveBeenCalledWith('new-pass');
  });

  it.each([
    { at: 'reauth', code: 'auth/wrong-password', want: 'Current password is incorrect.' },
    { at: 'reauth', code: 'auth/invalid-credential', want: 'Current password is incorrect.' },
    { at: 'reauth', code: 'auth/too-many-requests', want: 'Too many attempts — please try again later.' },
    { at: 'update', code: 'auth/weak-password', want: 'New password is too weak.' },
    { at: 'update', code: 'auth/requires-recent-login', want: 'For security, please sign out and back in, then retry.' },
    { at: 'update', code: 'auth/internal-error', message: 'Something broke.', want: 'Something broke.' },
    { at: 'update', code: 'auth/internal-error', want: 'Could not change password.' },
    { at: 'update', code: 'auth/internal-error', message: 'Firebase: Error (auth/internal-error).', want: 'Could not change password.' },
    { at: 'reauth', code: 'auth/network-request-failed', message: 'Firebase: Error (auth/network-request-failed).', want: 'No connection. Check your network and try again.' },
  ] as const)('$code at $at', async ({ at, code, message, want }) => {
    await expect(changePassword(good, ops({ at, code, message }))).resolves.toEqual({ ok: false, error: want });
  });
});
