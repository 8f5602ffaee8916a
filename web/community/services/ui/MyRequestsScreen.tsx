// "My requests": the vessel's service requests at every marina, as listed and then followed
// live, with their progress, their messages and a cancel while one is possible.

import { useEffect, useMemo, useRef, useState } from 'react';

import { formatDateTime } from '../../../core/store/vesselTime';
import { cancelServiceRequest, listMyRequests, markRequestRead, watchMyRequests } from '../serviceCalls';
import { ConfirmQuestion, StateChip } from '../../stays/ui/stayParts';
import {
  callErrorText,
  isCancellableRequest,
  mergeRequests,
  requestFieldLines,
  requestProgress,
  requestStatusLabel,
  requestTone,
  serviceErrorText,
  type ServiceRequest,
} from '../requestRecords';
import { PICKED_TIME_FORMAT } from './ServiceRequestForm';
import { RequestMessages } from './RequestMessages';

export interface MyRequestsScreenProps {
  vid: string;
  /** Marina id → the name the caller knows it by. */
  marinaNames: Readonly<Record<string, string>>;
  /** A request to scroll to with its messages open. */
  focus?: { marinaId: string; requestId: string } | null;
  onBack(): void;
}

const keyOf = (r: { marinaId: string; requestId: string }) => `${r.marinaId}\n${r.requestId}`;
const when = (ms: number) => formatDateTime(ms, PICKED_TIME_FORMAT);
const STEP_MARK = { done: '✓ ', current: '● ', todo: '○ ' } as const;
const STEP_CLASSES = { done: 'request-step request-step-done', current: 'request-step request-step-current', todo: 'request-step request-step-todo' } as const;
type Line = { ok: boolean; text: string } | null;

