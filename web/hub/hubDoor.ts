// The door choice: every request to a hub goes out here. The hub's LAN door (with this
// account's key as `x-mgtl-key`, one fresh key after a 401) is tried first where the page
// can reach it; a LAN door that does not answer makes the call go through the cloud relay,
// which forwards it over the hub's own connection (and may hold a valve command until an
// offline hub collects it). A call aimed at a router's agent goes to that agent's door.

import { isHubServed } from '../core/cloud/cloudEnvironment';
import { HUB_LITE_LAN_ONLY, HUB_LITE_PORT, NO_ACTIVE_VESSEL } from './hubConstants';
import {
  cloudRequest,
  idTokenOf,
  parseJsonText,
  vidOf,
  type HubContext,
  type HubLiteTarget,
} from './hubContext';
import { hubEnvironment } from './hubEnvironment';
import { messageOf } from '../core/base/guards';
import { isHubHostText } from './hubHosts';
import {
  HubHttpError,
  LanOnlyError,
  LanTimeLimitError,
  LanUnreachableError,
  hubLiteErrorText,
  isHubHttpError,
  isTransportFailure,
  type HubDoor,
} from './hubErrors';
import { hubKeyOrNull, hubLiteMgmtKey, myHubKey } from './hubKeyFetch';
import { hubBaseUrl, hubPort } from './hubKeyStore';

export type HubMethod = 'GET' | 'POST' | 'PUT' | 'DELETE';

export interface HubCallOptions {
  method?: HubMethod;
  /** Sent as JSON. */
  body?: unknown;
  /** Default 8000. */
  timeoutMs?: number;
  /** Only a LAN door will do (the call makes no sense through the relay). */
  lanOnly?: boolean;
  /** Ask the relay to hold the command while the hub is offline. */
  relayHold?: boolean;
}

export interface HubAnswer {
  door: HubDoor;
  status: number;
  /** The parsed JSON; null for 204 or a body that is not JSON. */
  body: unknown;
}

export const LAN_DOOR_LIMIT_MS = 8000;
const RELAY_FLOOR_MS = 20_000;
const SETUP_LIMIT_MS = 8000;
const PORT_PROBE_MS = 2500;
const MGMT_LIMIT_MS = 5000;

// ---- One LAN request ------------------------------------------------------------------------

interface RawAnswer {
  status: number;
  text: string;
}

export interface LanSend {
  method?: string;
  headers?: Record<string, string>;
  /** Already the text to send. */
  body?: string;
  timeoutMs: number;
}

/**
 * One request through the LAN fetch, limited in time on the page's own clock too (the
 * browser path of the fetch has no limit of its own). A failure in transport becomes a
 * `LanUnreachableError`; any other exception is passed on unchanged.
 */
export async function lanSend(url: string, req: LanSend): Promise<RawAnswer> {
  const env = hubEnvironment();
  let timer: unknown = null;
  const limit = new Promise<never>((_, reject) => {
    timer = env.clock.setTimeout(() => reject(new LanTimeLimitError(req.timeoutMs)), req.timeoutMs);
  });
  try {
    const work = (async () => {
      const res = await env.lanFetch(url, {
        method: req.method ?? 'GET',
        headers: req.headers,
        body: req.body,
        timeoutMs: req.timeoutMs,
      });
      const text = await res.text().catch(() => '');
      return { status: res.status, text };
    })();
    work.catch(() => {});
    return await Promise.race([work, limit]);
  } catch (e) {
    if (isTransportFailure(e)) throw new LanUnreachableError(messageOf(e), { cause: e });
    throw e;
  } finally {
    env.clock.clearTimeout(timer);
  }
}

function jsonSend(method: string | undefined, body: unknown, headers: Record<string, string>, timeoutMs: number): LanSend {
  const h = { ...headers };
  let text: string | undefined;
  if (body !== undefined) {
    h['Content-Type'] = 'application/json';
    text = JSON.stringify(body);
  }
  return { method: method ?? 'GET', headers: h, body: text, timeoutMs };
}

/** The hub's LAN door with `key`: method and path on `hubBaseUrl`. */
export function lanRequest(path: string, opts: HubCallOptions, key: string): Promise<RawAnswer> {
  return lanSend(hubBaseUrl() + path, jsonSend(opts.method, opts.body, { 'x-mgtl-key': key }, opts.timeoutMs ?? LAN_DOOR_LIMIT_MS));
}

// ---- The door choice ------------------------------------------------------------------------

