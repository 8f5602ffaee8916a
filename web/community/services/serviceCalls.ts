// The service-request calls of a vessel at its marinas, over the marina service's `docksApi`
// as the stay calls (stays/stayCalls.ts), and the listeners that follow the vessel's own
// requests and their messages there. Every listener names the vessel or its request.

import { subscribeQuery } from '../../core/feed/listeners';
import type { DocksFailure } from '../../core/cloud/docksApi';
import { call, post, WATCH_LIMIT, type ListenError, type Listed } from '../stays/stayCalls';
import { parseCatalogue, type Catalogue } from './catalogue';
import {
  MESSAGE_READ_LIMIT,
  orderMessages,
  parseRequestList,
  parseRequestMessage,
  parseServiceRequest,
  type RequestMessage,
  type ServiceRequest,
} from './requestRecords';
import type { ServiceRequestBody } from './serviceForm';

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
