// Google sign-in in the desktop shell: the system browser goes to Google's authorisation
// page, and Google sends it back to the loopback catcher with an ID token in the fragment
// (the implicit flow of a desktop client).
//
// Besides the nonce, the request carries a random `state`, and the answer counts only when
// it carries that state back and its ID token's `nonce` claim is the nonce sent: anything
// else reaching port 14205 in the meantime (another program, a page in the browser) could
// otherwise hand the app a token of someone else's choosing.

import { webCryptoBytes, type ByteSource } from '../base/secureRandom';
import {
  hex,
  idTokenPayload,
  redirectParams,
  releasePort,
  sameText,
  waitForFirstRedirect,
  type OAuthBridge,
} from './oauthLoopback';
import { LOOPBACK_PORT, readSignInSettings, type SignInSettings } from './signinSettings';
import type { Result } from '../base/result';

export const GOOGLE_BROWSER_ANSWER = 'Authentication successful! You can close this tab and return to the app.';
export const SIGNIN_MISMATCH = 'This sign-in did not match the one that was started. Please try again.';
export const GOOGLE_TIMED_OUT = 'Google sign-in timed out. Please try again.';

export function googleReturnedError(error: string): string {
  return `Google returned an error: ${error}`;
}

export function googleTokenMissing(url: string): string {
  return `Failed to extract Google login token. URL was: ${url.slice(0, 50)}...`;
}

/** The authorisation address; `scope` goes in already encoded, as Google documents it. */
export function googleAuthorizeUrl(
  settings: SignInSettings,
  p: { port: number; nonce: string; state: string },
): string {
  const params = [
    `client_id=${encodeURIComponent(settings.googleDesktopClientId)}`,
    `redirect_uri=${encodeURIComponent(`http://127.0.0.1:${p.port}/`)}`,
    'response_type=id_token',
    'scope=email%20profile%20openid',
    `nonce=${p.nonce}`,
    `state=${p.state}`,
  ];
  return `${settings.googleAuthorizeUrl}?${params.join('&')}`;
}

/** What a redirect address means for the attempt with this state and nonce. */
export function readGoogleRedirect(
  url: string,
  sent: { state: string; nonce: string },
): Result<string> {
  const { query, fragment } = redirectParams(url);
  const state = fragment.get('state') ?? query.get('state') ?? '';
  if (!sameText(state, sent.state)) return { ok: false, error: SIGNIN_MISMATCH };
  const idToken = fragment.get('id_token');
  if (!idToken) {
    const error = fragment.get('error') ?? query.get('error');
    return { ok: false, error: error ? googleReturnedError(error) : googleTokenMissing(url) };
  }
  const nonce = idTokenPayload(idToken)?.nonce;
  if (typeof nonce !== 'string' || !sameText(nonce, sent.nonce)) return { ok: false, error: SIGNIN_MISMATCH };
  return { ok: true, value: idToken };
}

export interface GoogleDesktopOptions {
  settings?: SignInSettings;
  randomBytes?: ByteSource;
}

/** Answers Google's ID token, or fails with one sentence; the port is released either way. */
export async function googleDesktopSignIn(bridge: OAuthBridge, opts: GoogleDesktopOptions = {}): Promise<string> {
  const settings = opts.settings ?? readSignInSettings();
  const random = opts.randomBytes ?? webCryptoBytes;

  await releasePort(bridge, LOOPBACK_PORT);
  const port = await bridge.start({ ports: [LOOPBACK_PORT], response: GOOGLE_BROWSER_ANSWER });
  try {
    const nonce = hex(random(32));
    const state = hex(random(16));
    const answer = await waitForFirstRedirect(bridge, () =>
      bridge.openUrl(googleAuthorizeUrl(settings, { port, nonce, state })),
    );
    if (answer.kind === 'timeout') throw new Error(GOOGLE_TIMED_OUT);
    const read = readGoogleRedirect(answer.url, { state, nonce });
    if (!read.ok) throw new Error(read.error);
    return read.value;
  } finally {
    await releasePort(bridge, port);
  }
}
