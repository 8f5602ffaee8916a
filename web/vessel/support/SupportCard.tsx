// The support card: the member's tickets, one conversation, a new ticket with the
// diagnostics text attached, and a bug report with its structured report and screenshot.
// One action runs at a time; every failure is one red line and keeps what was typed.

import { useCallback, useEffect, useState, type ReactNode } from 'react';

import { formatDateTime } from '../../core/store/vesselTime';
import type { BugReportParts } from './bugReport';
import { SUPPORT_SETTINGS } from './supportLinks';
import {
  TICKET_STATUS_LABELS,
  bugReportSubject,
  isSettled,
  ticketName,
  type NewTicket,
  type Ticket,
  type TicketMessage,
} from './tickets';
import type { ScreenshotOutcome } from './screenshot';
import { messageOf } from '../../core/base/guards';

export interface SupportCardCalls {
  listTickets(uid: string): Promise<Ticket[]>;
  loadTicketMessages(id: string): Promise<TicketMessage[]>;
  createTicket(t: NewTicket): Promise<string>;
  attachBugReport(id: string, report: unknown, screenshot: string | null): Promise<string>;
  replyToTicket(id: string, text: string): Promise<void>;
  resolveTicket(id: string): Promise<void>;
  /** The plain diagnostics text a new ticket may carry. */
  diagnosticsText(): string;
  /** The structured report of the ticked parts, and the ticket's structured diagnostics. */
  bugReport(parts: BugReportParts): Record<string, unknown>;
  structured(parts: BugReportParts): Record<string, unknown>;
  prepareScreenshot(file: File): Promise<ScreenshotOutcome>;
}

export interface SupportCardProps {
  uid: string | null;
  email: string | null;
  vehicleId: string | null;
  calls: SupportCardCalls;
}

const T = Object.freeze({
  signedOut: 'Sign in to open a support ticket and follow its replies here.',
  newTicket: '✉️ New ticket',
  reportBug: '🐞 Report a bug',
  loading: 'Loading your tickets…',
  none: "No tickets yet. Open one and we'll reply here — and by email.",
  loadFailed: 'Could not load your tickets.',
  back: '← Back',
  loadingConversation: 'Loading the conversation…',
  noMessages: 'No messages on this ticket yet.',
  replyPlaceholder: 'Write a reply…',
  sendReply: 'Send reply',
  sending: 'Sending…',
  markResolved: 'Mark resolved',
  reopens: 'Replying reopens a ticket, even one already resolved.',
  conversationFailed: 'Could not load that conversation.',
  replyFailed: 'Could not send that reply.',
  updateFailed: 'Could not update that ticket.',
  subject: 'Subject',
  describe: 'What happened? What were you doing at the time?',
  attachDiagnostics: 'Attach diagnostics (build, devices, recent events)',
  seeAttached: "See what's attached",
  ticketNote: "No passwords, and not your location. To add a screenshot, reply with it to the email you'll get, and it will land on this ticket.",
  openTicket: 'Open ticket',
  bugDescribe: 'What went wrong? What were you doing?',
  partApp: 'App and build, device, screen you were on',
  partErrors: 'Recent errors and failed requests (no contents)',
  partVessel: 'Vessel, devices, recent events, connection state',
  screenshot: 'Attach a screenshot',
  remove: 'Remove',
  bugNote: 'No passwords, tokens, or your location.',
  sendReport: 'Send report',
  reportFailed: 'Could not file that report.',
});

type View =
  | { kind: 'list' }
  | { kind: 'conversation'; ticket: Ticket }
  | { kind: 'new' }
  | { kind: 'bug' };

function Line({ error }: { error: string | null }) {
  return error ? (
    <p role="alert" className="support-error">
      {error}
    </p>
  ) : null;
}

