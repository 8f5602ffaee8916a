import { describe, expect, it, vi } from 'vitest';

import { finishPendingLink, pendingLinkFromError, type PendingLink } from './pendingLink';
import { fakeIdToken } from './testing/fakeLoopback';

const link = (email: string): PendingLink => ({ credential: { id: 'google-cred' }, provider: 'Google', email });

describe('finishing a pending link', () => {
  it.each([
    { signedIn: 'rosa@example.com', pending: 'rosa@example.com', links: true },
    { signedIn: 'Rosa@Example.COM', pending: 'rosa@example.com', links: true },
    { signedIn: '  rosa@example.com ', pending: 'rosa@example.com', links: true },
    { signedIn: 'mona@example.com', pending: 'rosa@example.com', links: false },
    { signedIn: null, pending: 'rosa@example.com', links: false },
    { signedIn: 'rosa@example.com', pending: '', links: false },
  ])('signed in as $signedIn, link for $pending', async ({ signedIn, pending, links }) => {
    const connect = vi.fn(async () => {});
    const said = await finishPendingLink(link(pending), signedIn, connect);
    expect(connect).toHaveBeenCalledTimes(links ? 1 : 0);
    expect(said).toBe(
      links ? null : `You are signed in, but this is not the account the Google sign-in was for (${pending}), so nothing was connected.`,
    );
  });

  it('a refused link says why', async () => {
    const connect = async () => {
      throw Object.assign(new Error('x'), { code: 'auth/credential-already-in-use' });
    };
    await expect(finishPendingLink(link('rosa@example.com'), 'rosa@example.com', connect)).resolves.toBe(
      'You are signed in. That Google account is already connected to a different Quaybright account, so it was not connected to this one.',
    );
  });
});

describe('offering a pending link', () => {
  const exists = { code: 'auth/account-exists-with-different-credential', customData: { email: 'From.Error@Example.com' } };

  it('takes the address from the ID token, else from the error', () => {
    const idToken = fakeIdToken({ email: 'Rosa@Example.com' });
    expect(pendingLinkFromError(exists, 'Apple', { credential: 'c', idToken })).toEqual({ credential: 'c', provider: 'Apple', email: 'rosa@example.com' });
    expect(pendingLinkFromError(exists, 'Apple', { credential: 'c', idToken: null })?.email).toBe('from.error@example.com');
  });

  it('only for an account that exists another way, and only with a credential', () => {
    expect(pendingLinkFromError({ ...exists, code: 'auth/email-already-in-use' }, 'Google', { credential: 'c' })).not.toBeNull();
    expect(pendingLinkFromError({ code: 'auth/network-request-failed' }, 'Google', { credential: 'c' })).toBeNull();
    expect(pendingLinkFromError(exists, 'Google', null)).toBeNull();
  });
});
