// The cloud calls that prove a contact with a one-time code: send a code to a channel,
// confirm the code the user typed, and ask an alert address for its consent. Each answers
// a result object instead of throwing, with `reached` saying whether the cloud answered at
// all (the sign-up code outcome needs to tell "refused" from "not reached").

import { getDefaultIdTokenSource, resolveWorkerBase, type IdTokenSource } from '../cloud/cloudClient';
import { isPlainObject } from '../base/guards';
import { timeoutReason } from '../base/result';

export type VerifyChannel = 'sms' | 'whatsapp' | 'altEmail' | 'email' | 'voice';

export type VerifyResult =
  | ({ ok: true; reached: true } & Record<string, unknown>)
  | ({ ok: false; reached: boolean; error: string } & Record<string, unknown>);

export type VerifyFetch = (url: string, init: RequestInit) => Promise<{ status: number; text(): Promise<string> }>;

export interface VerifyCallOptions {
  fetchFn?: VerifyFetch;
  getIdToken?: IdTokenSource;
  workerBase?: string;
  /** Default 20000. */
  timeoutMs?: number;
}

export const VERIFY_SIGN_IN_FIRST = 'Sign in to verify a contact.';

export async function verifyCall(path: string, body: Record<string, unknown>, opts: VerifyCallOptions = {}): Promise<VerifyResult> {
  let token: string | null | undefined = null;
  try {
    const source = opts.getIdToken ?? getDefaultIdTokenSource();
    token = source ? await source() : null;
  } catch {
    token = null;
  }
  if (!token) return { ok: false, error: VERIFY_SIGN_IN_FIRST, reached: false };

  const fetchFn: VerifyFetch = opts.fetchFn ?? ((url, init) => globalThis.fetch(url, init));
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(timeoutReason()), opts.timeoutMs ?? 20_000);
  let status: number;
  let text: string;
  try {
    const res = await fetchFn(`${resolveWorkerBase(opts.workerBase)}${path}`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      signal: controller.signal,
    });
    status = res.status;
    text = await res.text().catch(() => '');
  } catch (e) {
    const message = (e as { message?: unknown } | null)?.message;
    return { ok: false, error: typeof message === 'string' && message !== '' ? message : 'network error', reached: false };
  } finally {
    clearTimeout(timer);
  }

  let answer: Record<string, unknown> = {};
  try {
    const parsed = text === '' ? {} : (JSON.parse(text) as unknown);
    if (isPlainObject(parsed)) answer = parsed;
  } catch {
    answer = {};
  }
  if (status >= 200 && status < 300) return { ...answer, ok: true, reached: true };
  const error = typeof answer.error === 'string' && answer.error !== '' ? answer.error : `request failed (${status})`;
  return { ...answer, ok: false, error, reached: true };
}

/** Sends a code; the answer may name where it went (`sentTo`). */
export function verifyStart(channel: VerifyChannel, address?: string, opts?: VerifyCallOptions): Promise<VerifyResult> {
  return verifyCall('/api/verify/start', address !== undefined ? { channel, address } : { channel }, opts);
}

export function verifyConfirm(channel: VerifyChannel, code: string, opts?: VerifyCallOptions): Promise<VerifyResult> {
  return verifyCall('/api/verify/confirm', { channel, code: code.trim() }, opts);
}

export function requestConsent(vid: string, address: string, opts?: VerifyCallOptions): Promise<VerifyResult> {
  return verifyCall('/api/notify/request-consent', { vid, address: address.trim().toLowerCase() }, opts);
}

export function verifyErrorText(code: string | null | undefined): string {
  switch (code) {
    case 'expired':
      return 'That code expired — send a new one.';
    case 'too_many_attempts':
      return 'Too many tries — send a new code.';
    case 'no_code':
      return 'No code pending — send one first.';
    case 'mismatch':
      return 'That code didn’t match — try again.';
  }
  return code || 'Could not verify — try again.';
}
