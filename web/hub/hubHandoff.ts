// The hub sign-in hand-off's own vocabulary: the random state a hub's copy of the page
// starts with, the confirm code both screens show, the addresses that carry the request to
// the online app and the one-time code back, the two session-storage entries, and the
// error sentences of the three cloud calls. Pure apart from the storage and address
// helpers, which take their storage and address as parameters.

import { sha256 } from '@noble/hashes/sha2';

import type { StorageLike } from '../core/base/webStorage';
import { randomBytes as secureRandomBytes } from '../core/base/secureRandom';
import { isPlainObject } from '../core/base/guards';
import { pageSessionStorage } from '../core/signin/federatedState';
import { CLOUD_UNREACHABLE_TEXTS } from '../core/cloud/unreachable';

/** On the hub's copy: the state of the hand-off this tab started. */
export const HANDOFF_STATE_KEY = 'qb_hub_handoff_state';
/** On the online app: JSON {state, returnUrl} of the request being approved. */
export const HANDOFF_REQUEST_KEY = 'qb_hub_handoff_request';
/** The fragment parameter that carries the one-time code back to the hub's copy. */
export const HANDOFF_RETURN_PARAM = 'qbhandoff';

const STATE_PATTERN = /^[A-Za-z0-9_-]{22,128}$/;
const HANDOFF_CODE_PATTERN = /^[A-Za-z0-9_-]{43}$/;
const MAX_RETURN_LENGTH = 200;

export const HANDOFF_TEXTS = Object.freeze({
  outdated: 'Sign-in from the hub needs a newer cloud version.',
  createFailed: 'Could not start signing in to your hub.',
  approveFailed: 'Could not approve the sign-in.',
  redeemFailed: 'Could not finish signing in.',
  unreachable: CLOUD_UNREACHABLE_TEXTS.service,
  redeemUnreachable: CLOUD_UNREACHABLE_TEXTS.serviceCheckInternet,
  invalidLink: 'This sign-in link is not valid.',
  notStartedHere: 'This sign-in was not started from this page. Try again.',
  otherAccount:
    'Another tab on this hub is signed in with a different account. Sign out there, or close that tab, then try again.',
  finishFailed: 'Could not finish signing in. Try again.',
  signInAgain: 'Please sign in again.',
  otherReturn: 'The cloud named a different hub address than the one that asked. Nothing was signed in — start again from the hub.',
});

export function isHandoffState(v: unknown): v is string {
  return typeof v === 'string' && STATE_PATTERN.test(v);
}

export function isHandoffCode(v: unknown): v is string {
  return typeof v === 'string' && HANDOFF_CODE_PATTERN.test(v);
}

