// The JSON-RPC call to a Shelly Gen2 device on the vessel network, with the device's digest
// authentication. A device with a password refuses the first call with a challenge (realm
// and nonce, in a 401's WWW-Authenticate header or in a JSON error whose message holds the
// challenge as JSON); the call is then made once more with an `auth` object whose response
// is SHA-256 over the password hash, the nonce and a fresh client nonce. Hashing goes
// through Web Crypto (the shell's page is a secure context), so the password never leaves
// this page and is never logged.

import { isNativeBuild, nativeFetch, BROWSER_LAN_UNAVAILABLE, type NativeFetchOptions } from '../../shell/index';
import { webCryptoBytes, type ByteSource } from '../../core/base/secureRandom';
import { isPlainObject as isRecord } from '../../core/base/guards';

export const SHELLY_TEXTS = Object.freeze({
  rpcError: 'Shelly RPC error',
  locked:
    'This device is locked with a password from an earlier setup. Enter the vessel’s device password (Settings → Vessels → Advanced), or factory-reset the device (hold its button ~10 s) and add it again.',
  challengeNotUnderstood: 'Shelly auth challenge not understood (no realm/nonce in body or WWW-Authenticate)',
  authFailed: 'Shelly auth failed (wrong device password?)',
  authError: 'Shelly RPC auth error',
  lanUnavailable: BROWSER_LAN_UNAVAILABLE,
});

/** The answer of one HTTP exchange, as much of it as the call needs. */
export interface RpcHttpAnswer {
  status?: number;
  text(): Promise<string>;
  getHeader?(name: string): string | null;
}

export type RpcFetch = (url: string, init: NativeFetchOptions) => Promise<RpcHttpAnswer>;

export interface ShellyRpcDeps {
  /** The transport (default `nativeFetch`, which sends plain HTTP through the native side). */
  fetch?: RpcFetch;
  /** Whether this build may dial the LAN (default: the native build). */
  canDialLan?: () => boolean;
  randomBytes?: ByteSource;
  timeoutMs?: number;
}

/** What a challenge names; the nonce stays a number when the device sent digits. */
export interface ShellyChallenge {
  realm: string;
  nonce: string | number;
}

export interface ShellyAuth {
  realm: string;
  username: 'admin';
  nonce: string | number;
  cnonce: number;
  response: string;
  algorithm: 'SHA-256';
}

/** A function that makes one call on a device: `shellyRpc` bound to a host and password. */
export type ShellyRpcFn = (method: string, params?: Record<string, unknown>) => Promise<unknown>;

/**
 * Runs a device call whose failure changes nothing for the caller (a reboot after a
 * setting, a best-effort read): its answer, or null when it failed.
 */
export async function quietly<T>(p: () => Promise<T>): Promise<T | null> {
  try {
    return await p();
  } catch {
    return null;
  }
}

/** Lower-case hex SHA-256 of the UTF-8 text, through Web Crypto. */
export async function sha256Hex(text: string): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

/** The ha1 a device stores: SHA-256 of "admin:" + realm + ":" + password. */
export function shellyHa1(realm: string, password: string): Promise<string> {
  return sha256Hex(`admin:${realm}:${password}`);
}

/** An unsigned 32-bit number from four random bytes, the first the most significant. */
export function cnonceFromBytes(bytes: Uint8Array): number {
  return ((bytes[0] << 24) >>> 0) + (bytes[1] << 16) + (bytes[2] << 8) + bytes[3];
}

function headerParam(header: string, name: string): string | null {
  // The name must start the header or follow a space or comma, so "realm" is not found
  // inside another parameter's name; its value runs to the next quote or comma.
  const m = new RegExp(`(?:^|[\\s,])${name}\\s*=\\s*"?([^",]*)`, 'i').exec(header);
  return m ? m[1].trim() : null;
}

/** Realm and nonce from the JSON error's message, else from the header; null when neither has both. */
export function parseShellyChallenge(json: unknown, header: string | null): ShellyChallenge | null {
  const error = isRecord(json) && isRecord(json.error) ? json.error : null;
  if (error && typeof error.message === 'string') {
    try {
      const inner: unknown = JSON.parse(error.message);
      if (isRecord(inner) && inner.realm != null && inner.nonce != null && inner.realm !== '' && inner.nonce !== '') {
        return { realm: String(inner.realm), nonce: inner.nonce as string | number };
      }
    } catch {
      // Not a JSON challenge: try the header.
    }
  }
  if (header) {
    const realm = headerParam(header, 'realm');
    const nonce = headerParam(header, 'nonce');
    if (realm && nonce) return { realm, nonce: /^\d+$/.test(nonce) ? Number(nonce) : nonce };
  }
  return null;
}

