// The sign-in screen's steps against a fake identity client: which marks each step leaves
// in storage, what the user is shown, and that every end of a federated sign-in settles it.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryStorage } from '../base/webStorage';
import { onWindowEvent, WINDOW_EVENTS } from '../base/windowEvents';
import { FEDERATED_PENDING_KEY, LOGIN_ERROR_KEY, UNCONFIRMED_SIGNUP_KEY } from './federatedState';
import { SIGNUP_CODE_KEY } from './signupCode';
import {
  confirmNewAccount,
  discardNewAccount,
  readRedirectResult,
  runFederatedSignIn,
  submitEmailForm,
  type FlowDeps,
  type IdentityOps,
} from './signInFlow';
import { fakeIdToken } from './testing/fakeLoopback';
import { fakeOps, user } from './testing/fakeIdentityOps';

const NOW = 1_767_225_600_000;

const authError = (code: string, extra: Record<string, unknown> = {}) => Object.assign(new Error(`Firebase: Error (${code}).`), { code, ...extra });


let session: MemoryStorage;
let web: MemoryStorage;
let resolved: number;
let stop: () => void;

beforeEach(() => {
  session = new MemoryStorage();
  web = new MemoryStorage();
  resolved = 0;
  stop = onWindowEvent(WINDOW_EVENTS.federatedSigninResolved, () => resolved++);
});
afterEach(() => stop());

function deps(ops: IdentityOps, over: Partial<FlowDeps> = {}): FlowDeps {
  return {
    ops,
    session,
    web,
    now: () => NOW,
    platform: { kind: 'browser' },
    sendSignupCode: vi.fn(async () => ({ ok: true })),
    isTestDomain: (e) => e.endsWith('@test.example'),
    ...over,
  };
}

describe('the e-mail form', () => {
  it('Sign Up without the agreement sends nothing', async () => {
    const ops = fakeOps();
    const r = await submitEmailForm({ mode: 'signup', email: 'a@example.com', password: 'pw1234', agreed: false }, null, deps(ops));
    expect(r.line).toBe('Please accept the Terms and Privacy Policy to create an account.');
    expect(ops.createAccountWithEmail).not.toHaveBeenCalled();
  });

  it.each([
    { name: 'a sent code clears the mark', send: async () => ({ ok: true }), mark: null },
    { name: 'a refusal keeps its reason', send: async () => ({ ok: false, error: 'Mail is down.' }), mark: 'failed:Mail is down.' },
    { name: 'a refusal without reason', send: async () => ({ ok: false }), mark: 'failed:We could not send your code automatically.' },
    { name: 'a long reason is cut to 200', send: async () => ({ ok: false, error: 'x'.repeat(300) }), mark: `failed:${'x'.repeat(200)}` },
    {
      name: 'a failing call',
      send: async () => {
        throw new Error('offline');
      },
      mark: 'failed:offline',
    },
  ])('Sign Up sends the first code: $name', async ({ send, mark }) => {
    const d = deps(fakeOps(), { sendSignupCode: vi.fn(send) });
    const r = await submitEmailForm({ mode: 'signup', email: 'a@example.com', password: 'pw1234', agreed: true }, null, d);
    expect(r.line).toBeNull();
    expect(d.sendSignupCode).toHaveBeenCalledTimes(1);
    expect(session.getItem(SIGNUP_CODE_KEY)).toBe(mark);
  });

  it('a test-domain sign-up gets no code', async () => {
    const d = deps(fakeOps());
    await submitEmailForm({ mode: 'signup', email: 'a@test.example', password: 'pw1234', agreed: true }, null, d);
    expect(d.sendSignupCode).not.toHaveBeenCalled();
    expect(session.getItem(SIGNUP_CODE_KEY)).toBeNull();
  });

  it('a sign-in finishes the pending link', async () => {
    const ops = fakeOps();
    const link = { credential: 'g', provider: 'Google' as const, email: 'rosa@example.com' };
    const r = await submitEmailForm({ mode: 'signin', email: 'ROSA@example.com', password: 'pw', agreed: false }, link, deps(ops));
    expect(ops.linkCredential).toHaveBeenCalledWith(expect.objectContaining({ uid: 'uid-pw' }), 'g');
    expect(r).toEqual({ line: null, pendingLink: null });
  });

  it('a failed sign-in shows its mode’s sentence', async () => {
    const ops = fakeOps({ signInWithEmail: async () => Promise.reject(authError('auth/user-not-found')) });
    const r = await submitEmailForm({ mode: 'signin', email: 'a@example.com', password: 'pw', agreed: false }, null, deps(ops));
    expect(r.line).toBe('No account found for that email. Choose "Need an account? Sign Up" to create one.');
  });
});

