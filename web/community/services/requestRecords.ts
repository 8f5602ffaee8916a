// Service requests and their messages as the marina's `serviceRequests` documents and the
// `requests/mine` list carry them: texts cut to size, times read from either form the
// service writes, entries that are no request dropped; their order, merge, progress steps,
// field lines and the sentence for a failed call.

import { isPlainObject } from '../../core/base/guards';
import { isMissingRouteError, NEXT_SERVER_UPDATE_TEXT, type DocksFailure } from '../../core/cloud/docksApi';
import { answerSentence, callErrorText } from '../base/docksAnswers';

export { answerSentence, callErrorText };
import { FUEL_OPTIONS } from './serviceForm';
import { isServiceKind, type ServiceKind } from './catalogue';
import type { ChipTone } from '../stays/stayRecords';

export const REQUEST_STATUSES = ['new', 'acknowledged', 'scheduled', 'in_progress', 'done', 'cancelled', 'declined'] as const;
export type RequestStatus = (typeof REQUEST_STATUSES)[number];

export interface ServiceRequest {
  requestId: string;
  marinaId: string;
  status: RequestStatus;
  kind: ServiceKind;
  kindLabel: string;
  title: string;
  details: string;
  marinaName: string;
  assigneeName: string;
  declineReason: string;
  priceNote: string;
  vid: string;
  wantedAt: number;
  scheduledAt: number;
  createdAt: number;
  updatedAt: number;
  closedAt: number;
  lastMessageAt: number;
  deliverToBoat: boolean;
  unreadForCrew: boolean;
  /** Key → value as text. */
  fields: Record<string, string>;
  priority: 'urgent' | 'normal';
}

/**
 * Epoch ms of a time field: a timestamp object ({seconds, nanoseconds}, or with leading
 * underscores), else a positive number, else 0.
 */
export function timeField(v: unknown): number {
  if (isPlainObject(v)) {
    const seconds = typeof v.seconds === 'number' ? v.seconds : v._seconds;
    const nanos = typeof v.nanoseconds === 'number' ? v.nanoseconds : v._nanoseconds;
    if (typeof seconds !== 'number' || !Number.isFinite(seconds)) return 0;
    const ms = seconds * 1000 + (typeof nanos === 'number' && Number.isFinite(nanos) ? Math.floor(nanos / 1e6) : 0);
    return ms > 0 ? ms : 0;
  }
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0;
}

const cut = (v: unknown, n: number): string => (typeof v === 'string' ? v.slice(0, n) : '');
const nonEmpty = (v: unknown): string => (typeof v === 'string' && v.trim() !== '' ? v : '');

function requestFields(v: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!isPlainObject(v)) return out;
  let taken = 0;
  for (const [key, value] of Object.entries(v)) {
    if (taken >= 10) break;
    if (typeof value === 'string' || (typeof value === 'number' && Number.isFinite(value))) {
      out[key] = String(value).slice(0, 200);
      taken++;
    }
  }
  return out;
}

export function parseServiceRequest(raw: unknown, where: { docId?: string; marinaId?: string } = {}): ServiceRequest | null {
  if (!isPlainObject(raw)) return null;
  const requestId = nonEmpty(raw.requestId) || nonEmpty(raw.id) || (where.docId ?? '');
  const marinaId = nonEmpty(raw.marinaId) || (where.marinaId ?? '');
  if (!requestId || !marinaId) return null;
  if (!REQUEST_STATUSES.includes(raw.status as RequestStatus)) return null;
  const title = cut(raw.title, 80);
  return {
    requestId,
    marinaId,
    status: raw.status as RequestStatus,
    kind: isServiceKind(raw.kind) ? raw.kind : 'general_office',
    kindLabel: cut(raw.kindLabel, 40) || title || 'Service request',
    title,
    details: cut(raw.details, 2000),
    marinaName: cut(raw.marinaName, 120),
    assigneeName: cut(raw.assigneeName, 120),
    declineReason: cut(raw.declineReason, 500),
    priceNote: cut(raw.priceNote, 80),
    vid: typeof raw.vid === 'string' ? raw.vid : '',
    wantedAt: timeField(raw.wantedAt),
    scheduledAt: timeField(raw.scheduledAt),
    createdAt: timeField(raw.createdAt),
    updatedAt: timeField(raw.updatedAt),
    closedAt: timeField(raw.closedAt),
    lastMessageAt: timeField(raw.lastMessageAt),
    deliverToBoat: raw.deliverToBoat === true,
    unreadForCrew: raw.unreadForCrew === true,
    fields: requestFields(raw.fields),
    priority: raw.priority === 'urgent' ? 'urgent' : 'normal',
  };
}

export function parseRequestList(list: unknown): ServiceRequest[] {
  if (!Array.isArray(list)) return [];
  return list.map((entry) => parseServiceRequest(entry)).filter((r): r is ServiceRequest => r !== null);
}

const STATUS_LABELS: Record<RequestStatus, string> = {
  new: 'Requested',
  acknowledged: 'Acknowledged',
  scheduled: 'Scheduled',
  in_progress: 'In progress',
  done: 'Done',
  cancelled: 'Cancelled',
  declined: 'Declined',
};

export const requestStatusLabel = (status: RequestStatus): string => STATUS_LABELS[status];

export function requestTone(status: RequestStatus): ChipTone {
  if (status === 'new' || status === 'acknowledged') return 'pending';
  if (status === 'declined') return 'bad';
  if (status === 'cancelled') return 'muted';
  return 'good';
}

export const isOpenRequest = (r: Pick<ServiceRequest, 'status'>): boolean =>
  r.status !== 'done' && r.status !== 'cancelled' && r.status !== 'declined';

