// The optional context every hub operation takes, and the hub link's cloud requests.
//
// The hub paths need the cloud's raw status and answer text (the relay hands back the
// hub's own status and body, holds answer 202, refusals carry a reason), so they use the
// raw `cloudCall` rather than `cloudWrite`, which turns every non-2xx into its own error.
// The raw call keeps the rules: the identity token goes only to the configured API base (or
// the hub that served the page), as "Bearer <token>", and bodies are JSON.

import { getActiveVehicleId } from '../core/store/VehicleManager';
import {
  cloudCall,
  currentIdToken,
  parseJsonText,
  resolveWorkerBase,
  type CloudFetch,
  type CloudRawAnswer,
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

export interface CloudAnswer extends CloudRawAnswer {
  ok: boolean;
}

export { parseJsonText };

export interface CloudRequest {
  method?: 'GET' | 'POST' | 'DELETE';
  body?: unknown;
  timeoutMs: number;
}

/**
 * One authenticated request to the cloud with `token`, on the hub link's clock. Answers the
 * status and text of any answer; throws a `CloudWriteError` ("unreachable") when none came
 * in time, or ("untrusted base") before sending to a base that may not receive the token.
 */
export async function cloudRequest(path: string, token: string, req: CloudRequest, ctx: HubContext = {}): Promise<CloudAnswer> {
  const answer = await cloudCall(path, {
    token,
    method: req.method ?? 'GET',
    body: req.body,
    base: resolveWorkerBase(ctx.workerBase),
    timeoutMs: req.timeoutMs,
    fetchFn: ctx.fetchFn,
    clock: hubEnvironment().clock,
  });
  return { ...answer, ok: answer.status >= 200 && answer.status <= 299 };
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
