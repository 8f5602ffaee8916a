// The community's one authorised request, over core's raw cloud call: the signed-in user's
// identity token as a bearer token, a JSON body (or a photo's bytes), and every outcome as a
// value. Each call family says in its own words what went wrong (`CallSentences`); the
// answer of a refusal is kept so a family can read the service's `error` and `code`.

import { isPlainObject } from '../../core/base/guards';
import {
  cloudCall,
  currentIdToken,
  type CloudBinaryBody,
  type CloudMethod,
} from '../../core/cloud/cloudClient';
import { communityEnvironment } from '../communityEnvironment';

/** How a call family words its failures. */
export interface CallSentences {
  /** No identity token: nothing was sent. */
  noToken: string;
  /** A refusal without the service's own `error` text. */
  refused(status: number): string;
  /** No answer came; the client's own message is used when it has one. */
  network: string;
}

export type CallAnswer =
  | { ok: true; status: number; json: unknown; blob?: Blob }
  | {
      ok: false;
      error: string;
      /** 0 when nothing came back. */
      status: number;
      /** The service's machine code, when it gave a text one. */
      code?: string;
      /** No answer came (as opposed to a refusal). */
      unreachable?: boolean;
      /** Nothing was sent: nobody is signed in. */
      signedOut?: boolean;
      /** The refusal's own JSON, when it had one. */
      json?: unknown;
    };

export interface CallRequest {
  method?: CloudMethod;
  body?: unknown;
  binaryBody?: CloudBinaryBody;
  answerAs?: 'text' | 'blob';
}

export const nonEmptyText = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

/** The service's `error` text of a refused answer, when it is a non-empty text. */
export function answerError(json: unknown): string | null {
  return isPlainObject(json) && nonEmptyText(json.error) ? json.error : null;
}

export function answerCode(json: unknown): string | undefined {
  return isPlainObject(json) && nonEmptyText(json.code) ? json.code : undefined;
}

/** One call; never throws. */
export async function communityCall(path: string, req: CallRequest, words: CallSentences): Promise<CallAnswer> {
  const env = communityEnvironment();
  const token = await currentIdToken(env.getIdToken);
  if (!token) return { ok: false, error: words.noToken, status: 0, signedOut: true };
  const method = req.method ?? 'GET';
  let answer;
  try {
    answer = await cloudCall(path, {
      token,
      method,
      body: req.body,
      binaryBody: req.binaryBody,
      answerAs: req.answerAs,
      jsonContentType: method !== 'GET' && !req.binaryBody,
      fetchFn: env.fetchFn,
    });
  } catch (e) {
    const message = e instanceof Error && nonEmptyText(e.message) ? e.message : words.network;
    return { ok: false, error: message, status: 0, unreachable: true };
  }
  if (answer.status < 200 || answer.status > 299) {
    const code = answerCode(answer.json);
    return {
      ok: false,
      error: answerError(answer.json) ?? words.refused(answer.status),
      status: answer.status,
      ...(code ? { code } : {}),
      ...(answer.json !== undefined ? { json: answer.json } : {}),
    };
  }
  return { ok: true, status: answer.status, json: answer.json, ...(answer.blob ? { blob: answer.blob } : {}) };
}

/** A query parameter's value, encoded: the text as typed, never a second parameter. */
export const q = (value: string): string => encodeURIComponent(value);

/** The person calls' and most vessel calls' words. */
export const REQUEST_WORDS: CallSentences = Object.freeze({
  noToken: 'Sign in first.',
  refused: (status: number) => `Request failed (${status})`,
  network: 'Network error',
});
