// @vitest-environment jsdom
// The sign-in screens rendered with fake services: what the user sees and can press at
// each step. The rules behind them are tested on their own (signInFlow, emailActionLink).

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryStorage } from '../base/webStorage';
import { EmailActionScreen } from './EmailActionScreen';
import { LOGIN_ERROR_KEY } from './federatedState';
import { signInNeeds } from './needs';
import LoginScreen from './LoginScreen';
import { SignInScreen } from './SignInScreen';
import { SIGNUP_CODE_KEY } from './signupCode';
import type { FlowDeps, IdentityOps } from './signInFlow';
import { fakeOps } from './testing/fakeIdentityOps';
import { button, cleanup, mountRoot, press as click, render, type } from '../base/testing/dom';
import { resetSignInNeeds } from './testing/neutralNeeds';

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  resetSignInNeeds();
  delete window.__QB_HUB_SERVED__;
});

async function check(index = 0) {
  const box = host.querySelectorAll('input[type=checkbox]')[index] as HTMLInputElement;
  await act(async () => box.click());
}

const newUser = { uid: 'uid-n', email: 'new@example.com', providerData: [{ providerId: 'google.com' }] };

function fakeDeps(over: Partial<IdentityOps> = {}): FlowDeps & { session: MemoryStorage; web: MemoryStorage } {
  const ops: IdentityOps = fakeOps({
    signInWithEmail: vi.fn(async () => ({ uid: 'u', email: 'a@example.com', providerData: [{ providerId: 'password' }] })),
    createAccountWithEmail: vi.fn(async () => ({ uid: 'u', email: 'a@example.com', providerData: [{ providerId: 'password' }] })),
    googleCredential: () => ({}),
    appleCredential: () => ({}),
    signInWithCredential: vi.fn(),
    signInWithPopup: vi.fn(async () => ({ user: newUser, isNewUser: true })),
    ...over,
  });
  return {
    ops,
    session: new MemoryStorage(),
    web: new MemoryStorage(),
    now: () => 1_767_225_600_000,
    platform: { kind: 'browser' },
    sendSignupCode: vi.fn(async () => ({ ok: true })),
    isTestDomain: () => false,
  };
}

