// The vessel's integration access token, kept by the cloud: read, create or rotate, and
// revoke. The calls never throw; a failure is answered with the sentence to show.

import { DEFAULT_WORKER_URL } from '../base/constants';
import { isPlainObject, messageOf } from '../base/guards';
import { cloudCall, currentIdToken, isCloudWriteError, type CloudCallOptions } from '../cloud/cloudClient';
import { CLOUD_UNREACHABLE_TEXTS } from '../cloud/unreachable';
import type { Outcome } from '../base/result';

export type TokenScope = 'read' | 'safe' | 'control';

export const TOKEN_SCOPES: readonly { value: TokenScope; label: string; description: string }[] = Object.freeze([
  { value: 'read', label: 'Status only', description: 'Can read this vessel and change nothing. Right for dashboards and alerts.' },
  {
    value: 'safe',
    label: 'Status + close the valve',
    description:
      'Can also shut the water off — never turn it on. If this token is ever stolen, the worst it can do is close a valve.',
  },
  {
    value: 'control',
    label: 'Status + open and close the valve',
    description:
      'Can also turn the water ON, always for a limited time. Only choose this if something you trust needs to open the valve.',
  },
]);

export const isTokenScope = (v: unknown): v is TokenScope => v === 'read' || v === 'safe' || v === 'control';
export const scopeLabel = (v: unknown): string => TOKEN_SCOPES.find((s) => s.value === v)?.label ?? 'Status only';

export interface TokenState {
  token: string | null;
  scope: TokenScope | null;
  createdAt: number | null;
}

export const EMPTY_TOKEN_STATE: TokenState = Object.freeze({ token: null, scope: null, createdAt: null });

export type TokenAnswer = Outcome<{ state: TokenState }>;

export const TOKEN_TEXTS = Object.freeze({
  signedOut: 'Sign in to manage this vessel’s integration.',
  expired: 'Your session expired — sign in again.',
  forbidden: 'Only the owner and co-owners can manage this vessel’s integration.',
});

export function tokenStateOf(answer: unknown): TokenState {
  const a = isPlainObject(answer) ? answer : {};
  return {
    token: typeof a.token === 'string' && a.token !== '' ? a.token : null,
    scope: isTokenScope(a.scope) ? a.scope : null,
    createdAt: typeof a.createdAt === 'number' && Number.isFinite(a.createdAt) ? a.createdAt : null,
  };
}

/** The sentence for a refused call. */
export function tokenErrorText(status: number): string {
  if (status === 401) return TOKEN_TEXTS.expired;
  if (status === 403) return TOKEN_TEXTS.forbidden;
  return CLOUD_UNREACHABLE_TEXTS.refusedStatus(status);
}

const PATH = '/api/integration/token';

async function tokenCall(method: 'GET' | 'POST' | 'DELETE', vid: string, scope: TokenScope | null, opts: CloudCallOptions): Promise<TokenAnswer> {
  const token = await currentIdToken(opts.getIdToken);
  if (!token) return { ok: false, error: TOKEN_TEXTS.signedOut };
  const query = method === 'POST' ? '' : `?vid=${encodeURIComponent(vid)}`;
  let answer;
  try {
    answer = await cloudCall(PATH + query, {
      token,
      method,
      body: method === 'POST' ? { vid, scope: scope ?? 'read' } : undefined,
      base: opts.workerBase ?? DEFAULT_WORKER_URL,
      fetchFn: opts.fetchFn,
      timeoutMs: opts.timeoutMs,
    });
  } catch (e) {
    // The cloud client's failures are already whole sentences; only a bare message is prefixed.
    return { ok: false, error: isCloudWriteError(e) ? e.message : CLOUD_UNREACHABLE_TEXTS.cloudWithDetail(messageOf(e)) };
  }
  if (answer.status < 200 || answer.status > 299) return { ok: false, error: tokenErrorText(answer.status) };
  return { ok: true, state: method === 'DELETE' ? { ...EMPTY_TOKEN_STATE } : tokenStateOf(answer.json) };
}

export const readIntegrationToken = (vid: string, opts: CloudCallOptions = {}) => tokenCall('GET', vid, null, opts);
export const createIntegrationToken = (vid: string, scope: TokenScope = 'read', opts: CloudCallOptions = {}) =>
  tokenCall('POST', vid, scope, opts);
export const revokeIntegrationToken = (vid: string, opts: CloudCallOptions = {}) => tokenCall('DELETE', vid, null, opts);

/** A token read back: its first 9 characters and "…" (shown in full only when just made). */
export const tokenPrefix = (token: string): string => `${token.slice(0, 9)}…`;
