// The hand-off's three cloud calls. Create and approve carry the member's identity token
// through `cloudWrite` (so it only ever reaches the API base); redeem is made by the hub's
// copy before anyone is signed in there, so it is a plain POST to the same base. Every
// code and state is checked against its pattern before a request is made.

import { DEFAULT_WORKER_URL } from '../core/base/constants';
import { CLIENT_CODES, cloudWrite, isCloudWriteError, type CloudCallOptions, type CloudFetch } from '../core/cloud/cloudClient';
import { isPlainObject } from '../core/base/guards';
import { timeoutReason } from '../core/base/result';
import {
  HANDOFF_TEXTS,
  HandoffError,
  handoffAnswerError,
  handoffTransportError,
  isHandoffCode,
  isHandoffState,
  normaliseConfirmCode,
  readCreateAnswer,
  type HandoffCall,
  type HandoffCreateAnswer,
} from './hubHandoff';

export const HANDOFF_PATHS = Object.freeze({
  create: '/api/auth/hub-handoff',
  approve: '/api/auth/hub-handoff/approve',
  redeem: '/api/auth/hub-handoff/redeem',
});

const REDEEM_TIMEOUT_MS = 20_000;

export type HandoffCallOptions = Pick<CloudCallOptions, 'fetchFn' | 'getIdToken' | 'timeoutMs'>;

function mapCloudError(call: HandoffCall, e: unknown): HandoffError {
  if (e instanceof HandoffError) return e;
  if (!isCloudWriteError(e)) return handoffTransportError(call);
  if (e.code === CLIENT_CODES.noAuth) return new HandoffError(HANDOFF_TEXTS.signInAgain);
  if (e.status === 0) return handoffTransportError(call);
  // A 2xx answer that was not JSON: the cloud does not speak this call.
  if (e.code === CLIENT_CODES.malformedBody) return new HandoffError(HANDOFF_TEXTS.outdated, null, true);
  return handoffAnswerError(call, e.status, e.answer);
}

/** Starts the approval of a held request; the answer names the hub and the member's standing. */
export async function createHubHandoff(
  state: string,
  returnUrl: string,
  options: HandoffCallOptions = {},
): Promise<HandoffCreateAnswer> {
  if (!isHandoffState(state)) throw new HandoffError(HANDOFF_TEXTS.invalidLink);
  let answer: unknown;
  try {
    answer = await cloudWrite(HANDOFF_PATHS.create, { state, return: returnUrl }, 'POST', options);
  } catch (e) {
    throw mapCloudError('create', e);
  }
  const read = readCreateAnswer(answer);
  if (read === null) throw new HandoffError(HANDOFF_TEXTS.outdated, null, true);
  return read;
}

/** Allows the hand-off with the typed confirm code ("ABC-123"), or refuses it. */
export async function approveHubHandoff(
  code: string,
  decision: { allow: true; confirmCode: string } | { allow: false },
  options: HandoffCallOptions = {},
): Promise<void> {
  if (!isHandoffCode(code)) throw new HandoffError(HANDOFF_TEXTS.invalidLink);
  let body: Record<string, unknown> = { code, allow: false };
  if (decision.allow) {
    const confirmCode = normaliseConfirmCode(decision.confirmCode);
    if (confirmCode === null) throw new HandoffError(HANDOFF_TEXTS.approveFailed);
    body = { code, allow: true, confirmCode };
  }
  try {
    await cloudWrite(HANDOFF_PATHS.approve, body, 'POST', options);
  } catch (e) {
    // Any 2xx allows, whatever its body says.
    if (isCloudWriteError(e) && e.code === CLIENT_CODES.malformedBody) return;
    throw mapCloudError('approve', e);
  }
}

export interface RedeemOptions {
  fetchFn?: CloudFetch;
  base?: string;
  timeoutMs?: number;
}

/** Trades the one-time code, bound to its state, for a custom sign-in token. */
export async function redeemHubHandoff(code: string, state: string, options: RedeemOptions = {}): Promise<string> {
  if (!isHandoffCode(code) || !isHandoffState(state)) throw new HandoffError(HANDOFF_TEXTS.invalidLink);
  const fetchFn: CloudFetch = options.fetchFn ?? ((url, init) => globalThis.fetch(url, init));
  const base = (options.base ?? DEFAULT_WORKER_URL).replace(/\/+$/, '');
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(timeoutReason()), options.timeoutMs ?? REDEEM_TIMEOUT_MS);
  let status: number;
  let text: string;
  try {
    const res = await fetchFn(base + HANDOFF_PATHS.redeem, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ code, state }),
      signal: controller.signal,
    });
    status = res.status;
    text = await res.text();
  } catch {
    throw handoffTransportError('redeem');
  } finally {
    clearTimeout(timer);
  }
  let answer: unknown;
  try {
    answer = text.trim() === '' ? undefined : JSON.parse(text);
  } catch {
    answer = undefined;
  }
  if (status < 200 || status > 299) throw handoffAnswerError('redeem', status, answer);
  const token = isPlainObject(answer) ? answer.customToken : undefined;
  if (typeof token !== 'string' || token === '') throw new HandoffError(HANDOFF_TEXTS.redeemFailed);
  return token;
}
