// The stay and service-request calls of a vessel at its marinas, over the marina service's
// `docksApi`, and the listeners that follow the vessel's own records there. Every listener
// names the vessel (`vid ==`), so the feed sends no other vessel's records.

import { docksApi, type DocksAnswer, type DocksRequest } from '../../core/cloud/docksApi';
import { subscribeQuery } from '../../core/feed/listeners';
import { communityEnvironment } from '../communityEnvironment';
import { parseStay, parseStayList, type Stay } from '../stays/stayRecords';
import type { SlipRequestBody } from '../stays/slipRequest';
import { parseCatalogue, type Catalogue } from '../services/catalogue';
import {
  MESSAGE_READ_LIMIT,
  orderMessages,
  parseRequestList,
  parseRequestMessage,
  parseServiceRequest,
  type RequestMessage,
  type ServiceRequest,
} from '../services/requestRecords';
import type { ServiceRequestBody } from '../services/serviceForm';
import type { DocksFailure } from '../../core/cloud/docksApi';

export const WATCH_LIMIT = 100;

function call(path: string, req: DocksRequest): Promise<DocksAnswer> {
  const env = communityEnvironment();
  return docksApi(path, req, { fetchFn: env.fetchFn, getIdToken: env.getIdToken });
}

const post = (path: string, body: Record<string, unknown>) => call(path, { method: 'POST', body });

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

export type ServicesAnswer = ({ ok: true } & Catalogue) | DocksFailure;

export async function listServices(vid: string, marinaId: string): Promise<ServicesAnswer> {
  const a = await call('services', { qs: { vid, marinaId } });
  return a.ok ? { ok: true, ...parseCatalogue(a) } : a;
}

export type CreateAnswer = { ok: true; requestId: string } | DocksFailure;

export async function createServiceRequest(vid: string, marinaId: string, body: ServiceRequestBody): Promise<CreateAnswer> {
  const a = await post('requests/create', { vid, marinaId, ...body });
  return a.ok ? { ok: true, requestId: typeof a.requestId === 'string' ? a.requestId : '' } : a;
}

export const cancelServiceRequest = (vid: string, marinaId: string, requestId: string) => post('requests/cancel', { vid, marinaId, requestId });
export const sendRequestMessage = (vid: string, marinaId: string, requestId: string, body: string) =>
  post('requests/message', { vid, marinaId, requestId, body });
export const markRequestRead = (vid: string, marinaId: string, requestId: string) => post('requests/read', { vid, marinaId, requestId });

export async function listMyRequests(vid: string): Promise<Listed<ServiceRequest, 'requests'>> {
  const a = await call('requests/mine', { qs: { vid } });
  return a.ok ? { ok: true, requests: parseRequestList(a.requests) } : a;
}

/** The vessel's requests at one marina, live. */
export function watchMyRequests(
  marinaId: string,
  vid: string,
  onRequests: (requests: ServiceRequest[]) => void,
  onError?: (e: ListenError) => void,
): () => void {
  return subscribeQuery(
    { collection: `marinas/${marinaId}/serviceRequests`, where: [{ field: 'vid', op: '==', value: vid }], limit: WATCH_LIMIT },
    (snap) =>
      onRequests(snap.docs.map((d) => parseServiceRequest(d.data(), { docId: d.id, marinaId })).filter((r): r is ServiceRequest => r !== null)),
    onError,
  );
}

/** A request's messages, newest 200, oldest first. */
export function watchRequestMessages(
  marinaId: string,
  requestId: string,
  onMessages: (messages: RequestMessage[]) => void,
  onError?: (e: ListenError) => void,
): () => void {
  return subscribeQuery(
    { collection: `marinas/${marinaId}/serviceRequests/${requestId}/messages`, orderBy: { field: 'at', dir: 'desc' }, limit: MESSAGE_READ_LIMIT },
    (snap) => onMessages(orderMessages(snap.docs.map((d) => parseRequestMessage(d.id, d.data())).filter((m): m is RequestMessage => m !== null))),
    onError,
  );
}