function lanDoorUsable(ctx: HubContext): boolean {
  const env = hubEnvironment();
  return !ctx.viaRelay && (env.canDialLan() || isHubServed());
}

/**
 * The LAN door with this account's key and one fresh key after a 401. Null when no key can
 * be had or no answer came; other exceptions pass.
 */
async function tryLanDoor(path: string, opts: HubCallOptions, ctx: HubContext): Promise<RawAnswer | null> {
  const key = await hubKeyOrNull(ctx);
  if (!key) return null;
  try {
    let answer = await lanRequest(path, opts, key);
    if (answer.status === 401) {
      const fresh = await hubKeyOrNull(ctx, true);
      if (fresh) answer = await lanRequest(path, opts, fresh);
    }
    return answer;
  } catch (e) {
    if (e instanceof LanUnreachableError) return null;
    throw e;
  }
}

async function relayRequest(path: string, opts: HubCallOptions, ctx: HubContext): Promise<RawAnswer> {
  const vid = vidOf(ctx);
  if (!vid) throw new Error(NO_ACTIVE_VESSEL);
  const token = await idTokenOf(ctx);
  if (!token) throw new Error('Sign in to manage this vessel’s hub.');
  const body: Record<string, unknown> = { vid, method: opts.method ?? 'GET', path };
  if (opts.body !== undefined) body.body = opts.body;
  if (opts.relayHold) body.hold = 1;
  const answer = await cloudRequest(
    '/api/hub/relay',
    token,
    { method: 'POST', body, timeoutMs: Math.max(RELAY_FLOOR_MS, opts.timeoutMs ?? LAN_DOOR_LIMIT_MS) },
    ctx,
  );
  return { status: answer.status, text: answer.text };
}

function finish(door: HubDoor, answer: RawAnswer): HubAnswer {
  if (answer.status === 204) return { door, status: 204, body: null };
  if (answer.status < 200 || answer.status > 299) throw new HubHttpError(answer.status, answer.text, door);
  return { door, status: answer.status, body: parseJsonText(answer.text) ?? null };
}

/** A hub API call through the door choice; answers the door used, the status and the body. */
export async function hubCall(path: string, opts: HubCallOptions = {}, ctx: HubContext = {}): Promise<HubAnswer> {
  if (ctx.hubLite) {
    const body = await hubLiteRequest(ctx.hubLite, path, opts, ctx);
    return { door: 'hub-lite', status: body === null ? 204 : 200, body };
  }
  const lan = lanDoorUsable(ctx) ? await tryLanDoor(path, opts, ctx) : null;
  if (lan) return finish('lan', lan);
  if (opts.lanOnly) throw new LanOnlyError(path);
  return finish('relay', await relayRequest(path, opts, ctx));
}

// ---- The set-up call (a hub that is not enrolled yet has no keys) ---------------------------

export const SETUP_NEEDS_APP =
  'Setting a hub up needs the desktop or mobile app, which can reach the hub on your network.';
export const SETUP_NO_SERVICE =
  'No hub service is answering on this computer. Install the background service first, then set the hub up.';

export async function hubSetupCall(path: string, opts: HubCallOptions = {}, host?: string): Promise<unknown> {
  if (!hubEnvironment().canDialLan()) throw new Error(SETUP_NEEDS_APP);
  const target = host && host.trim() ? host.trim() : '127.0.0.1';
  let answer: RawAnswer;
  try {
    answer = await lanSend(`http://${target}:${hubPort()}${path}`, jsonSend(opts.method, opts.body, {}, SETUP_LIMIT_MS));
  } catch (e) {
    if (e instanceof LanUnreachableError) throw new Error(SETUP_NO_SERVICE, { cause: e });
    throw e;
  }
  if (answer.status < 200 || answer.status > 299) throw new HubHttpError(answer.status, answer.text, 'lan');
  return parseJsonText(answer.text) ?? null;
}

// ---- LAN calls that answer a result kind ----------------------------------------------------

export type LanCallResult =
  | { kind: 'no-lan' }
  | { kind: 'answer'; status: number; body: unknown }
  | { kind: 'unreachable'; detail: string };

export interface LanCallOptions extends HubCallOptions {
  /** The path to use on a router agent's door. */
  litePath?: string;
}

function answerKind(raw: RawAnswer): LanCallResult {
  return { kind: 'answer', status: raw.status, body: raw.status === 204 ? null : (parseJsonText(raw.text) ?? null) };
}