export const isCancellableRequest = (r: Pick<ServiceRequest, 'status'>): boolean =>
  r.status === 'new' || r.status === 'acknowledged' || r.status === 'scheduled';

/** Open requests first; each group newest first (open by creation, closed by closing); then by id. */
export function compareRequests(a: ServiceRequest, b: ServiceRequest): number {
  const openA = isOpenRequest(a);
  const openB = isOpenRequest(b);
  if (openA !== openB) return openA ? -1 : 1;
  const when = (r: ServiceRequest) => (openA ? r.createdAt : r.closedAt || r.updatedAt);
  if (when(a) !== when(b)) return when(b) - when(a);
  return a.requestId < b.requestId ? -1 : a.requestId > b.requestId ? 1 : 0;
}

export const orderRequests = (list: readonly ServiceRequest[]): ServiceRequest[] => [...list].sort(compareRequests);

const requestKey = (r: { marinaId: string; requestId: string }) => `${r.marinaId}\n${r.requestId}`;

/** The listed requests with the listened documents laid over them, keeping the listed marina name. */
export function mergeRequests(listed: readonly ServiceRequest[], listened: readonly ServiceRequest[]): ServiceRequest[] {
  const byKey = new Map<string, ServiceRequest>();
  for (const r of listed) byKey.set(requestKey(r), r);
  for (const r of listened) {
    const before = byKey.get(requestKey(r));
    byKey.set(requestKey(r), { ...r, marinaName: r.marinaName || before?.marinaName || '' });
  }
  return orderRequests([...byKey.values()]);
}

export type StepState = 'done' | 'current' | 'todo';

export interface ProgressStep {
  status: RequestStatus;
  label: string;
  state: StepState;
}

const FORWARD: readonly RequestStatus[] = ['new', 'acknowledged', 'scheduled', 'in_progress', 'done'];

export function requestProgress(r: Pick<ServiceRequest, 'status' | 'scheduledAt'>): ProgressStep[] {
  const step = (status: RequestStatus, state: StepState): ProgressStep => ({ status, label: STATUS_LABELS[status], state });
  if (r.status === 'declined' || r.status === 'cancelled') return [step('new', 'done'), step(r.status, 'current')];
  const at = FORWARD.indexOf(r.status);
  return FORWARD.map((status, i) => step(status, i < at ? 'done' : i === at ? (status === 'done' ? 'done' : 'current') : 'todo')).filter(
    (s) => !(s.status === 'scheduled' && s.state === 'done' && !r.scheduledAt),
  );
}

const FIELD_LABELS: Record<string, string> = {
  fuelType: 'Fuel',
  gallons: 'Gallons',
  partySize: 'Party of',
  carrier: 'Carrier',
  expectedDate: 'Expected',
};

/** "<label>: <value>" for each field, by key; the fuel type by its option's label. */
export function requestFieldLines(fields: Readonly<Record<string, string>>): string[] {
  return Object.keys(fields)
    .sort()
    .map((key) => {
      const value = key === 'fuelType' ? (FUEL_OPTIONS.find((o) => o.value === fields[key])?.label ?? fields[key]) : fields[key];
      return `${FIELD_LABELS[key] ?? key}: ${value}`;
    });
}

export interface RequestMessage {
  messageId: string;
  by: 'crew' | 'staff';
  uid: string;
  authorName: string;
  body: string;
  at: number;
}

export const MESSAGE_READ_LIMIT = 200;
export const MESSAGE_MAX_CHARS = 2000;

export function parseRequestMessage(docId: string, raw: unknown): RequestMessage | null {
  if (!isPlainObject(raw) || (raw.by !== 'crew' && raw.by !== 'staff')) return null;
  const body = cut(raw.body, MESSAGE_MAX_CHARS);
  if (body.trim() === '') return null;
  return { messageId: docId, by: raw.by, uid: cut(raw.uid, 128), authorName: cut(raw.authorName, 120), body, at: timeField(raw.at) };
}

/** Oldest first, ties by id. */
export const orderMessages = (list: readonly RequestMessage[]): RequestMessage[] =>
  [...list].sort((a, b) => a.at - b.at || (a.messageId < b.messageId ? -1 : a.messageId > b.messageId ? 1 : 0));

/** The refusal code of a marina that takes no requests in the app (the page and the service agree on it). */
export const REQUESTS_NOT_OFFERED = 'requests_not_offered';

export const SERVICE_TEXTS = Object.freeze({
  nextServerUpdate: NEXT_SERVER_UPDATE_TEXT,
  notOffered: 'This marina doesn’t offer service requests in the app.',
  forbidden: 'This boat can’t request that service at this marina.',
  badRequest: 'The marina could not accept that request as filled in.',
  tooMany: 'Too many requests today. Try again tomorrow, or call the marina.',
  fallback: 'Something went wrong. Try again.',
});

export const isNotOffered = (a: { ok: boolean; code?: unknown }): boolean => !a.ok && a.code === REQUESTS_NOT_OFFERED;

/** The answer's one sentence for the user. */
export function serviceErrorText(answer: DocksFailure, fallback: string = SERVICE_TEXTS.fallback): string {
  if (isMissingRouteError(answer)) return NEXT_SERVER_UPDATE_TEXT;
  if (isNotOffered(answer)) return SERVICE_TEXTS.notOffered;
  const own = answerSentence(answer);
  if (own) return own;
  if (answer.status === 403) return SERVICE_TEXTS.forbidden;
  if (answer.status === 400) return SERVICE_TEXTS.badRequest;
  if (answer.status === 429) return SERVICE_TEXTS.tooMany;
  return fallback;
}