function base64url(bytes: Uint8Array): string {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** 24 random bytes from the secure source, in base64url without padding (32 characters). */
export function newHandoffState(randomBytes: (n: number) => Uint8Array = secureRandomBytes): string {
  return base64url(randomBytes(24));
}

/**
 * The confirm code of a state: the first three bytes of its SHA-256 in upper-case hex,
 * "ABC-123". Hashed here rather than by Web Crypto, which a hub's plain-http copy lacks.
 */
export function handoffCheckCode(state: string): string {
  const digest = sha256(new TextEncoder().encode(state));
  const hex = [...digest.slice(0, 3)].map((b) => b.toString(16).padStart(2, '0')).join('').toUpperCase();
  return `${hex.slice(0, 3)}-${hex.slice(3)}`;
}

/** A typed confirm code in the written form ("ABC-123"), or null when it is not 6 hex digits. */
export function normaliseConfirmCode(typed: string): string | null {
  const bare = typed.toUpperCase().replace(/[\s-]/g, '');
  return /^[0-9A-F]{6}$/.test(bare) ? `${bare.slice(0, 3)}-${bare.slice(3)}` : null;
}

/** Where the hub's copy sends the member: the online app with the state and this origin. */
export function hubSigninUrl(state: string, origin: string, webAppUrl: string): string {
  return `${webAppUrl.replace(/\/+$/, '')}/?hubsignin=1&state=${encodeURIComponent(state)}&return=${encodeURIComponent(origin)}`;
}

/** Where the online app sends the member back: the hub's origin with the code in the fragment. */
export function handoffReturnAddress(returnOrigin: string, code: string, state: string): string {
  return `${returnOrigin}/#${HANDOFF_RETURN_PARAM}=${encodeURIComponent(code)}&state=${encodeURIComponent(state)}`;
}

/**
 * A bare http or https origin: the text equals its own URL's origin once one trailing "/"
 * is removed. Anything with a path, query or credentials is refused.
 */
export function bareOrigin(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  const trimmed = text.endsWith('/') ? text.slice(0, -1) : text;
  try {
    const url = new URL(trimmed);
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    return url.origin === trimmed ? url.origin : null;
  } catch {
    return null;
  }
}

function session(storage: StorageLike | null | undefined): StorageLike | null {
  return storage === undefined ? pageSessionStorage() : storage;
}

function tryRead(storage: StorageLike | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function tryWrite(storage: StorageLike | null, key: string, value: string | null): void {
  try {
    if (value === null) storage?.removeItem(key);
    else storage?.setItem(key, value);
  } catch {
    // A storage that refuses leaves nothing behind to clear.
  }
}

export function saveHandoffState(state: string, storage?: StorageLike | null): void {
  tryWrite(session(storage), HANDOFF_STATE_KEY, state);
}

export function readHandoffState(storage?: StorageLike | null): string | null {
  return tryRead(session(storage), HANDOFF_STATE_KEY);
}

export function clearHandoffState(storage?: StorageLike | null): void {
  tryWrite(session(storage), HANDOFF_STATE_KEY, null);
}

/** The page's address, and the replacement of it without a load (history replace). */
export interface AddressPort {
  href(): string;
  replace(url: string): void;
}

export function pageAddress(): AddressPort {
  return {
    href: () => globalThis.location?.href ?? '',
    replace: (url) => {
      try {
        globalThis.history?.replaceState(globalThis.history.state, '', url);
      } catch {
        // A sandboxed page may refuse; the parameter then stays in the address.
      }
    },
  };
}

export interface HandoffReturn {
  code: string;
  state: string;
}

/**
 * The code and state of a return to the hub's copy, read from the fragment once: the two
 * parameters leave the address (the rest of it stays), so a reload cannot redeem again.
 */
export function takeHandoffReturn(address: AddressPort = pageAddress()): HandoffReturn | null {
  let url: URL;
  try {
    url = new URL(address.href());
  } catch {
    return null;
  }
  const fragment = new URLSearchParams(url.hash.replace(/^#/, ''));
  if (!fragment.has(HANDOFF_RETURN_PARAM)) return null;
  const code = fragment.get(HANDOFF_RETURN_PARAM) ?? '';
  const state = fragment.get('state') ?? '';
  fragment.delete(HANDOFF_RETURN_PARAM);
  fragment.delete('state');
  const rest = fragment.toString();
  url.hash = rest === '' ? '' : `#${rest}`;
  address.replace(url.href.endsWith('#') ? url.href.slice(0, -1) : url.href);
  return { code, state };
}

export interface HubSigninRequest {
  state: string;
  returnUrl: string;
}

type RequestListener = (request: HubSigninRequest | null) => void;
const requestListeners = new Set<RequestListener>();

/** Tells the approval dialog when a request is taken or dropped. */
export function onHubSigninRequestChange(listener: RequestListener): () => void {
  requestListeners.add(listener);
  return () => requestListeners.delete(listener);
}

function announce(request: HubSigninRequest | null): void {
  for (const l of [...requestListeners]) {
    try {
      l(request);
    } catch {
      // A listener's failure must not stop the others.
    }
  }
}

/** The held request, when it is still well formed. */
export function readHubSigninRequest(storage?: StorageLike | null): HubSigninRequest | null {
  const raw = tryRead(session(storage), HANDOFF_REQUEST_KEY);
  if (raw === null) return null;
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!isPlainObject(parsed) || !isHandoffState(parsed.state) || !acceptableReturn(parsed.returnUrl)) return null;
    return { state: parsed.state, returnUrl: parsed.returnUrl };
  } catch {
    return null;
  }
}

export function clearHubSigninRequest(storage?: StorageLike | null): void {
  tryWrite(session(storage), HANDOFF_REQUEST_KEY, null);
  announce(null);
}

function acceptableReturn(v: unknown): v is string {
  return typeof v === 'string' && v.length <= MAX_RETURN_LENGTH && (v.startsWith('http://') || v.startsWith('https://'));
}

/**
 * At start-up of the online app: a query with `hubsignin` is a hub's request. Its three
 * parameters always leave the address; the request is kept in session storage only when
 * `hubsignin` is "1", the state is well formed and the return address is an http(s) one of
 * at most 200 characters.
 */
export function takeHubSigninRequest(
  address: AddressPort = pageAddress(),
  storage?: StorageLike | null,
): HubSigninRequest | null {
  let url: URL;
  try {
    url = new URL(address.href());
  } catch {
    return null;
  }
  const q = url.searchParams;
  if (!q.has('hubsignin')) return null;
  const flag = q.get('hubsignin');
  const state = q.get('state');
  const returnUrl = q.get('return');
  q.delete('hubsignin');
  q.delete('state');
  q.delete('return');
  address.replace(url.href);
  if (flag !== '1' || !isHandoffState(state) || !acceptableReturn(returnUrl)) return null;
  const request: HubSigninRequest = { state, returnUrl };
  tryWrite(session(storage), HANDOFF_REQUEST_KEY, JSON.stringify(request));
  announce(request);
  return request;
}

/** The `uid` claim of a token's base64url JSON payload, else null. */
export function uidFromIdToken(token: string): string | null {
  const payload = token.split('.')[1];
  if (!payload) return null;
  try {
    const b64 = payload.replace(/-/g, '+').replace(/_/g, '/');
    const binary = atob(b64 + '='.repeat((4 - (b64.length % 4)) % 4));
    const text = new TextDecoder().decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
    const claims: unknown = JSON.parse(text);
    if (!isPlainObject(claims)) return null;
    return typeof claims.uid === 'string' && claims.uid !== '' ? claims.uid : null;
  } catch {
    return null;
  }
}

export type HandoffCall = 'create' | 'approve' | 'redeem';

/** A failed hand-off call: the sentence to show, the server's reason, and whether the cloud is too old. */
export class HandoffError extends Error {
  override readonly name = 'HandoffError';
  constructor(
    message: string,
    readonly reason: string | null = null,
    readonly outdated = false,
  ) {
    super(message);
  }
}

const CALL_DEFAULTS: Record<HandoffCall, string> = {
  create: HANDOFF_TEXTS.createFailed,
  approve: HANDOFF_TEXTS.approveFailed,
  redeem: HANDOFF_TEXTS.redeemFailed,
};

/** The error of an answer outside 2xx: a cloud without these calls reads as outdated. */
export function handoffAnswerError(call: HandoffCall, status: number, answer: unknown): HandoffError {
  const body = isPlainObject(answer) ? answer : {};
  const reason = typeof body.reason === 'string' && body.reason !== '' ? body.reason : null;
  if ((status === 404 || status === 405) && reason === null) return new HandoffError(HANDOFF_TEXTS.outdated, null, true);
  const sentence = typeof body.error === 'string' && body.error.trim() !== '' ? body.error : CALL_DEFAULTS[call];
  return new HandoffError(sentence, reason);
}

/** The error of a call that found no answer. */
export function handoffTransportError(call: HandoffCall): HandoffError {
  return new HandoffError(call === 'redeem' ? HANDOFF_TEXTS.redeemUnreachable : HANDOFF_TEXTS.unreachable);
}

export type SameNetwork = true | false | 'unknown';

export interface HandoffCreateAnswer {
  code: string;
  returnOrigin: string;
  host: string;
  vesselName: string | null;
  hubName: string | null;
  sameNetwork: SameNetwork;
  callerIsOwner: boolean;
  callerRole: string | null;
}

const textOrNull = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v : null);

/**
 * A 2xx create answer read into its fields; null when it lacks a valid code or origin. The
 * host shown is always the return origin's own.
 */
export function readCreateAnswer(answer: unknown): HandoffCreateAnswer | null {
  if (!isPlainObject(answer) || !isHandoffCode(answer.code)) return null;
  const origin = bareOrigin(answer.returnOrigin);
  if (origin === null) return null;
  return {
    code: answer.code,
    returnOrigin: origin,
    // The host shown is the one the code will be sent to, whatever else the answer says.
    host: new URL(origin).host,
    vesselName: textOrNull(answer.vesselName),
    hubName: textOrNull(answer.hubName),
    sameNetwork: answer.sameNetwork === true ? true : answer.sameNetwork === false ? false : 'unknown',
    callerIsOwner: answer.callerIsOwner === true,
    callerRole: textOrNull(answer.callerRole),
  };
}