export function MyRequestsScreen({ vid, marinaNames, focus = null, onBack }: MyRequestsScreenProps) {
  const [listed, setListed] = useState<ServiceRequest[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [listened, setListened] = useState<Record<string, ServiceRequest[]>>({});
  const [cancelled, setCancelled] = useState<ReadonlySet<string>>(new Set());
  const [openMessages, setOpenMessages] = useState<ReadonlySet<string>>(new Set());
  const [asking, setAsking] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<Line>(null);
  // Requests whose unread spell was already answered with a read.
  const readPosted = useRef(new Set<string>());
  const focused = useRef(false);

  useEffect(() => {
    let live = true;
    setListed(null);
    setLoadError(null);
    void listMyRequests(vid).then((a) => {
      if (!live) return;
      if (a.ok) setListed(a.requests);
      else setLoadError(callErrorText(a, 'Could not load your requests.'));
    });
    return () => {
      live = false;
    };
  }, [vid]);

  const marinaKey = useMemo(() => {
    if (listed === null) return '';
    const ids = new Set(listed.map((r) => r.marinaId));
    if (focus?.marinaId) ids.add(focus.marinaId);
    return [...ids].sort().join('\n');
  }, [listed, focus?.marinaId]);
  useEffect(() => {
    setListened({});
    const ids = marinaKey ? marinaKey.split('\n') : [];
    const stops = ids.map((m) => watchMyRequests(m, vid, (list) => setListened((all) => ({ ...all, [m]: list }))));
    return () => stops.forEach((stop) => stop());
  }, [marinaKey, vid]);

  const requests = useMemo(
    () =>
      mergeRequests(listed ?? [], Object.values(listened).flat()).map((r) =>
        cancelled.has(keyOf(r)) && r.status !== 'cancelled' ? { ...r, status: 'cancelled' as const } : r,
      ),
    [listed, listened, cancelled],
  );

  // A focused request opens its messages once it is listed, and comes into view.
  useEffect(() => {
    if (!focus || focused.current) return;
    const key = keyOf(focus);
    if (!requests.some((r) => keyOf(r) === key)) return;
    focused.current = true;
    setOpenMessages((set) => new Set([...set, key]));
    const el = (globalThis as { document?: Document }).document?.getElementById(`request-${focus.marinaId}-${focus.requestId}`);
    el?.scrollIntoView?.({ block: 'start' });
  }, [focus, requests]);

  // An open thread of a request unread for the crew is marked read, once per unread spell.
  useEffect(() => {
    for (const r of requests) {
      const key = keyOf(r);
      if (!r.unreadForCrew) {
        readPosted.current.delete(key);
        continue;
      }
      if (openMessages.has(key) && !readPosted.current.has(key)) {
        readPosted.current.add(key);
        void markRequestRead(vid, r.marinaId, r.requestId);
      }
    }
  }, [requests, openMessages, vid]);

  const header = (
    <>
      <div className="community-row">
        <button type="button" className="btn-secondary" onClick={onBack}>
          ‹ Home Port
        </button>
      </div>
      <h2>My requests</h2>
    </>
  );

  if (loadError !== null || listed === null) {
    return (
      <section className="glass-card community-card" aria-label="My requests">
        {header}
        <p role={loadError ? 'alert' : 'status'} className={loadError ? 'community-outcome-error' : 'note'}>
          {loadError ?? 'Loading…'}
        </p>
      </section>
    );
  }

  const cancel = async (r: ServiceRequest) => {
    setBusy(true);
    const answer = await cancelServiceRequest(vid, r.marinaId, r.requestId);
    setBusy(false);
    setAsking(null);
    if (!answer.ok) return setLine({ ok: false, text: serviceErrorText(answer, 'Could not cancel that.') });
    setCancelled((set) => new Set([...set, keyOf(r)]));
    setLine({ ok: true, text: 'Request cancelled.' });
  };

  const toggle = (key: string) =>
    setOpenMessages((set) => {
      const next = new Set(set);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  return (
    <section className="glass-card community-card" aria-label="My requests">
      {header}
      {requests.length === 0 && <p className="note">No service requests yet. A marina that offers services lists them under “Marina services”.</p>}
      {requests.map((r) => {
        const key = keyOf(r);
        const marina = r.marinaName || marinaNames[r.marinaId] || 'Marina';
        const facts = [
          r.wantedAt ? `Wanted ${when(r.wantedAt)}` : '',
          r.scheduledAt ? `Scheduled ${when(r.scheduledAt)}` : '',
          r.deliverToBoat ? 'To the boat' : '',
          r.priority === 'urgent' ? 'Urgent' : '',
          ...requestFieldLines(r.fields),
        ].filter((t) => t !== '');
        const showing = openMessages.has(key);
        return (
          <article key={key} id={`request-${r.marinaId}-${r.requestId}`} data-testid="service-request" className="community-block request-item">
            <div className="community-row">
              <strong>
                {r.kindLabel} · {marina}
              </strong>
              {r.unreadForCrew && <span className="request-unread-dot" role="img" aria-label="New message" />}
              <StateChip tone={requestTone(r.status)} label={requestStatusLabel(r.status)} testId="request-chip" />
            </div>
            {r.createdAt > 0 && <p className="note">Requested {when(r.createdAt)}</p>}
            {facts.length > 0 && <p className="note">{facts.join(' · ')}</p>}
            {r.priceNote && <p className="note">Price: {r.priceNote}</p>}
            {r.details && <p className="request-details">{r.details}</p>}
            {r.status === 'declined' && r.declineReason && <p className="note">“{r.declineReason}”</p>}
            <ol className="request-steps" aria-label="Progress">
              {requestProgress(r).map((s) => (
                <li key={s.status} className={STEP_CLASSES[s.state]}>
                  {STEP_MARK[s.state]}
                  {s.label}
                </li>
              ))}
            </ol>
            <div className="community-row">
              <button
                type="button"
                className="btn-secondary"
                aria-label={showing ? `Hide messages for ${r.kindLabel}` : `Show messages for ${r.kindLabel}`}
                aria-expanded={showing}
                onClick={() => toggle(key)}
              >
                {showing ? 'Hide messages' : 'Messages'}
              </button>
              {isCancellableRequest(r) && (
                <button type="button" className="btn-secondary" aria-label={`Cancel ${r.kindLabel}`} disabled={busy} onClick={() => setAsking(key)}>
                  Cancel
                </button>
              )}
            </div>
            {asking === key && <ConfirmQuestion question="Cancel this request?" yes="Yes, cancel" busy={busy} onYes={() => void cancel(r)} onNo={() => setAsking(null)} />}
            {showing && <RequestMessages vid={vid} marinaId={r.marinaId} requestId={r.requestId} marinaName={r.marinaName || marinaNames[r.marinaId] || ''} />}
          </article>
        );
      })}
      {line && (
        <p role={line.ok ? 'status' : 'alert'} className={line.ok ? 'community-outcome-ok' : 'community-outcome-error'}>
          {line.text}
        </p>
      )}
    </section>
  );
}
