// The stay calls of a vessel at its marinas, over the marina service's `docksApi`, and the
// listener that follows the vessel's own stays there; the service-request calls
// (services/serviceCalls.ts) go out the same way. Every listener names the vessel (`vid ==`),
// so the feed sends no other vessel's records.

import { docksApi, type DocksAnswer, type DocksRequest } from '../../core/cloud/docksApi';
import { subscribeQuery } from '../../core/feed/listeners';
import { communityEnvironment } from '../communityEnvironment';
import { parseStay, parseStayList, type Stay } from './stayRecords';
import type { SlipRequestBody } from './slipRequest';
import type { DocksFailure } from '../../core/cloud/docksApi';

export const WATCH_LIMIT = 100;

export function call(path: string, req: DocksRequest): Promise<DocksAnswer> {
  const env = communityEnvironment();
  return docksApi(path, req, { fetchFn: env.fetchFn, getIdToken: env.getIdToken });
}

export const post = (path: string, body: Record<string, unknown>) => call(path, { method: 'POST', body });

export type Listed<T, K extends string> = ({ ok: true } & Record<K, T[]>) | DocksFailure;

export async function listMyStays(vid: string): Promise<Listed<Stay, 'stays'>> {
  const a = await call('stays/mine', { qs: { vid } });
  return a.ok ? { ok: true, stays: parseStayList(a.stays) } : a;
}

export const requestSlip = (vid: string, marinaId: string, body: SlipRequestBody) => post('stays/request', { vid, marinaId, ...body });
export const cancelStay = (vid: string, marinaId: string, stayId: string) => post('stays/cancel', { vid, marinaId, stayId });
export const markAway = (vid: string, marinaId: string, from: string, back: string) => post('stays/away', { vid, marinaId, arrive: from, depart: back });
export const cancelAway = (vid: string, marinaId: string, stayId: string) => post('stays/away-cancel', { vid, marinaId, stayId });

export interface ListenError {
  message: string;
}

/** The vessel's stays at one marina, live; answers the function that stops listening. */
export function watchMyStays(marinaId: string, vid: string, onStays: (stays: Stay[]) => void, onError?: (e: ListenError) => void): () => void {
  return subscribeQuery(
    { collection: `marinas/${marinaId}/stays`, where: [{ field: 'vid', op: '==', value: vid }], limit: WATCH_LIMIT },
    (snap) => onStays(snap.docs.map((d) => parseStay(d.data(), { docId: d.id, marinaId })).filter((s): s is Stay => s !== null)),
    onError,
  );
}
