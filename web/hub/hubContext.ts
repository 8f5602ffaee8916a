// The optional context every hub operation takes, and the hub link's cloud requests.
//
// The hub paths need the cloud's raw status and answer text (the relay hands back the
// hub's own status and body, holds answer 202, refusals carry a reason), so they do not go
// through `cloudWrite`, which turns every non-2xx into its own error. They keep its rules:
// the identity token goes only to the configured API base (or the hub that served the
// page), as "Bearer <token>", and bodies are JSON.

import { getActiveVehicleId } from '../core/store/VehicleManager';
import {
  CLIENT_CODES,
  CLIENT_MESSAGES,
  CloudWriteError,
  currentIdToken,
  isTrustedCloudBase,
  resolveWorkerBase,
  type CloudFetch,
  type IdTokenSource,
} from '../core/cloud/cloudClient';
import { hubEnvironment } from './hubEnvironment';

/** A router's agent door: the device record's id and LAN address, and a fixed port when known. */
export interface HubLiteTarget {
  deviceId: string;
  host: string;
  port?: number;
}

export interface HubContext {
  /** Replaces the active vessel id. */
  vid?: string;
  /** Replaces the page's fetch for cloud calls. */
  fetchFn?: CloudFetch;
  /** Replaces the signed-in user's identity token. */
  getIdToken?: IdTokenSource;
  /** Replaces the API base. */
  workerBase?: string;
  /** Sends the call to this router's agent door instead of the hub. */
  hubLite?: HubLiteTarget | null;
  /** Skips the LAN door: the call goes through the cloud relay. */
  viaRelay?: boolean;
}

export function vidOf(ctx: HubContext = {}): string {
  return ctx.vid !== undefined ? ctx.vid : getActiveVehicleId();
}

/** The identity token, or null when signed out (a failing source counts as signed out). */
export function idTokenOf(ctx: HubContext = {}): Promise<string | null> {
  return currentIdToken(ctx.getIdToken);
}

export interface CloudAnswer {
  status: number;
  text: string;
  /** The parsed JSON, or undefined when the body is empty or not JSON. */
  json: unknown;
  ok: boolean;
}

export function parseJsonText(text: string): unknown {
  if (text.trim() === '') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export interface CloudRequest {
  method?: 'GET' | 'POST' | 'DELETE';
  body?: unknown;
  timeoutMs: number;
}

const pageFetch: CloudFetch = (url, init) => globalThis.fetch(url, init);

/**
 * One authenticated request to the cloud with `token`. Answers the status and text of any
 * answer; throws a `CloudWriteError` ("unreachable") when none came in time, or
 * ("untrusted base") before sending to a base that may not receive the token.
 */
export async function cloudRequest(path: string, token: string, req: CloudRequest, ctx: HubContext = {}): Promise<CloudAnswer> {
  const base = ctx.workerBase !== undefined ? resolveWorkerBase(ctx.workerBase) : resolveWorkerBase();
  if (!isTrustedCloudBase(base)) {
    throw new CloudWriteError(CLIENT_MESSAGES.untrustedBase, { code: CLIENT_CODES.untrustedBase, status: 0, path });
  }
  const method = req.method ?? 'GET';
  const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
  const init: RequestInit = { method, headers };
  if (req.body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(req.body);
  }
  const clock = hubEnvironment().clock;
  const controller = new AbortController();
  init.signal = controller.signal;
  let timer: unknown = null;
  const limit = new Promise<never>((_, reject) => {
    timer = clock.setTimeout(() => {
      controller.abort();
      reject(new Error('time limit'));
    }, req.timeoutMs);
  });
  const fetchFn = ctx.fetchFn ?? pageFetch;
  try {
    const work = (async () => {
      const res = await fetchFn(base + path, init);
      const text = await res.text().catch(() => '');
      return { status: res.status, text };
    })();
    // A late failure after the time limit won must not surface as an unhandled rejection.
    work.catch(() => {});
    const { status, text } = await Promise.race([work, limit]);
    return { status, text, json: parseJsonText(text), ok: status >= 200 && status <= 299 };
  } catch {
    throw new CloudWriteError(CLIENT_MESSAGES.unreachable, { code: CLIENT_CODES.unreachable, status: 0, path });
  } finally {
    clock.clearTimeout(timer);
  }
}

export function withQuery(path: string, query: Record<string, string | number | undefined | null>): string {
  const parts = Object.entries(query)
    .filter(([, v]) => v !== undefined && v !== null)
    .map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(String(v))}`);
  return parts.length ? `${path}?${parts.join('&')}` : path;
}

export { isPlainObject as isRecord } from '../core/base/guards';

export function nonEmptyString(v: unknown): v is string {
  return typeof v === 'string' && v !== '';
}
