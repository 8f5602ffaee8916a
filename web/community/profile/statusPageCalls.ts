// The status page calls: read and change which audience sees what, reset the public link,
// and exchange a link's token for a view ticket. Each answers a result; a refusal carries
// the HTTP status and the service's code.

import { isPlainObject } from '../../core/base/guards';
import { isPublicLinkToken, isShareHostLink } from '../../navigation/index';
import { communityEnvironment } from '../communityEnvironment';
import { parseStatusPage, type StatusPageAudiences, type StatusPageSettings } from './statusPage';
import { communityCall, nonEmptyText, q, type CallAnswer, type CallSentences } from '../api/request';
import { CLOUD_UNREACHABLE_TEXTS } from '../../core/cloud/unreachable';
import type { Failure, Outcome } from '../../core/base/result';

export type StatusPageFailure = Failure<{ status?: number; code?: string }>;
export type StatusPageResult<T extends object> = Outcome<T, { status?: number; code?: string }>;

const WORDS: CallSentences = Object.freeze({
  noToken: 'not signed in',
  refused: (status: number) => `HTTP ${status}`,
  network: CLOUD_UNREACHABLE_TEXTS.callReason,
});

function failure(answer: Extract<CallAnswer, { ok: false }>): StatusPageFailure {
  // The client's own wording of a lost connection is not this family's sentence.
  if (answer.unreachable) return { ok: false, error: WORDS.network };
  if (answer.signedOut) return { ok: false, error: WORDS.noToken };
  return { ok: false, error: answer.error, status: answer.status, ...(answer.code ? { code: answer.code } : {}) };
}

async function settingsCall(vid: string, path: string, method: 'GET' | 'PUT' | 'POST', body?: unknown): Promise<StatusPageResult<{ settings: StatusPageSettings }>> {
  if (!vid) return { ok: false, error: 'no vid' };
  const answer = await communityCall(path, { method, body }, WORDS);
  if (!answer.ok) return failure(answer);
  return { ok: true, settings: parseStatusPage(answer.json) };
}

export function fetchStatusPage(vid: string) {
  return settingsCall(vid, `/api/vessel/status-page?vid=${q(vid)}`, 'GET');
}

export function saveStatusPage(vid: string, audiences: StatusPageAudiences) {
  return settingsCall(vid, '/api/vessel/status-page', 'PUT', { vid, audiences });
}

export function resetStatusPageLink(vid: string) {
  return settingsCall(vid, '/api/vessel/status-page/reset', 'POST', { vid });
}

export interface ViewTicket {
  ticket: string;
  expiresAt: number;
  url: string;
}

/**
 * A ticket to open the status page a link names. The answer's address replaces the page,
 * so only an https address on exactly the share host with a "/s/" path is accepted.
 */
export async function requestStatusPageViewTicket(token: string): Promise<StatusPageResult<ViewTicket>> {
  if (!isPublicLinkToken(token)) return { ok: false, error: 'bad token' };
  const answer = await communityCall('/api/vessel/status-page/view-ticket', { method: 'POST', body: { token } }, WORDS);
  if (!answer.ok) return failure(answer);
  const o = isPlainObject(answer.json) ? answer.json : {};
  if (!nonEmptyText(o.ticket) || !isShareHostLink(o.url, communityEnvironment().shareHost)) {
    return { ok: false, error: 'unexpected response' };
  }
  return {
    ok: true,
    ticket: o.ticket,
    url: o.url as string,
    expiresAt: typeof o.expiresAt === 'number' && Number.isFinite(o.expiresAt) ? o.expiresAt : 0,
  };
}