/** A hub path on a LAN door only, never the relay; answers a result kind instead of throwing. */
export async function hubLanCall(path: string, opts: LanCallOptions = {}, ctx: HubContext = {}): Promise<LanCallResult> {
  const env = hubEnvironment();
  const timeoutMs = opts.timeoutMs ?? LAN_DOOR_LIMIT_MS;
  try {
    if (ctx.hubLite) {
      if (!env.canDialLan()) return { kind: 'no-lan' };
      const target = ctx.hubLite;
      const liteHost = target.host.trim();
      if (!isHubHostText(liteHost)) return { kind: 'unreachable', detail: NOT_A_HOST };
      const port = target.port ?? (await findHubLitePort(liteHost));
      const url = `http://${liteHost}:${port}${opts.litePath ?? path}`;
      const send = (key: string) => lanSend(url, jsonSend(opts.method, opts.body, { Authorization: `Bearer ${key}` }, timeoutMs));
      const key = await myHubKey(ctx);
      let raw = await send(key);
      if (raw.status === 401) {
        const fresh = await hubKeyOrNull(ctx, true);
        if (fresh) raw = await send(fresh);
      }
      return answerKind(raw);
    }
    if (!env.canDialLan() && !isHubServed()) return { kind: 'no-lan' };
    const key = await hubKeyOrNull(ctx);
    if (!key) return { kind: 'unreachable', detail: 'no hub key' };
    const send = (k: string) => lanRequest(path, { ...opts, timeoutMs }, k);
    let raw = await send(key);
    if (raw.status === 401) {
      const fresh = await hubKeyOrNull(ctx, true);
      if (fresh) raw = await send(fresh);
    }
    return answerKind(raw);
  } catch (e) {
    return { kind: 'unreachable', detail: messageOf(e) };
  }
}

// ---- A router agent's door for hub API paths ------------------------------------------------

const litePorts = new Map<string, number>();

function fallbackLitePort(): number {
  const ports = hubEnvironment().hubLitePorts;
  return ports.length ? ports[ports.length - 1] : HUB_LITE_PORT;
}

/**
 * The port a router's agent answers on: the one found before, else the first of the full
 * hub's port and the agent's own that answers a ping (remembered for the page's life); the
 * agent's default when neither does (not remembered, so the next call asks again).
 */
export async function findHubLitePort(host: string): Promise<number> {
  const h = String(host ?? '').trim();
  if (!isHubHostText(h)) return fallbackLitePort();
  const known = litePorts.get(h);
  if (known !== undefined) return known;
  for (const port of hubEnvironment().hubLitePorts) {
    try {
      const raw = await lanSend(`http://${h}:${port}/api/hub/ping`, { method: 'GET', timeoutMs: PORT_PROBE_MS });
      if (raw.status >= 200 && raw.status <= 299) {
        if (!litePorts.has(h)) litePorts.set(h, port);
        return litePorts.get(h)!;
      }
    } catch {
      // Not on this port; try the next.
    }
  }
  return fallbackLitePort();
}

/** Forgets the port found for `host`, or for every host when none is given. */
export function forgetHubLitePort(host?: string): void {
  if (host === undefined || String(host).trim() === '') litePorts.clear();
  else litePorts.delete(String(host).trim());
}

const NOT_A_HOST = 'its address is not a network address';

export const ROUTER_NO_ANSWER = (message: string) => `The router did not answer on the vessel’s network (${message}).`;

/**
 * A hub API path on a router agent's door: the account's hub key first, then the router's
 * management key when the hub key could not be had or was refused. Answers the parsed
 * body (null for 204); throws a `HubHttpError` (door "hub-lite") for a refusal.
 */
