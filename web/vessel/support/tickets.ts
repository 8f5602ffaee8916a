// Support tickets filed and answered inside the app: the ticket and message forms read
// from the cloud, the body rule that fits an attached diagnostics text into the ticket,
// and the ticket calls. Every write goes through `cloudWrite`; after creating and after
// replying support staff are told, and a failure of that notice is ignored.

import { isPlainObject } from '../../core/base/guards';
import { cloudQuery } from '../../core/cloud/cloudRead';
import { cloudWrite, type CloudCallOptions } from '../../core/cloud/cloudClient';
import type { DocSnapshot } from '../../core/cloud/cloudSnapshots';
import type { Outcome } from '../../core/base/result';

export const TICKET_STATUSES = ['new', 'waiting_on_support', 'waiting_on_customer', 'on_hold', 'resolved', 'closed'] as const;
export type TicketStatus = (typeof TICKET_STATUSES)[number];

export const TICKET_STATUS_LABELS: Readonly<Record<TicketStatus, string>> = Object.freeze({
  new: 'New',
  waiting_on_support: 'With support',
  waiting_on_customer: 'Needs your reply',
  on_hold: 'On hold',
  resolved: 'Resolved',
  closed: 'Closed',
});

export const TICKET_TEXTS = Object.freeze({
  noSubject: '(no subject)',
  enterSubject: 'Enter a subject.',
  describe: 'Describe the problem.',
  fileFailed: 'Could not file that ticket.',
  writeReply: 'Write a reply first.',
  diagnosticsHeading: '--- diagnostics (attached from the app) ---',
  truncated: '[diagnostics truncated to fit]',
});

export const SUBJECT_MAX = 200;
export const BODY_MAX = 10_000;
/** The least room the diagnostics must have left to be attached at all. */
export const DIAGNOSTICS_MIN_ROOM = 200;
const TRUNCATION_ALLOWANCE = 32;

export interface Ticket {
  id: string;
  subject: string;
  status: TicketStatus;
  ref: number | null;
  createdAt: number | null;
  updatedAt: number | null;
  lastMessageAt: number | null;
  reporterUid: string | null;
  vehicleId: string | null;
}

