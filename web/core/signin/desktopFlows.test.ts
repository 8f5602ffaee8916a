// Google and Apple on the desktop against the fake loopback plug-in and a scripted
// browser: the answer that counts, and every way an attempt can fail — each of which must
// leave port 14205 free and no listener behind.

import { afterEach, describe, expect, it, vi } from 'vitest';

import { shellWindow } from '../../shell/testing/fakeShellIpc';
import { appleDesktopSignIn } from './appleSignIn';
import { googleDesktopSignIn } from './googleDesktopSignIn';
import { shellOAuthBridge } from './oauthLoopback';
import { readSignInSettings } from './signinSettings';
import { fakeIdToken, FakeLoopback, type FakeBrowser } from './testing/fakeLoopback';

const settings = readSignInSettings({
  VITE_QB_GOOGLE_DESKTOP_CLIENT_ID: 'desktop-client.apps.example',
  VITE_QB_GOOGLE_AUTHORIZE_URL: 'http://127.0.0.1:9/google/auth',
  VITE_QB_APPLE_SERVICES_ID: 'com.example.web',
  VITE_QB_APPLE_AUTHORIZE_URL: 'http://127.0.0.1:9/apple/auth',
});
const API = 'http://127.0.0.1:9/cloud';

afterEach(() => {
  vi.unstubAllGlobals();
});

function install(browser: FakeBrowser): FakeLoopback {
  const loop = new FakeLoopback(browser);
  vi.stubGlobal('window', shellWindow(loop.ipc));
  return loop;
}

const bridge = (timeoutMs = 2000) => shellOAuthBridge(timeoutMs);

/** What Google's page does: back to the redirect address with the token in the fragment. */
function google(answer: (sent: URLSearchParams) => string): FakeBrowser {
  return (url) => {
    const sent = url.searchParams;
    return `${sent.get('redirect_uri')}#${answer(sent)}`;
  };
}

describe('Google on the desktop', () => {
  it('opens Google with the loopback redirect and answers the token that carries the state and nonce back', async () => {
    let token = '';
    const loop = install(
      google((sent) => {
        token = fakeIdToken({ nonce: sent.get('nonce'), email: 'rosa@example.com' });
        return `id_token=${token}&state=${sent.get('state')}&token_type=Bearer`;
      }),
    );
    const got = await googleDesktopSignIn(bridge(), { settings });
    expect(got).toBe(token);

    const opened = loop.opened[0];
    expect(`${opened.origin}${opened.pathname}`).toBe('http://127.0.0.1:9/google/auth');
    expect(opened.search).toContain('scope=email%20profile%20openid');
    expect(Object.fromEntries(opened.searchParams)).toMatchObject({
      client_id: 'desktop-client.apps.example',
      redirect_uri: 'http://127.0.0.1:14205/',
      response_type: 'id_token',
    });
    expect(opened.searchParams.get('nonce')).toMatch(/^[0-9a-f]{64}$/);
    expect(opened.searchParams.get('state')).toMatch(/^[0-9a-f]{32}$/);
    expect(loop.starts[0]).toEqual({
      ports: [14205],
      response: 'Authentication successful! You can close this tab and return to the app.',
    });
    // A listener left from an earlier attempt is cancelled before the start.
    const order = loop.ipc.calls.map((c) => c.cmd).filter((c) => c.startsWith('plugin:oauth'));
    expect(order).toEqual(['plugin:oauth|cancel', 'plugin:oauth|start', 'plugin:oauth|cancel']);
    expect(loop.released()).toBe(true);
  });

  const mismatch = 'This sign-in did not match the one that was started. Please try again.';
  it.each<{ name: string; answer: (sent: URLSearchParams) => string; error: string }>([
    {
      name: 'another state',
      answer: (s) => `id_token=${fakeIdToken({ nonce: s.get('nonce') })}&state=0000`,
      error: mismatch,
    },
    { name: 'no state at all', answer: (s) => `id_token=${fakeIdToken({ nonce: s.get('nonce') })}`, error: mismatch },
    {
      name: 'a token minted for another nonce',
      answer: (s) => `id_token=${fakeIdToken({ nonce: 'f'.repeat(64) })}&state=${s.get('state')}`,
      error: mismatch,
    },
    { name: 'a token without a nonce', answer: (s) => `id_token=${fakeIdToken({})}&state=${s.get('state')}`, error: mismatch },
    {
      name: 'an error from Google',
      answer: (s) => `error=access_denied&state=${s.get('state')}`,
      error: 'Google returned an error: access_denied',
    },
    {
      name: 'no token and no error',
      answer: (s) => `state=${s.get('state')}`,
      error: 'Failed to extract Google login token. URL was: http://127.0.0.1:14205/#state=',
    },
  ])('$name fails with its sentence and releases the port', async ({ answer, error }) => {
    const loop = install(google(answer));
    const failure = await googleDesktopSignIn(bridge(), { settings }).catch((e: Error) => e.message);
    expect(String(failure).startsWith(error)).toBe(true);
    expect(loop.released()).toBe(true);
  });

  it('an error in the query (no fragment) is read too', async () => {
    const loop = install((url) => `http://127.0.0.1:14205/?error=server_error&state=${url.searchParams.get('state')}`);
    await expect(googleDesktopSignIn(bridge(), { settings })).rejects.toThrow('Google returned an error: server_error');
    expect(loop.released()).toBe(true);
  });

  it('a browser that never comes back times out and releases the port', async () => {
    const loop = install(() => null);
    await expect(googleDesktopSignIn(bridge(30), { settings })).rejects.toThrow('Google sign-in timed out. Please try again.');
    expect(loop.released()).toBe(true);
  });

  it('a port held by another program fails with the plug-in’s sentence', async () => {
    const loop = install(() => null);
    loop.ipc.handle('plugin:oauth|start', () => {
      throw 'Port 14205 on this computer is already in use, so the sign-in cannot receive its answer. Close the program that uses it and try again.';
    });
    await expect(googleDesktopSignIn(bridge(), { settings })).rejects.toBe(
      'Port 14205 on this computer is already in use, so the sign-in cannot receive its answer. Close the program that uses it and try again.',
    );
    expect(loop.opened).toEqual([]);
  });
});

