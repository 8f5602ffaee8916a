// The one authenticated call to the cloud API. `cloudCall` is the raw call (the status and
// the answer's text and JSON, with the time limit, the caller's abort and the trusted-base
// check); `cloudWrite` is built on it and turns every refusal into one error type with
// machine codes (the server's, or one of the client codes below) and one sentence for the
// user, shown unchanged. Paths that need the raw status and text (the hub relay) use
// `cloudCall` directly.

import type { Clock } from '../base/clock';
import { systemClock } from '../base/clock';
import { DEFAULT_WORKER_URL } from '../base/constants';
import { timeoutReason } from '../base/result';
import { hubServedOrigin } from './cloudEnvironment';
import { CLOUD_UNREACHABLE_TEXTS } from './unreachable';

export const CLIENT_CODES = Object.freeze({
  noAuth: 'qb_client_no_auth',
  unreachable: 'qb_client_unreachable',
  noCode: 'qb_client_no_code',
  malformedError: 'qb_client_malformed_error',
  malformedBody: 'qb_client_malformed_body',
  /** The call named a base that is neither the API base nor the hub that served the page. */
  untrustedBase: 'qb_client_untrusted_base',
} as const);

export type ClientCode = (typeof CLIENT_CODES)[keyof typeof CLIENT_CODES];

export const CLIENT_MESSAGES = Object.freeze({
  noAuth: 'You must be signed in to do that.',
  unreachable: CLOUD_UNREACHABLE_TEXTS.call,
  malformedBody: 'The server sent back something this app could not read.',
  untrustedBase: 'This app sends your sign-in only to its own server, so that request was not sent.',
});

/** "The server refused this (HTTP 500)." */
export function refusedSentence(status: number): string {
  return `The server refused this (HTTP ${status}).`;
}

export interface CloudWriteErrorInit {
  code: string;
  status: number;
  path: string;
  details?: Record<string, unknown>;
  /** The answer's parsed JSON, as it came (undefined when it was not JSON). */
  answer?: unknown;
}

export class CloudWriteError extends Error {
  override readonly name = 'CloudWriteError';
  /** The server's machine code, or one of `CLIENT_CODES`. */
  readonly code: string;
  /** The HTTP status; 0 when no answer came. */
  readonly status: number;
  /** The API path that was called. */
  readonly path: string;
  /** Every other field of the server's error body; empty for errors the client made. */
  readonly details: Record<string, unknown>;
  /** The answer's parsed JSON, for callers whose sentences follow their own rules. */
  readonly answer: unknown;

  constructor(message: string, init: CloudWriteErrorInit) {
    super(message);
    this.code = init.code;
    this.status = init.status;
    this.path = init.path;
    this.details = init.details ?? {};
    this.answer = init.answer;
  }
}

export function isCloudWriteError(e: unknown): e is CloudWriteError {
  return e instanceof CloudWriteError;
}

/** The given base, or the API base when none is given, without trailing slashes. */
export function resolveWorkerBase(base?: string | null): string {
  const chosen = typeof base === 'string' && base !== '' ? base : DEFAULT_WORKER_URL;
  return chosen.replace(/\/+$/, '');
}

function originOf(url: string): string | null {
  try {
    const origin = new URL(url).origin;
    return origin === 'null' ? null : origin;
  } catch {
    return null;
  }
}

/**
 * Whether the identity token may go to `base`: only the configured API base's origin and,
 * in a hub-served copy, the hub's own origin. A base read from storage or from another
 * server's answer must never receive the user's token.
 */
export function isTrustedCloudBase(base: string): boolean {
  const origin = originOf(base);
  if (!origin) return false;
  return origin === originOf(DEFAULT_WORKER_URL) || origin === hubServedOrigin();
}

export type IdTokenSource = () => Promise<string | null | undefined> | string | null | undefined;

/** The part of a fetch response the client reads. */
export interface CloudResponse {
  status: number;
  text(): Promise<string>;
  /** Read instead of the text when the caller asks for a binary answer. */
  blob?(): Promise<Blob>;
}

export type CloudFetch = (url: string, init: RequestInit) => Promise<CloudResponse>;

export interface CloudCallOptions {
  /** Replaces the page's fetch. */
  fetchFn?: CloudFetch;
  /** Default: the API base, used unchanged. */
  workerBase?: string;
  /** Default: the signed-in user's identity token (nothing when signed out). */
  getIdToken?: IdTokenSource;
  /** Default 20000. */
  timeoutMs?: number;
}