describe('SignInScreen', () => {
  it('Sign Up needs the agreement before it can be pressed', async () => {
    const deps = fakeDeps();
    await render(<SignInScreen deps={deps} />);
    expect(host.querySelector('h2')?.textContent).toBe('Quaybright Login');
    await click('Need an account? Sign Up');
    expect(host.querySelector('h2')?.textContent).toBe('Create Account');
    expect(button('Sign Up')?.disabled).toBe(true);
    expect(button('Continue with Google')?.disabled).toBe(true);
    expect(host.textContent).toContain('I agree to the Terms of Service and Privacy Policy');
    const terms = [...host.querySelectorAll('a')].find((a) => a.textContent === 'Terms of Service');
    expect(terms?.getAttribute('href')).toBe('https://quorbit.com/terms/?from=app');
    await check();
    expect(button('Sign Up')?.disabled).toBe(false);
  });

  it.each([
    { platform: 'desktop' as const, localIdentity: true, google: false },
    { platform: 'desktop' as const, localIdentity: false, google: true },
    // A browser reaches the stand-in's own provider page, so Google stays.
    { platform: 'browser' as const, localIdentity: true, google: true },
  ])('Google on $platform with a local identity service: $localIdentity → offered: $google', async ({ platform, localIdentity, google }) => {
    const deps = { ...fakeDeps(), platform: { kind: platform }, localIdentity } as FlowDeps;
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{"ok":true}', { status: 200 })));
    await render(<SignInScreen deps={deps} />);
    expect(button('Continue with Google') !== undefined).toBe(google);
    expect(button('Sign In')).toBeDefined();
    // The reset message speaks of Google only where the screen offers it.
    await type('input[name=email]', 'rosa@example.com');
    await click('Forgot your password?');
    await click('Send reset link');
    await vi.waitFor(() => expect(host.querySelector('[role=status]')?.textContent).toMatch(/^If that address has a Quaybright account/));
    expect(host.querySelector('[role=status]')?.textContent?.includes('Continue with Google')).toBe(google);
    vi.unstubAllGlobals();
  });

  it('shows a sentence left for it once, and removes it', async () => {
    const deps = fakeDeps();
    deps.session.setItem(LOGIN_ERROR_KEY, 'No account was created. Check which Google account you are signed into and try again.');
    await render(<SignInScreen deps={deps} />);
    expect(host.querySelector('[role=alert]')?.textContent).toBe(
      'No account was created. Check which Google account you are signed into and try again.',
    );
    expect(deps.session.getItem(LOGIN_ERROR_KEY)).toBeNull();
  });

  it('a Google sign-in that made a new account asks first, and Cancel discards it', async () => {
    const deps = fakeDeps();
    await render(<SignInScreen deps={deps} />);
    await click('Continue with Google');
    expect(host.textContent).toContain('Create a new account?');
    expect(host.textContent).toContain('No Quaybright account exists for new@example.com. Create one?');
    expect(button('Create account')?.disabled).toBe(true);
    await click('Cancel');
    expect(deps.ops.deleteUser).toHaveBeenCalledWith(newUser);
    expect(host.textContent).not.toContain('Create a new account?');
    expect(host.querySelector('[role=alert]')?.textContent).toBe(
      'No account was created. Check which Google account you are signed into and try again.',
    );
  });

  it('the reset panel shows the sent message for any address', async () => {
    const deps = fakeDeps();
    const fetch = vi.fn(async () => new Response('{"ok":true}', { status: 200 }));
    vi.stubGlobal('fetch', fetch);
    await render(<SignInScreen deps={deps} />);
    await type('input[name=email]', 'nobody@example.com');
    await click('Forgot your password?');
    expect(host.textContent).toContain("We'll email a link to the address you sign in with.");
    await click('Send reset link');
    await vi.waitFor(() => expect(host.querySelector('[role=status]')?.textContent).toMatch(/^If that address has a Quaybright account/));
    vi.unstubAllGlobals();
  });
});

describe('LoginScreen in a hub-served copy', () => {
  it('never shows the ordinary sign-in form; the hub’s page once it is provided', async () => {
    window.__QB_HUB_SERVED__ = true;
    await render(<LoginScreen />);
    expect(host.textContent).toBe('');
    expect(host.querySelector('form')).toBeNull();
    signInNeeds.providePart({ hubSignInPage: () => <p>Hub sign-in</p> });
    await render(<LoginScreen key="again" />);
    expect(host.textContent).toBe('Hub sign-in');
  });
});

describe('EmailActionScreen', () => {
  it('walks a reset link from checking to done', async () => {
    const ops = {
      verifyPasswordResetCode: vi.fn(async () => 'rosa@example.com'),
      confirmPasswordReset: vi.fn(async () => {}),
      applyActionCode: vi.fn(async () => {}),
      checkActionCode: vi.fn(async () => ({ email: null })),
    };
    await render(<EmailActionScreen request={{ mode: 'resetPassword', oobCode: 'c0de' }} ops={ops} />);
    expect(host.textContent).toContain('Choose a new password');
    expect(host.textContent).toContain('For rosa@example.com');
    await type('input[name=new-password]', 'tide-9876');
    await type('input[name=confirm-password]', 'tide-9875');
    await click('Set password');
    expect(host.querySelector('[role=alert]')?.textContent).toBe('Passwords do not match.');
    expect(ops.confirmPasswordReset).not.toHaveBeenCalled();
    await type('input[name=confirm-password]', 'tide-9876');
    await click('Set password');
    expect(ops.confirmPasswordReset).toHaveBeenCalledWith('c0de', 'tide-9876');
    expect(host.textContent).toContain('Password updated. You can sign in with it now.');
    expect(host.querySelector('a')?.textContent).toBe('Go to the app');
  });
});