describe('Apple on the desktop', () => {
  /** The cloud callback's hand-off: the browser comes back with query parameters. */
  function apple(answer: (sent: URLSearchParams) => Record<string, string>): FakeBrowser {
    return (url) => `http://127.0.0.1:14205/?${new URLSearchParams(answer(url.searchParams)).toString()}`;
  }

  it('sends the hashed nonce and a port-prefixed state, and answers the token with the raw nonce', async () => {
    const loop = install(apple((s) => ({ id_token: 'apple.id.token', state: s.get('state') ?? '' })));
    const answer = await appleDesktopSignIn(bridge(), { settings, apiBase: API });

    const sent = loop.opened[0].searchParams;
    expect(Object.fromEntries(sent)).toMatchObject({
      client_id: 'com.example.web',
      redirect_uri: 'http://127.0.0.1:9/cloud/api/auth/apple/callback',
      response_type: 'code id_token',
      response_mode: 'form_post',
      scope: 'name email',
    });
    expect(sent.get('state')).toMatch(/^14205\.[0-9a-f]{32}$/);
    expect(answer.idToken).toBe('apple.id.token');
    expect(answer.rawNonce).toMatch(/^[0-9a-f]{64}$/);
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(answer.rawNonce));
    expect(sent.get('nonce')).toBe(Buffer.from(digest).toString('hex'));
    expect(loop.starts[0]).toEqual({
      ports: [14205],
      response: 'Signed in with Apple. You can close this tab and return to the app.',
    });
    expect(loop.released()).toBe(true);
  });

  it.each<{ name: string; answer: (s: URLSearchParams) => Record<string, string>; error: string }>([
    {
      name: 'a state that differs',
      answer: () => ({ id_token: 't', state: '14205.00' }),
      error: 'This sign-in did not match the one that was started. Please try again.',
    },
    {
      name: 'the state check comes before the error',
      answer: () => ({ error: 'user_cancelled_authorize', state: 'other' }),
      error: 'This sign-in did not match the one that was started. Please try again.',
    },
    {
      name: 'the user cancelling',
      answer: (s) => ({ error: 'user_cancelled_authorize', state: s.get('state') ?? '' }),
      error: 'Apple sign-in was cancelled.',
    },
    {
      name: 'another error',
      answer: (s) => ({ error: 'invalid_client', state: s.get('state') ?? '' }),
      error: 'Apple refused the sign-in (invalid_client).',
    },
    { name: 'no token', answer: (s) => ({ state: s.get('state') ?? '' }), error: 'Apple returned no identity token.' },
  ])('$name: "$error", port released', async ({ answer, error }) => {
    const loop = install(apple(answer));
    await expect(appleDesktopSignIn(bridge(), { settings, apiBase: API })).rejects.toThrow(error);
    expect(loop.released()).toBe(true);
  });

  it('no answer within the time limit', async () => {
    const loop = install(() => null);
    await expect(appleDesktopSignIn(bridge(30), { settings, apiBase: API })).rejects.toThrow(
      'Apple sign-in timed out. Please try again.',
    );
    expect(loop.released()).toBe(true);
  });

  it('only the first address counts', async () => {
    const loop = install(apple((s) => ({ id_token: 'first', state: s.get('state') ?? '' })));
    loop.ipc.handle('plugin:shell|open', (args) => {
      const state = new URL(String(args.url)).searchParams.get('state') ?? '';
      queueMicrotask(() => {
        loop.ipc.emit('oauth://url', `http://127.0.0.1:14205/?id_token=first&state=${state}`);
        loop.ipc.emit('oauth://url', `http://127.0.0.1:14205/?id_token=second&state=${state}`);
      });
      return null;
    });
    await expect(appleDesktopSignIn(bridge(), { settings, apiBase: API })).resolves.toMatchObject({ idToken: 'first' });
    expect(loop.released()).toBe(true);
  });
});