export type CloudMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

export const DEFAULT_TIMEOUT_MS = 20_000;

let defaultIdTokenSource: IdTokenSource | null = null;

/** The sign-in set-up registers the identity client's token getter here when it loads. */
export function setDefaultIdTokenSource(source: IdTokenSource | null): void {
  defaultIdTokenSource = source;
}

export function getDefaultIdTokenSource(): IdTokenSource | null {
  return defaultIdTokenSource;
}

/**
 * The identity token from `source` (default: the registered one), or null when signed out.
 * A blank token or a failing source counts as signed out, so every "who is signed in"
 * check of the page answers the same.
 */
export async function currentIdToken(source: IdTokenSource | undefined): Promise<string | null> {
  const from = source ?? getDefaultIdTokenSource();
  if (!from) return null;
  try {
    const token = await from();
    return typeof token === 'string' && token.trim() !== '' ? token : null;
  } catch {
    return null;
  }
}

const pageFetch: CloudFetch = (url, init) => globalThis.fetch(url, init);

function isObjectLike(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null;
}

function nonEmptyText(v: unknown): v is string {
  return typeof v === 'string' && v.trim() !== '';
}

/** The parsed JSON of an answer, or undefined when the text is blank or not JSON. */
export function parseJsonText(text: string): unknown {
  if (text.trim() === '') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

function errorFromAnswer(status: number, path: string, parsed: unknown): CloudWriteError {
  if (!isObjectLike(parsed)) {
    return new CloudWriteError(refusedSentence(status), {
      code: CLIENT_CODES.malformedError,
      status,
      path,
      answer: parsed,
    });
  }
  const { code, error, message, ...details } = parsed as Record<string, unknown>;
  // A blank sentence would show the user an empty failure, so blank counts as absent.
  const sentence = nonEmptyText(error) ? error : nonEmptyText(message) ? message : refusedSentence(status);
  return new CloudWriteError(sentence, {
    code: nonEmptyText(code) ? code : CLIENT_CODES.noCode,
    status,
    path,
    details,
    answer: parsed,
  });
}

class AbortedError extends Error {}

/** Settles with `work`, or rejects as soon as `signal` aborts (even if `work` ignores it). */
function untilAborted<T>(work: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) return Promise.reject(new AbortedError());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(new AbortedError());
    signal.addEventListener('abort', onAbort, { once: true });
    work.then(
      (v) => {
        signal.removeEventListener('abort', onAbort);
        resolve(v);
      },
      (e: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(e);
      },
    );
  });
}

/** Refuses, before anything is sent, a base that may not receive the identity token. */
function requireTrustedBase(base: string, path: string): void {
  if (!isTrustedCloudBase(base)) {
    throw new CloudWriteError(CLIENT_MESSAGES.untrustedBase, { code: CLIENT_CODES.untrustedBase, status: 0, path });
  }
}

/** Whatever answer came back: its status, its text and that text's JSON. */
export interface CloudRawAnswer {
  status: number;
  text: string;
  /** The parsed JSON, or undefined when the text is blank or not JSON. */
  json: unknown;
  /** The answer's bytes, only when the call asked for a binary answer and it succeeded (2xx). */
  blob?: Blob;
}

/** A body sent as it is (a photo), with its own content type instead of JSON. */
export interface CloudBinaryBody {
  data: Blob | ArrayBuffer | Uint8Array<ArrayBuffer>;
  contentType: string;
}

export interface CloudCallRequest {
  /** Sent as "Bearer <token>". */
  token: string;
  /** Default GET. */
  method?: CloudMethod;
  /** Sent as JSON when given. */
  body?: unknown;
  /** Sent as it is instead of a JSON body. */
  binaryBody?: CloudBinaryBody;
  /** "blob": a 2xx answer is read as bytes (`blob`, with an empty text); default "text". */
  answerAs?: 'text' | 'blob';
  /** Marks the request as JSON even when it has no body. */
  jsonContentType?: boolean;
  /** Default: the API base. Only a trusted base receives the call. */
  base?: string;
  /** Default 20000; covers the answer's body too. */
  timeoutMs?: number;
  /** Replaces the page's fetch. */
  fetchFn?: CloudFetch;
  /** The timers the time limit runs on (default: the page's). */
  clock?: Pick<Clock, 'setTimeout' | 'clearTimeout'>;
  /** Ends the call early; it then fails like a call that found no answer. */
  signal?: AbortSignal;
}

