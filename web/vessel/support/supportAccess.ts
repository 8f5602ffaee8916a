// Support access: the maker's support staff ask to connect to a member's station or hub for
// a limited time; the member approves (for a length they choose), denies, or ends an open
// session. The calls answer one form for every outcome, and entries of the cloud's lists
// that do not have the documented form are dropped.

import { isPlainObject, messageOf } from '../../core/base/guards';
import { cloudCall, currentIdToken, type CloudFetch, type IdTokenSource } from '../../core/cloud/cloudClient';
import type { Outcome } from '../../core/base/result';

export type SupportAnswer<T = unknown> = Outcome<{ body: T }, { absent?: boolean; status?: number; code?: string }>;

export interface SupportCallOptions {
  fetchFn?: CloudFetch;
  getIdToken?: IdTokenSource;
}

const SID = /^[A-Za-z0-9_-]{22}$/;
export const SUPPORT_MAX_MINUTES = 120;

export function isSupportSessionId(v: unknown): v is string {
  return typeof v === 'string' && SID.test(v);
}

async function supportCall(path: string, method: 'GET' | 'POST', body: unknown, options: SupportCallOptions): Promise<SupportAnswer> {
  const token = await currentIdToken(options.getIdToken);
  if (token === null) return { ok: false, error: 'not signed in' };
  let answer;
  try {
    answer = await cloudCall(path, { token, method, body, jsonContentType: method === 'POST', fetchFn: options.fetchFn });
  } catch (e) {
    return { ok: false, error: messageOf(e, 'Network error') };
  }
  if (answer.status >= 200 && answer.status <= 299) return { ok: true, body: answer.json };
  const json = isPlainObject(answer.json) ? answer.json : {};
  const error = typeof json.error === 'string' && json.error !== '' ? json.error : `Failed (${answer.status})`;
  const out: SupportAnswer = { ok: false, status: answer.status, error, absent: [404, 501, 503].includes(answer.status) };
  if (typeof json.code === 'string' && json.code !== '') out.code = json.code;
  return out;
}

export type SupportRequestState = 'requested' | 'approved' | 'open';

export interface SupportRequest {
  sid: string;
  deviceKind: 'station' | 'hub';
  deviceId: string;
  state: SupportRequestState;
  minutes: number;
  reason: string | null;
  consent: string | null;
  expiresAt: number | null;
  deviceName: string | null;
}

export function parseSupportRequest(v: unknown): SupportRequest | null {
  if (!isPlainObject(v)) return null;
  const { sid, deviceKind, deviceId, state, minutes } = v;
  if (!isSupportSessionId(sid)) return null;
  if (deviceKind !== 'station' && deviceKind !== 'hub') return null;
  if (typeof deviceId !== 'string' || deviceId === '') return null;
  if (state !== 'requested' && state !== 'approved' && state !== 'open') return null;
  if (typeof minutes !== 'number' || !Number.isInteger(minutes) || minutes < 1 || minutes > SUPPORT_MAX_MINUTES) return null;
  const name = typeof v.stationName === 'string' ? v.stationName.trim() : '';
  return {
    sid,
    deviceKind,
    deviceId,
    state,
    minutes,
    reason: typeof v.reason === 'string' && v.reason.trim() !== '' ? v.reason : null,
    consent: typeof v.consent === 'string' && v.consent !== '' ? v.consent : null,
    expiresAt: typeof v.expiresAt === 'number' && Number.isFinite(v.expiresAt) ? v.expiresAt : null,
    deviceName: name !== '' ? name : null,
  };
}

export async function listSupportRequests(options: SupportCallOptions = {}): Promise<SupportAnswer<SupportRequest[]>> {
  const a = await supportCall('/api/support/requests', 'GET', undefined, options);
  if (!a.ok) return a;
  const list = isPlainObject(a.body) && Array.isArray(a.body.requests) ? a.body.requests : [];
  return { ok: true, body: list.map(parseSupportRequest).filter((r): r is SupportRequest => r !== null) };
}

/** The lengths offered: 30, 60 and 120 minutes up to the requested length, and that length. */
export function supportMinuteChoices(requested: number): number[] {
  const out = [30, 60, 120].filter((m) => m <= requested);
  if (!out.includes(requested)) out.push(requested);
  return out.sort((a, b) => a - b);
}

export function minutesLabel(minutes: number): string {
  if (minutes === 30) return '30 minutes';
  if (minutes === 60) return '1 hour';
  if (minutes === 120) return '2 hours';
  return `${minutes} minutes`;
}

const BAD_SID: SupportAnswer = { ok: false, error: 'bad session id' };

export async function approveSupportRequest(request: SupportRequest, minutes: number, options: SupportCallOptions = {}): Promise<SupportAnswer> {
  if (!isSupportSessionId(request.sid)) return BAD_SID;
  const chosen = Math.min(Math.max(Math.round(Number.isFinite(minutes) ? minutes : 1), 1), request.minutes);
  return supportCall(`/api/support/requests/${request.sid}/approve`, 'POST', { minutes: chosen }, options);
}

export async function denySupportRequest(sid: string, options: SupportCallOptions = {}): Promise<SupportAnswer> {
  if (!isSupportSessionId(sid)) return BAD_SID;
  return supportCall(`/api/support/requests/${sid}/deny`, 'POST', {}, options);
}

export async function endSupportSession(sid: string, options: SupportCallOptions = {}): Promise<SupportAnswer> {
  if (!isSupportSessionId(sid)) return BAD_SID;
  return supportCall(`/api/support/sessions/${sid}/end`, 'POST', {}, options);
}

export interface SupportActivity {
  kind: string;
  at: number;
  text: string;
  probe?: unknown;
}

function parseActivity(v: unknown): SupportActivity | null {
  if (!isPlainObject(v)) return null;
  if (typeof v.kind !== 'string' || v.kind === '' || typeof v.text !== 'string' || v.text === '') return null;
  if (typeof v.at !== 'number' || !Number.isFinite(v.at)) return null;
  const out: SupportActivity = { kind: v.kind, at: v.at, text: v.text };
  if (v.probe !== undefined) out.probe = v.probe;
  return out;
}

/** Newest first, at most 50. */
export async function listSupportActivity(
  deviceKind: string,
  deviceId: string,
  options: SupportCallOptions = {},
): Promise<SupportAnswer<SupportActivity[]>> {
  if (deviceId === '') return { ok: false, absent: true, error: 'no device' };
  const q = new URLSearchParams({ deviceKind, deviceId });
  const a = await supportCall(`/api/support/activity?${q.toString()}`, 'GET', undefined, options);
  if (!a.ok) return a;
  const list = isPlainObject(a.body) && Array.isArray(a.body.activity) ? a.body.activity : [];
  const entries = list.map(parseActivity).filter((e): e is SupportActivity => e !== null);
  return { ok: true, body: entries.sort((x, y) => y.at - x.at).slice(0, 50) };
}