describe('a federated sign-in', () => {
  it('of an existing account settles at once', async () => {
    const r = await runFederatedSignIn('Google', null, deps(fakeOps()));
    expect(r).toEqual({ line: null, pendingLink: undefined });
    expect(session.getItem(FEDERATED_PENDING_KEY)).toBeNull();
    expect(resolved).toBe(1);
  });

  it('that created an account holds it for confirmation, still pending', async () => {
    const ops = fakeOps({ signInWithPopup: async () => ({ user: user('uid-n', 'new@example.com'), isNewUser: true }) });
    const r = await runFederatedSignIn('Google', null, deps(ops));
    expect(r.confirm?.user.uid).toBe('uid-n');
    expect(web.getItem(UNCONFIRMED_SIGNUP_KEY)).toBe('uid-n');
    expect(session.getItem(FEDERATED_PENDING_KEY)).toBe(String(NOW));
    expect(resolved).toBe(0);
  });

  it('"Create account" accepts it', () => {
    web.setItem(UNCONFIRMED_SIGNUP_KEY, 'uid-n');
    session.setItem(FEDERATED_PENDING_KEY, String(NOW));
    confirmNewAccount(deps(fakeOps()));
    expect(web.getItem(UNCONFIRMED_SIGNUP_KEY)).toBeNull();
    expect(session.getItem(FEDERATED_PENDING_KEY)).toBeNull();
    expect(resolved).toBe(1);
  });

  it.each([
    { name: 'deleted', deleteFails: false, signsOut: false },
    { name: 'signed out when it cannot be deleted', deleteFails: true, signsOut: true },
  ])('"Cancel" discards it: $name', async ({ deleteFails, signsOut }) => {
    web.setItem(UNCONFIRMED_SIGNUP_KEY, 'uid-n');
    session.setItem(FEDERATED_PENDING_KEY, String(NOW));
    const ops = fakeOps({
      deleteUser: vi.fn(async () => {
        if (deleteFails) throw authError('auth/requires-recent-login');
      }),
    });
    const r = await discardNewAccount(user('uid-n', 'new@example.com', 'apple.com'), deps(ops));
    const message = 'No account was created. Check which Apple Account you are signed into and try again.';
    expect(r.line).toBe(message);
    expect(session.getItem(LOGIN_ERROR_KEY)).toBe(message);
    expect(web.getItem(UNCONFIRMED_SIGNUP_KEY)).toBeNull();
    expect(ops.deleteUser).toHaveBeenCalledTimes(1);
    expect(ops.signOut).toHaveBeenCalledTimes(signsOut ? 1 : 0);
    expect(resolved).toBe(1);
  });

  it('that met an account made another way offers the pending link, and settles', async () => {
    const idToken = fakeIdToken({ email: 'Rosa@Example.com' });
    const ops = fakeOps({
      signInWithPopup: async () => Promise.reject(authError('auth/account-exists-with-different-credential')),
      credentialFromError: () => ({ credential: 'apple-cred', idToken }),
    });
    const r = await runFederatedSignIn('Apple', null, deps(ops));
    expect(r).toEqual({ line: null, pendingLink: { credential: 'apple-cred', provider: 'Apple', email: 'rosa@example.com' } });
    expect(session.getItem(FEDERATED_PENDING_KEY)).toBeNull();
    expect(resolved).toBe(1);
  });

  it.each([
    { code: 'auth/popup-closed-by-user', redirects: false, line: null },
    { code: 'auth/popup-blocked', redirects: true, line: null },
    { code: 'auth/cancelled-popup-request', redirects: true, line: null },
    { code: 'auth/operation-not-supported-in-this-environment', redirects: true, line: null },
    { code: 'auth/network-request-failed', redirects: false, line: 'Could not reach Google — check your connection and try again.' },
  ])('a pop-up failing with $code', async ({ code, redirects, line }) => {
    const ops = fakeOps({ signInWithPopup: async () => Promise.reject(authError(code)) });
    const r = await runFederatedSignIn('Google', null, deps(ops));
    expect(r.line).toBe(line);
    expect(ops.signInWithRedirect).toHaveBeenCalledTimes(redirects ? 1 : 0);
    // A redirect leaves the page with the sign-in still pending; every other end settles it.
    expect(session.getItem(FEDERATED_PENDING_KEY)).toBe(redirects ? String(NOW) : null);
    expect(r.leftPage === true).toBe(redirects);
  });

  it('a redirect that came back is handled like a pop-up', async () => {
    session.setItem(FEDERATED_PENDING_KEY, String(NOW));
    const ops = fakeOps({
      redirectResult: async () => ({ kind: 'signed-in', provider: 'Google', result: { user: user('uid-n', 'n@example.com'), isNewUser: true } }),
    });
    const r = await readRedirectResult(null, deps(ops));
    expect(r?.confirm?.user.uid).toBe('uid-n');
    expect(web.getItem(UNCONFIRMED_SIGNUP_KEY)).toBe('uid-n');
  });

  it('on the desktop, the loopback answer becomes a Google credential', async () => {
    const ops = fakeOps();
    const d = deps(ops, {
      platform: { kind: 'desktop', bridge: () => ({}) as never },
      desktopGoogle: async () => 'google.id.token',
    });
    await runFederatedSignIn('Google', null, d);
    expect(ops.signInWithCredential).toHaveBeenCalledWith({ provider: 'google.com', idToken: 'google.id.token' });
  });

  it('on the desktop, a failed loopback attempt shows its sentence and settles', async () => {
    const d = deps(fakeOps(), {
      platform: { kind: 'desktop', bridge: () => ({}) as never },
      desktopApple: async () => {
        throw new Error('This sign-in did not match the one that was started. Please try again.');
      },
    });
    const r = await runFederatedSignIn('Apple', null, d);
    expect(r.line).toBe('This sign-in did not match the one that was started. Please try again.');
    expect(resolved).toBe(1);
  });

  it('an Apple relay address gets the invitation warning', async () => {
    const ops = fakeOps({
      signInWithCredential: async () => ({ user: user('uid-a', 'x1y2@privaterelay.appleid.com', 'apple.com'), isNewUser: false }),
    });
    const d = deps(ops, { platform: { kind: 'desktop', bridge: () => ({}) as never }, desktopApple: async () => ({ idToken: 't', rawNonce: 'n' }) });
    const r = await runFederatedSignIn('Apple', null, d);
    expect(r.line).toMatch(/^You signed in with a hidden email address/);
  });

  it.each([
    { provider: 'Google', answer: {}, line: 'Failed to obtain Google ID Token from Native Auth' },
    { provider: 'Apple', answer: { idToken: '' }, line: 'Failed to obtain an Apple ID token' },
  ] as const)('in the mobile builds, $provider without a token', async ({ provider, answer, line }) => {
    const plugin = { signInWithGoogle: vi.fn(async () => answer), signInWithApple: vi.fn(async () => answer), signOut: vi.fn(async () => {}) };
    const r = await runFederatedSignIn(provider, null, deps(fakeOps(), { platform: { kind: 'mobile', plugin, android: true } }));
    expect(r.line).toBe(line);
    if (provider === 'Google') expect(plugin.signInWithGoogle).toHaveBeenCalledWith({ useCredentialManager: false });
  });

  it('in the mobile builds the plug-in’s isNewUser decides', async () => {
    const plugin = { signInWithGoogle: async () => ({ idToken: 't', isNewUser: true }), signInWithApple: vi.fn(), signOut: vi.fn(async () => {}) };
    const r = await runFederatedSignIn('Google', null, deps(fakeOps(), { platform: { kind: 'mobile', plugin, android: false } }));
    expect(r.confirm).toBeDefined();
  });
});