/**
 * One authenticated call to the base followed by `path`. Answers any answer that came in
 * time, whatever its status; throws a `CloudWriteError` "untrusted base" before sending to
 * a base that may not receive the token, and "unreachable" when no answer came in time, the
 * caller aborted, or the transport failed.
 */
export async function cloudCall(path: string, req: CloudCallRequest): Promise<CloudRawAnswer> {
  const base = req.base ?? DEFAULT_WORKER_URL;
  requireTrustedBase(base, path);
  const method = req.method ?? 'GET';
  const headers: Record<string, string> = { Authorization: `Bearer ${req.token}` };
  const init: RequestInit = { method, headers };
  if (req.binaryBody) {
    headers['Content-Type'] = req.binaryBody.contentType;
    init.body = req.binaryBody.data;
  } else {
    if (req.body !== undefined || req.jsonContentType === true) headers['Content-Type'] = 'application/json';
    if (req.body !== undefined) init.body = JSON.stringify(req.body);
  }

  const fetchFn = req.fetchFn ?? pageFetch;
  const clock = req.clock ?? systemClock;
  const controller = new AbortController();
  init.signal = controller.signal;
  // A time-out aborts with a reason named TimeoutError, so the diagnostic capture keeps it
  // as a failure while a caller's own cancel (AbortError) is left out.
  const timer = clock.setTimeout(() => controller.abort(timeoutReason()), req.timeoutMs ?? DEFAULT_TIMEOUT_MS);
  const onCallerAbort = () => controller.abort();
  if (req.signal?.aborted) controller.abort();
  else req.signal?.addEventListener('abort', onCallerAbort, { once: true });

  try {
    const response = await untilAborted(Promise.resolve().then(() => fetchFn(base + path, init)), controller.signal);
    const ok = response.status >= 200 && response.status <= 299;
    if (req.answerAs === 'blob' && ok && typeof response.blob === 'function') {
      // A cut-off image is no image: a failed read of the bytes is "unreachable".
      const blob = await untilAborted(Promise.resolve().then(() => response.blob!()), controller.signal);
      return { status: response.status, text: '', json: undefined, blob };
    }
    // The time limit covers the body too: a body cut off by the limit is "unreachable",
    // never an empty (successful) answer. Any other read failure counts as an empty body.
    const text = await untilAborted(
      Promise.resolve()
        .then(() => response.text())
        .catch(() => ''),
      controller.signal,
    );
    return { status: response.status, text, json: parseJsonText(text) };
  } catch {
    throw new CloudWriteError(CLIENT_MESSAGES.unreachable, { code: CLIENT_CODES.unreachable, status: 0, path });
  } finally {
    clock.clearTimeout(timer);
    req.signal?.removeEventListener('abort', onCallerAbort);
  }
}

/**
 * One authenticated JSON call: POST (or `method`) to the base followed by `path` with the
 * user's identity token. Answers the parsed JSON, or undefined for an empty answer; every
 * failure is a `CloudWriteError`.
 */
export async function cloudWrite<T = unknown>(
  path: string,
  body?: unknown,
  method: CloudMethod = 'POST',
  options: CloudCallOptions = {},
): Promise<T | undefined> {
  const base = options.workerBase ?? DEFAULT_WORKER_URL;
  requireTrustedBase(base, path);

  const source = options.getIdToken ?? defaultIdTokenSource;
  let token: string | null | undefined = null;
  try {
    token = source ? await source() : null;
  } catch {
    token = null;
  }
  if (!nonEmptyText(token)) {
    throw new CloudWriteError(CLIENT_MESSAGES.noAuth, { code: CLIENT_CODES.noAuth, status: 0, path });
  }

  const { status, text, json } = await cloudCall(path, {
    token,
    method,
    body: method !== 'GET' ? body : undefined,
    jsonContentType: method !== 'GET',
    base,
    timeoutMs: options.timeoutMs,
    fetchFn: options.fetchFn,
  });

  // The literal null reads as no answer at all.
  const parsed = json === null ? undefined : json;
  if (status < 200 || status > 299) throw errorFromAnswer(status, path, parsed);
  if (text === '') return undefined;
  if (parsed === undefined) {
    throw new CloudWriteError(CLIENT_MESSAGES.malformedBody, { code: CLIENT_CODES.malformedBody, status, path });
  }
  return parsed as T;
}