export interface TicketMessage {
  id: string;
  authorUid: string | null;
  authorRole: 'operator' | 'customer';
  body: string;
  createdAt: number | null;
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

export function ticketStatus(v: unknown): TicketStatus {
  return (TICKET_STATUSES as readonly unknown[]).includes(v) ? (v as TicketStatus) : 'new';
}

export function isSettled(status: TicketStatus): boolean {
  return status === 'resolved' || status === 'closed';
}

export function parseTicket(id: string, data: unknown): Ticket {
  const d = isPlainObject(data) ? data : {};
  const ref = num(d.ref);
  const createdAt = num(d.createdAt);
  const subject = typeof d.subject === 'string' && d.subject.trim() !== '' ? d.subject : TICKET_TEXTS.noSubject;
  return {
    id,
    subject,
    status: ticketStatus(d.status),
    ref: ref !== null && ref > 0 ? ref : null,
    createdAt,
    updatedAt: num(d.updatedAt),
    lastMessageAt: num(d.lastMessageAt) ?? createdAt,
    reporterUid: text(d.reporterUid),
    vehicleId: text(d.vehicleId),
  };
}

/** "#<ref>", else "#" and the first 6 characters of the id. */
export function ticketName(t: Pick<Ticket, 'id' | 'ref'>): string {
  return t.ref !== null ? `#${t.ref}` : `#${t.id.slice(0, 6)}`;
}

export function parseMessage(id: string, data: unknown): TicketMessage {
  const d = isPlainObject(data) ? data : {};
  return {
    id,
    authorUid: text(d.authorUid),
    authorRole: d.authorRole === 'operator' ? 'operator' : 'customer',
    body: typeof d.body === 'string' ? d.body : '',
    createdAt: num(d.createdAt),
  };
}

export type TextOutcome = Outcome<{ text: string }>;

/**
 * The ticket body: the description (trimmed, at most 10,000 characters) and, when at least
 * 200 characters of room remain after it and the heading, the diagnostics text, cut to fit
 * with a marker when it is longer than the room.
 */
export function composeTicketBody(description: string, diagnostics: string | null): TextOutcome {
  const desc = description.trim().slice(0, BODY_MAX);
  if (desc === '') return { ok: false, error: TICKET_TEXTS.describe };
  const diag = diagnostics?.trim() ?? '';
  if (diag === '') return { ok: true, text: desc };
  const head = `${desc}\n\n${TICKET_TEXTS.diagnosticsHeading}\n`;
  const room = BODY_MAX - head.length;
  if (room < DIAGNOSTICS_MIN_ROOM) return { ok: true, text: desc };
  const fitted = diag.length > room ? `${diag.slice(0, room - TRUNCATION_ALLOWANCE)}\n\n${TICKET_TEXTS.truncated}` : diag;
  return { ok: true, text: head + fitted };
}

export function ticketSubject(subject: string): TextOutcome {
  const s = subject.trim().slice(0, SUBJECT_MAX);
  return s === '' ? { ok: false, error: TICKET_TEXTS.enterSubject } : { ok: true, text: s };
}

/** A bug report's subject: "Bug report: " and the description's first line (at most 120). */
export function bugReportSubject(description: string): string {
  const first = description.trim().split('\n')[0].trim().slice(0, 120);
  return `Bug report: ${first}`;
}

export type TicketOptions = Pick<CloudCallOptions, 'fetchFn' | 'getIdToken'>;

const SNAPSHOT_OPTIONS = (o: TicketOptions): CloudCallOptions => ({ fetchFn: o.fetchFn, getIdToken: o.getIdToken });

/** The user's tickets, newest activity first. */
export async function listTickets(uid: string, options: TicketOptions = {}): Promise<Ticket[]> {
  const snap = await cloudQuery({ collection: 'tickets', where: [{ field: 'reporterUid', op: '==', value: uid }] }, SNAPSHOT_OPTIONS(options));
  return snap.docs
    .map((d: DocSnapshot) => parseTicket(d.id, d.data()))
    .sort((a, b) => (b.lastMessageAt ?? 0) - (a.lastMessageAt ?? 0));
}

/** A ticket's messages, oldest first. */
export async function loadTicketMessages(id: string, options: TicketOptions = {}): Promise<TicketMessage[]> {
  const snap = await cloudQuery({ collection: `tickets/${id}/messages` }, SNAPSHOT_OPTIONS(options));
  return snap.docs.map((d: DocSnapshot) => parseMessage(d.id, d.data())).sort((a, b) => (a.createdAt ?? 0) - (b.createdAt ?? 0));
}

export async function notifySupport(ticketId: string, event: 'created' | 'reply', options: TicketOptions = {}): Promise<void> {
  try {
    await cloudWrite('/api/support/notify', { ticketId, as: 'customer', event }, 'POST', options);
  } catch {
    // Support staff also see new activity in their own queue; the notice only hurries them.
  }
}

export interface NewTicket {
  subject: string;
  /** The description the user wrote. */
  body: string;
  vehicleId?: string | null;
  /** The plain diagnostics text to append, or null. */
  diagnostics?: string | null;
  /** The structured diagnostics sent beside the body. */
  structured?: Record<string, unknown> | null;
}

/** Files a ticket; answers its id. Throws with the user's sentence. */
export async function createTicket(t: NewTicket, options: TicketOptions = {}): Promise<string> {
  const subject = ticketSubject(t.subject);
  if (!subject.ok) throw new Error(subject.error);
  const body = composeTicketBody(t.body, t.diagnostics ?? null);
  if (!body.ok) throw new Error(body.error);
  const payload: Record<string, unknown> = { subject: subject.text, body: body.text };
  if (t.vehicleId) payload.vehicleId = t.vehicleId;
  if (t.structured) payload.diagnostics = t.structured;
  let answer: unknown;
  try {
    answer = await cloudWrite('/api/tickets', payload, 'POST', options);
  } catch {
    throw new Error(TICKET_TEXTS.fileFailed);
  }
  const id = isPlainObject(answer) ? text(answer.ticketId) : null;
  if (id === null) throw new Error(TICKET_TEXTS.fileFailed);
  void notifySupport(id, 'created', options);
  return id;
}

export async function attachBugReport(id: string, report: unknown, screenshot: string | null, options: TicketOptions = {}): Promise<string> {
  const body: Record<string, unknown> = { report };
  if (screenshot) body.screenshot = screenshot;
  const answer = await cloudWrite(`/api/tickets/${encodeURIComponent(id)}/bugreport`, body, 'POST', options);
  const reportId = isPlainObject(answer) ? text(answer.reportId) : null;
  if (reportId === null) throw new Error('The cloud did not name the attached report.');
  return reportId;
}

export async function replyToTicket(id: string, reply: string, options: TicketOptions = {}): Promise<void> {
  const body = reply.trim().slice(0, BODY_MAX);
  if (body === '') throw new Error(TICKET_TEXTS.writeReply);
  await cloudWrite(`/api/tickets/${encodeURIComponent(id)}/reply`, { body }, 'POST', options);
  void notifySupport(id, 'reply', options);
}

export async function resolveTicket(id: string, options: TicketOptions = {}): Promise<void> {
  await cloudWrite(`/api/tickets/${encodeURIComponent(id)}/status`, { status: 'resolved' }, 'POST', options);
}

export interface TicketDiagnosticsInput {
  appVersion: string;
  platform: string;
  arch: string | null;
  app?: { userAgent: string; timeZone: string; language: string } | null;
  vessel?: { vehicleId: string | null; deviceIds: readonly string[] } | null;
}

/** The structured diagnostics sent with a ticket, each field within its cap. */
export function ticketDiagnostics(i: TicketDiagnosticsInput): Record<string, unknown> {
  const out: Record<string, unknown> = {
    source: 'app',
    appVersion: i.appVersion,
    platform: i.platform.slice(0, 40),
    arch: i.arch === null ? null : i.arch.slice(0, 40),
  };
  if (i.app) {
    out.userAgent = i.app.userAgent.slice(0, 400);
    out.timeZone = i.app.timeZone.slice(0, 64);
    out.language = i.app.language.slice(0, 64);
  }
  if (i.vessel) {
    out.vehicleId = i.vessel.vehicleId ?? null;
    out.deviceIds = i.vessel.deviceIds.slice(0, 32).map((d) => d.slice(0, 200));
  }
  return out;
}