export function SupportCard({ uid, vehicleId, calls }: SupportCardProps) {
  const [view, setView] = useState<View>({ kind: 'list' });
  const [tickets, setTickets] = useState<Ticket[] | null>(null);
  const [messages, setMessages] = useState<TicketMessage[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [reply, setReply] = useState('');
  const [subject, setSubject] = useState('');
  const [description, setDescription] = useState('');
  const [withDiagnostics, setWithDiagnostics] = useState(true);
  const [showAttached, setShowAttached] = useState(false);
  const [parts, setParts] = useState<BugReportParts>({ app: true, errors: true, vessel: true });
  const [shot, setShot] = useState<string | null>(null);

  const reloadList = useCallback(() => {
    if (!uid) return;
    setTickets(null);
    calls.listTickets(uid).then(setTickets, () => {
      setTickets([]);
      setError(T.loadFailed);
    });
  }, [uid, calls]);

  useEffect(() => reloadList(), [reloadList]);

  const openConversation = (ticket: Ticket) => {
    setView({ kind: 'conversation', ticket });
    setMessages(null);
    setError(null);
    calls.loadTicketMessages(ticket.id).then(setMessages, () => {
      setMessages([]);
      setError(T.conversationFailed);
    });
  };

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };

  if (!uid) {
    return (
      <div className="glass-card support-card">
        <h2>Support</h2>
        <p>{T.signedOut}</p>
        <AbuseLine />
      </div>
    );
  }

  let body: ReactNode;
  if (view.kind === 'conversation') {
    const t = view.ticket;
    body = (
      <>
        <button type="button" className="btn-secondary" disabled={busy} onClick={() => setView({ kind: 'list' })}>
          {T.back}
        </button>
        <h3>{`${ticketName(t)} ${t.subject}`}</h3>
        <span className="support-status">{TICKET_STATUS_LABELS[t.status]}</span>
        {messages === null ? (
          <p role="status">{T.loadingConversation}</p>
        ) : messages.length === 0 ? (
          <p>{T.noMessages}</p>
        ) : (
          <ul className="support-messages">
            {messages.map((m) => (
              <li key={m.id}>
                <div className="note">{`${m.authorRole === 'operator' ? 'Support' : 'You'} · ${m.createdAt ? formatDateTime(m.createdAt) : '—'}`}</div>
                <div className="support-message-body">{m.body}</div>
              </li>
            ))}
          </ul>
        )}
        <textarea className="form-input" placeholder={T.replyPlaceholder} value={reply} onChange={(e) => setReply(e.target.value)} />
        <Line error={error} />
        <button
          type="button"
          className="btn-primary"
          disabled={busy}
          onClick={() =>
            void run(async () => {
              try {
                await calls.replyToTicket(t.id, reply);
                setReply('');
                openConversation(t);
                reloadList();
              } catch (e) {
                setError(messageOf(e, T.replyFailed) === 'Write a reply first.' ? 'Write a reply first.' : T.replyFailed);
              }
            })
          }
        >
          {busy ? T.sending : T.sendReply}
        </button>
        {!isSettled(t.status) && (
          <button
            type="button"
            className="btn-secondary"
            disabled={busy}
            onClick={() =>
              void run(async () => {
                try {
                  await calls.resolveTicket(t.id);
                  setView({ kind: 'conversation', ticket: { ...t, status: 'resolved' } });
                  reloadList();
                } catch {
                  setError(T.updateFailed);
                }
              })
            }
          >
            {T.markResolved}
          </button>
        )}
        <p className="note">{T.reopens}</p>
      </>
    );
  } else if (view.kind === 'new') {
    body = (
      <>
        <label className="form-label" htmlFor="support-subject">
          {T.subject}
        </label>
        <input id="support-subject" className="form-input" maxLength={200} value={subject} onChange={(e) => setSubject(e.target.value)} />
        <textarea className="form-input" aria-label={T.describe} placeholder={T.describe} value={description} onChange={(e) => setDescription(e.target.value)} />
        <label className="form-label">
          <input type="checkbox" checked={withDiagnostics} onChange={(e) => setWithDiagnostics(e.target.checked)} /> {T.attachDiagnostics}
        </label>
        <button type="button" className="btn-secondary" onClick={() => setShowAttached((v) => !v)}>
          {T.seeAttached}
        </button>
        {showAttached && <textarea className="form-input support-attached" readOnly value={calls.diagnosticsText()} />}
        <p className="note">{T.ticketNote}</p>
        <Line error={error} />
        <button
          type="button"
          className="btn-primary"
          disabled={busy || subject.trim() === '' || description.trim() === ''}
          onClick={() =>
            void run(async () => {
              try {
                await calls.createTicket({ subject, body: description, vehicleId, diagnostics: withDiagnostics ? calls.diagnosticsText() : null });
                setSubject('');
                setDescription('');
                setView({ kind: 'list' });
                reloadList();
              } catch (e) {
                setError(messageOf(e, 'Could not file that ticket.'));
              }
            })
          }
        >
          {busy ? T.sending : T.openTicket}
        </button>
        <button type="button" className="btn-secondary" disabled={busy} onClick={() => setView({ kind: 'list' })}>
          {T.back}
        </button>
      </>
    );
  } else if (view.kind === 'bug') {
    const box = (key: keyof BugReportParts, label: string) => (
      <label className="form-label" key={key}>
        <input type="checkbox" checked={parts[key]} onChange={(e) => setParts((p) => ({ ...p, [key]: e.target.checked }))} /> {label}
      </label>
    );
    body = (
      <>
        <textarea className="form-input" aria-label={T.bugDescribe} placeholder={T.bugDescribe} value={description} onChange={(e) => setDescription(e.target.value)} />
        {box('app', T.partApp)}
        {box('errors', T.partErrors)}
        {box('vessel', T.partVessel)}
        <label className="form-label">
          {T.screenshot}{' '}
          <input
            type="file"
            accept="image/*"
            onChange={(e) => {
              const file = e.target.files?.[0];
              if (!file) return;
              void calls.prepareScreenshot(file).then((out) => {
                if (out.ok) setShot(out.dataUrl);
                else setError(out.error);
              });
            }}
          />
        </label>
        {shot && (
          <div>
            <img className="support-shot" src={shot} alt="Screenshot to attach" />
            <button type="button" className="btn-secondary" onClick={() => setShot(null)}>
              {T.remove}
            </button>
          </div>
        )}
        <button type="button" className="btn-secondary" onClick={() => setShowAttached((v) => !v)}>
          {T.seeAttached}
        </button>
        {showAttached && <textarea className="form-input support-attached" readOnly value={JSON.stringify(calls.bugReport(parts), null, 2)} />}
        <p className="note">{T.bugNote}</p>
        <Line error={error} />
        <button
          type="button"
          className="btn-primary"
          disabled={busy || description.trim() === ''}
          onClick={() =>
            void run(async () => {
              let id: string;
              try {
                id = await calls.createTicket({ subject: bugReportSubject(description), body: description, vehicleId, structured: calls.structured(parts) });
              } catch {
                setError(T.reportFailed);
                return;
              }
              try {
                await calls.attachBugReport(id, calls.bugReport(parts), shot);
              } catch (e) {
                setError(`Your ticket was filed, but the bug report could not be attached: ${messageOf(e, 'unknown error')}`);
                reloadList();
                return;
              }
              setDescription('');
              setShot(null);
              setView({ kind: 'list' });
              reloadList();
            })
          }
        >
          {busy ? T.sending : T.sendReport}
        </button>
        <button type="button" className="btn-secondary" disabled={busy} onClick={() => setView({ kind: 'list' })}>
          {T.back}
        </button>
      </>
    );
  } else {
    body = (
      <>
        <div className="support-actions">
          <button type="button" className="btn-primary" onClick={() => (setError(null), setView({ kind: 'new' }))}>
            {T.newTicket}
          </button>
          <button type="button" className="btn-secondary" onClick={() => (setError(null), setView({ kind: 'bug' }))}>
            {T.reportBug}
          </button>
        </div>
        <Line error={error} />
        {tickets === null ? (
          <p role="status">{T.loading}</p>
        ) : tickets.length === 0 ? (
          <p>{T.none}</p>
        ) : (
          <ul className="support-tickets">
            {tickets.map((t) => (
              <li key={t.id}>
                <button type="button" className="support-ticket-row" onClick={() => openConversation(t)}>
                  <span>{`${ticketName(t)} ${t.subject}`}</span>
                  <span className="note">{t.lastMessageAt ? formatDateTime(t.lastMessageAt) : '—'}</span>
                  <span className="support-status">{TICKET_STATUS_LABELS[t.status]}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </>
    );
  }

  return (
    <div className="glass-card support-card">
      <h2>Support</h2>
      {body}
      <AbuseLine />
    </div>
  );
}

function AbuseLine() {
  return (
    <p className="note">
      Report abuse: <a href={`mailto:${SUPPORT_SETTINGS.abuseEmail}`}>{SUPPORT_SETTINGS.abuseEmail}</a>
    </p>
  );
}