/** The `auth` object of the second call. */
export async function shellyAuthObject(
  challenge: ShellyChallenge,
  password: string,
  cnonce: number,
): Promise<ShellyAuth> {
  const ha1 = await shellyHa1(challenge.realm, password);
  const ha2 = await sha256Hex('dummy_method:dummy_uri');
  const response = await sha256Hex(`${ha1}:${challenge.nonce}:1:${cnonce}:auth:${ha2}`);
  return { realm: challenge.realm, username: 'admin', nonce: challenge.nonce, cnonce, response, algorithm: 'SHA-256' };
}

interface Exchange {
  json: unknown;
  status: number;
  authenticate: string | null;
}

async function exchange(url: string, body: unknown, deps: ShellyRpcDeps): Promise<Exchange> {
  const doFetch: RpcFetch = deps.fetch ?? nativeFetch;
  const res = await doFetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    ...(deps.timeoutMs != null ? { timeoutMs: deps.timeoutMs } : {}),
  });
  let json: unknown = null;
  try {
    json = JSON.parse(await res.text());
  } catch {
    json = null;
  }
  const status = typeof res.status === 'number' && res.status > 0 ? res.status : 200;
  return { json, status, authenticate: res.getHeader?.('www-authenticate') ?? null };
}

function jsonError(json: unknown): Record<string, unknown> | null {
  return isRecord(json) && isRecord(json.error) ? json.error : null;
}

function resultOf(ex: Exchange): unknown {
  // An HTTP failure that carries no JSON-RPC answer is a failure, not an empty result.
  if ((ex.status < 200 || ex.status > 299) && !isRecord(ex.json)) throw new Error(SHELLY_TEXTS.rpcError);
  return isRecord(ex.json) && 'result' in ex.json ? ex.json.result : ex.json;
}

/**
 * Calls `method` on the device at `host` ("ip" or "ip:port") and answers the call's
 * `result` (the whole answer when it has none). Throws one sentence for the user.
 */
export async function shellyRpc(
  host: string,
  method: string,
  params: Record<string, unknown> = {},
  password = '',
  deps: ShellyRpcDeps = {},
): Promise<unknown> {
  if (!(deps.canDialLan ?? isNativeBuild)()) throw new Error(SHELLY_TEXTS.lanUnavailable);
  const url = `http://${host}/rpc`;

  const first = await exchange(url, { id: 1, method, params }, deps);
  const firstError = jsonError(first.json);
  const challenged = first.status === 401 || firstError?.code === 401;
  if (!challenged) {
    if (firstError) throw new Error(typeof firstError.message === 'string' && firstError.message ? firstError.message : SHELLY_TEXTS.rpcError);
    return resultOf(first);
  }

  if (!password) throw new Error(SHELLY_TEXTS.locked);
  const challenge = parseShellyChallenge(first.json, first.authenticate);
  if (!challenge) throw new Error(SHELLY_TEXTS.challengeNotUnderstood);
  const cnonce = cnonceFromBytes((deps.randomBytes ?? webCryptoBytes)(4));
  const auth = await shellyAuthObject(challenge, password, cnonce);

  const second = await exchange(url, { id: 2, method, params, auth }, deps);
  const secondError = jsonError(second.json);
  // A device that challenges in the body alone refuses again the same way, not with a 401.
  if (second.status === 401 || secondError?.code === 401) throw new Error(SHELLY_TEXTS.authFailed);
  if (secondError) {
    throw new Error(typeof secondError.message === 'string' && secondError.message ? secondError.message : SHELLY_TEXTS.authError);
  }
  return resultOf(second);
}

/** `shellyRpc` bound to one device, as the hook writer and the set-up calls take it. */
export function shellyRpcAt(host: string, password: string, deps: ShellyRpcDeps = {}): ShellyRpcFn {
  return (method, params = {}) => shellyRpc(host, method, params, password, deps);
}
