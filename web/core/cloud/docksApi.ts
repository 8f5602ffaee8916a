// The community and vessel-device service under /api/docks/ on the API base: authenticated
// JSON through `cloudWrite`, answered as a result object instead of a thrown error, so the
// screens that call it can branch on the service's own error words (`already_added`,
// `no_such_device`, "unknown route", …) and the HTTP status.

import { isPlainObject } from '../base/guards';
import {
  CLIENT_CODES,
  cloudWrite,
  isCloudWriteError,
  refusedSentence,
  type CloudCallOptions,
  type CloudMethod,
} from './cloudClient';

export const DOCKS_TEXTS = Object.freeze({
  signInFirst: 'Sign in first.',
  networkError: 'Network error',
});

export type DocksQuery = Record<string, string | number | boolean | null | undefined>;

export interface DocksRequest {
  /** Default GET. */
  method?: CloudMethod;
  /** Sent as the query string; null and undefined values are left out. */
  qs?: DocksQuery;
  /** Sent as JSON. */
  body?: unknown;
}

export type DocksSuccess = { ok: true } & Record<string, unknown>;

export interface DocksFailure {
  ok: false;
  /** The HTTP status; 0 when no answer came (signed out, or the network failed). */
  status: number;
  /** The service's `error`, else "Failed (<status>)"; "Sign in first." when signed out. */
  error: string;
  /** The service's machine code when it sent one; the client's code when no answer came. */
  code?: string;
  /** Every other field of the service's answer (`retryAfterSec`, …). */
  [field: string]: unknown;
}

export type DocksAnswer = DocksSuccess | DocksFailure;

function queryString(qs: DocksQuery | undefined): string {
  if (!qs) return '';
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(qs)) {
    if (value !== null && value !== undefined) params.append(key, String(value));
  }
  const text = params.toString();
  return text ? `?${text}` : '';
}

const SERVICE_LESS_CODES: ReadonlySet<string> = new Set([CLIENT_CODES.noCode, CLIENT_CODES.malformedError]);

/** `/api/docks/<path>` with the signed-in user's token; never throws. */
export async function docksApi(path: string, req: DocksRequest = {}, options: CloudCallOptions = {}): Promise<DocksAnswer> {
  const method = req.method ?? 'GET';
  const apiPath = `/api/docks/${path.replace(/^\/+/, '')}${queryString(req.qs)}`;
  try {
    const answer = await cloudWrite(apiPath, method === 'GET' ? undefined : (req.body ?? {}), method, options);
    return isPlainObject(answer) ? { ...answer, ok: true } : { ok: true };
  } catch (e) {
    if (!isCloudWriteError(e)) return { ok: false, status: 0, error: DOCKS_TEXTS.networkError };
    if (e.status === 0) {
      const error = e.code === CLIENT_CODES.noAuth ? DOCKS_TEXTS.signInFirst : e.message || DOCKS_TEXTS.networkError;
      return { ok: false, status: 0, error, code: e.code };
    }
    // The client words a refusal without a sentence itself; this service's callers expect
    // the bare "Failed (<status>)" then.
    const error = e.message && e.message !== refusedSentence(e.status) ? e.message : `Failed (${e.status})`;
    const failure: DocksFailure = { ...e.details, ok: false, status: e.status, error };
    if (!SERVICE_LESS_CODES.has(e.code)) failure.code = e.code;
    return failure;
  }
}

/** What a screen says where the service answered that it does not know the call yet. */
export const NEXT_SERVER_UPDATE_TEXT = 'Available with the next server update.';

/**
 * A refusal from a server that has not got the call yet: status 404 or 400 whose error says
 * "unknown" and, later, "route" (whole words, in any case) — "Unknown route", "unknown dock
 * route". Any other refusal is the service's own answer about the call.
 */
export function isMissingRouteError(answer: DocksAnswer | null | undefined): boolean {
  if (!answer || answer.ok !== false) return false;
  if (answer.status !== 404 && answer.status !== 400) return false;
  return typeof answer.error === 'string' && /\bunknown\b[\s\S]*\broute\b/i.test(answer.error);
}
