// Sign in with Apple: the switches and texts the screens share, the private-relay check,
// and the desktop flow. On the desktop Apple posts its answer to the cloud's callback
// (`form_post`), which sends the browser on to the loopback port named in the state; the
// page checks the state before it believes the answer.

import { getMobileShell, isDesktopShell } from '../../shell/index';
import { resolveWorkerBase } from '../cloud/cloudClient';
import { webCryptoBytes, type ByteSource } from '../base/secureRandom';
import {
  hex,
  redirectParams,
  releasePort,
  sameText,
  sha256Hex,
  waitForFirstRedirect,
  type OAuthBridge,
} from './oauthLoopback';
import { LOOPBACK_PORT, readSignInSettings, type SignInSettings } from './signinSettings';
import type { Result } from '../base/result';

export const APPLE_SIGN_IN_ENABLED = true;
export const APPLE_DESKTOP_SIGN_IN_ENABLED = true;
export const APPLE_PRIVATE_RELAY_DOMAIN: string = readSignInSettings().appleRelayDomain;
export const APPLE_RELAY_INVITE_WARNING =
  'You signed in with a hidden email address, so invitations sent to your real one won\'t reach this account. Two things work: open the link in the invitation email, or add an address friends can find you by in Account details.';

/**
 * Inside the desktop shell and on the iOS, Android and web platforms of the mobile shell; a
 * page without the mobile shell's runtime is a plain browser, the web platform.
 */
export function appleSignInSupported(): boolean {
  if (isDesktopShell()) return true;
  const platform = getMobileShell()?.getPlatform() ?? 'web';
  return platform === 'ios' || platform === 'android' || platform === 'web';
}

export const showAppleSignIn = appleSignInSupported;

export function isApplePrivateRelayEmail(email: unknown, relayDomain: string = APPLE_PRIVATE_RELAY_DOMAIN): boolean {
  if (typeof email !== 'string') return false;
  return email.trim().toLowerCase().endsWith('@' + relayDomain);
}

export const APPLE_BROWSER_ANSWER = 'Signed in with Apple. You can close this tab and return to the app.';
export const APPLE_STATE_MISMATCH = 'This sign-in did not match the one that was started. Please try again.';
export const APPLE_CANCELLED = 'Apple sign-in was cancelled.';
export const APPLE_NO_TOKEN = 'Apple returned no identity token.';
export const APPLE_TIMED_OUT = 'Apple sign-in timed out. Please try again.';
export const APPLE_NO_ID_TOKEN = 'Failed to obtain an Apple ID token';

export function appleRefused(error: string): string {
  return `Apple refused the sign-in (${error}).`;
}

export function appleAuthorizeUrl(
  settings: SignInSettings,
  p: { state: string; hashedNonce: string; apiBase: string },
): string {
  const q = new URLSearchParams({
    client_id: settings.appleServicesId,
    redirect_uri: `${p.apiBase}/api/auth/apple/callback`,
    response_type: 'code id_token',
    response_mode: 'form_post',
    scope: 'name email',
    state: p.state,
    nonce: p.hashedNonce,
  });
  return `${settings.appleAuthorizeUrl}?${q.toString()}`;
}

/** The checks, in order, on the first address that came back: its ID token, or why there is none. */
export function readAppleRedirect(url: string, sentState: string): Result<string> {
  const { query } = redirectParams(url);
  if (!sameText(query.get('state') ?? '', sentState)) return { ok: false, error: APPLE_STATE_MISMATCH };
  const error = query.get('error');
  if (error === 'user_cancelled_authorize') return { ok: false, error: APPLE_CANCELLED };
  if (error) return { ok: false, error: appleRefused(error) };
  const idToken = query.get('id_token');
  if (!idToken) return { ok: false, error: APPLE_NO_TOKEN };
  return { ok: true, value: idToken };
}

export interface AppleDesktopOptions {
  settings?: SignInSettings;
  randomBytes?: ByteSource;
  /** The cloud API's base (default: the configured one). */
  apiBase?: string;
}

export interface AppleDesktopAnswer {
  idToken: string;
  rawNonce: string;
}

/** Answers {idToken, rawNonce} or fails with one sentence; the port is released either way. */
export async function appleDesktopSignIn(bridge: OAuthBridge, opts: AppleDesktopOptions = {}): Promise<AppleDesktopAnswer> {
  const settings = opts.settings ?? readSignInSettings();
  const random = opts.randomBytes ?? webCryptoBytes;
  const apiBase = resolveWorkerBase(opts.apiBase);

  await releasePort(bridge, LOOPBACK_PORT);
  const rawNonce = hex(random(32));
  const hashedNonce = await sha256Hex(rawNonce);
  const port = await bridge.start({ ports: [LOOPBACK_PORT], response: APPLE_BROWSER_ANSWER });
  try {
    const state = `${port}.${hex(random(16))}`;
    const answer = await waitForFirstRedirect(bridge, () =>
      bridge.openUrl(appleAuthorizeUrl(settings, { state, hashedNonce, apiBase })),
    );
    if (answer.kind === 'timeout') throw new Error(APPLE_TIMED_OUT);
    const read = readAppleRedirect(answer.url, state);
    if (!read.ok) throw new Error(read.error);
    return { idToken: read.value, rawNonce };
  } finally {
    await releasePort(bridge, port);
  }
}