export async function hubLiteRequest(
  target: HubLiteTarget,
  path: string,
  opts: HubCallOptions,
  ctx: HubContext,
): Promise<unknown> {
  if (!hubEnvironment().canDialLan()) throw new Error(HUB_LITE_LAN_ONLY);
  const host = target.host.trim();
  if (!isHubHostText(host)) throw new Error(ROUTER_NO_ANSWER(NOT_A_HOST));
  const port = target.port ?? (await findHubLitePort(host));
  const url = `http://${host}:${port}${path}`;
  const send = (key: string) =>
    lanSend(url, jsonSend(opts.method, opts.body, { Authorization: `Bearer ${key}` }, opts.timeoutMs ?? LAN_DOOR_LIMIT_MS));

  let firstKeyError: unknown = null;
  const tryKey = async (fetchKey: (force: boolean) => Promise<string>, remember: boolean): Promise<RawAnswer | null> => {
    let key: string;
    try {
      key = await fetchKey(false);
    } catch (e) {
      if (remember) firstKeyError = e;
      return null;
    }
    let raw = await send(key);
    if (raw.status === 401) {
      let fresh: string | null = null;
      try {
        fresh = await fetchKey(true);
      } catch {
        fresh = null;
      }
      if (fresh && fresh !== key) raw = await send(fresh);
    }
    return raw;
  };

  let answer: RawAnswer | null;
  try {
    answer = await tryKey((force) => myHubKey(ctx, force), true);
    if (answer === null || answer.status === 401) {
      const byMgmt = await tryKey((force) => hubLiteMgmtKey(target.deviceId, ctx, force), false);
      if (byMgmt) answer = byMgmt;
    }
  } catch (e) {
    if (e instanceof LanUnreachableError) throw new Error(ROUTER_NO_ANSWER(e.message), { cause: e });
    throw e;
  }
  if (answer === null) {
    if (firstKeyError) throw firstKeyError;
    throw new Error('Could not get this account’s hub key.');
  }
  if (answer.status === 204) return null;
  if (answer.status < 200 || answer.status > 299) throw new HubHttpError(answer.status, answer.text, 'hub-lite');
  return parseJsonText(answer.text) ?? null;
}

/**
 * A hub API path on a router's agent door when there is one and this build can reach it;
 * a refusal by the router is passed on, any other failure goes through the cloud relay.
 */
export async function hubLiteDoorCall(
  target: HubLiteTarget | null | undefined,
  path: string,
  opts: HubCallOptions = {},
  ctx: HubContext = {},
): Promise<unknown> {
  if (target && hubEnvironment().canDialLan()) {
    try {
      return await hubLiteRequest(target, path, opts, ctx);
    } catch (e) {
      if (isHubHttpError(e)) throw e;
    }
  }
  return (await hubCall(path, opts, { ...ctx, hubLite: null, viaRelay: true })).body;
}

// ---- The router management door -------------------------------------------------------------

export interface RouterRecordLike {
  id?: unknown;
  netHost?: unknown;
  netAgentEnrolled?: unknown;
}

const textOf = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

export interface MgmtRequest {
  method?: 'GET' | 'POST';
  /** Sent as text/plain. */
  body?: string;
}

/**
 * One request to a router agent's management door (`/cgi-bin/mgmt`). Null when it cannot
 * be tried here, no management key can be had, no answer came, or the agent answers 503
 * (it has not collected its key yet); throws the router's refusal as a sentence.
 */
export async function mgmtCall(
  router: RouterRecordLike,
  query: string,
  req: MgmtRequest = {},
  ctx: HubContext = {},
): Promise<Record<string, unknown> | unknown[] | null> {
  const host = textOf(router.netHost);
  if (!hubEnvironment().canDialLan() || !isHubHostText(host)) return null;
  const deviceId = textOf(router.id);
  const port = await findHubLitePort(host);
  let key: string;
  try {
    key = await hubLiteMgmtKey(deviceId, ctx);
  } catch {
    return null;
  }
  const url = `http://${host}:${port}/cgi-bin/mgmt?${query}`;
  const send = (k: string) => {
    const headers: Record<string, string> = { Authorization: `Bearer ${k}` };
    if (req.body !== undefined) headers['Content-Type'] = 'text/plain';
    return lanSend(url, { method: req.method ?? 'GET', headers, body: req.body, timeoutMs: MGMT_LIMIT_MS });
  };
  let raw: RawAnswer;
  try {
    raw = await send(key);
    if (raw.status === 401) {
      let fresh: string | null = null;
      try {
        fresh = await hubLiteMgmtKey(deviceId, ctx, true);
      } catch {
        fresh = null;
      }
      if (fresh) raw = await send(fresh);
    }
  } catch (e) {
    if (e instanceof LanUnreachableError) return null;
    throw e;
  }
  if (raw.status === 503) return null;
  if (raw.status < 200 || raw.status > 299) throw new MgmtRefusedError(raw.status, raw.text);
  const parsed = parseJsonText(raw.text);
  return typeof parsed === 'object' && parsed !== null ? (parsed as Record<string, unknown>) : {};
}

/** The management door answered and refused; the message is the router's sentence. */
export class MgmtRefusedError extends Error {
  override readonly name = 'MgmtRefusedError';
  constructor(
    readonly status: number,
    readonly detail: string,
  ) {
    super(hubLiteErrorText(status, detail));
  }
}
