// "Your marina requests": the vessel's requests for marinas not listed yet, the form that
// sends one, and the outcome of the last one sent. A listed or added marina can be joined
// from here while the vessel has no marina.

import { useCallback, useEffect, useState } from 'react';

import { myMarinaRequests, requestMarina } from '../marinaCalls';
import { marinaRequestOutcome, REQUEST_STATUS_LABELS, requestLabel, type MarinaRequest, type MarinaRequestOutcome } from '../marinaRecords';
import { MarinaRequestForm } from './MarinaRequestForm';

export interface MarinaRequestsProps {
  vid: string;
  /** The name the form starts with (the search text). */
  startName: string;
  /** The search found nothing: the request button is the way on. */
  emphasize: boolean;
  /** The vessel already has a marina: nothing is offered to join. */
  hasMarina: boolean;
  formOpen: boolean;
  setFormOpen(open: boolean): void;
  onJoin(marinaId: string, name: string): void;
  busy: boolean;
}

export function MarinaRequests({ vid, startName, emphasize, hasMarina, formOpen, setFormOpen, onJoin, busy }: MarinaRequestsProps) {
  const [requests, setRequests] = useState<MarinaRequest[]>([]);
  const [outcome, setOutcome] = useState<MarinaRequestOutcome | null>(null);
  const [sending, setSending] = useState(false);

  const reload = useCallback(async () => {
    const answer = await myMarinaRequests(vid);
    setRequests(answer.ok ? answer.requests : []);
  }, [vid]);

  useEffect(() => {
    let live = true;
    void myMarinaRequests(vid).then((answer) => {
      if (live) setRequests(answer.ok ? answer.requests : []);
    });
    return () => {
      live = false;
    };
  }, [vid]);

  const send = async (body: Record<string, string | number>) => {
    if (sending) return;
    setSending(true);
    try {
      const answer = await requestMarina(vid, body);
      const result = marinaRequestOutcome(answer);
      setOutcome(result);
      if (result.kind === 'sent') setFormOpen(false);
      await reload();
    } finally {
      setSending(false);
    }
  };

  const refusedOutcome = outcome?.kind === 'error';
  return (
    <div className="community-card marina-requests">
      {requests.length > 0 && (
        <>
          <h4>Your marina requests</h4>
          <ul className="marina-request-list">
            {requests.map((r) => (
              <li key={r.requestId}>
                <span>{`${requestLabel(r)} · ${REQUEST_STATUS_LABELS[r.status]}`}</span>
                {r.status === 'declined' && r.declineReason && <p className="note">{r.declineReason}</p>}
                {r.status === 'added' && r.marinaId && !hasMarina && (
                  <button type="button" className="btn-secondary" disabled={busy} onClick={() => onJoin(r.marinaId, r.marinaName || r.name)}>
                    {`Join ${r.marinaName || r.name}`}
                  </button>
                )}
              </li>
            ))}
          </ul>
        </>
      )}
      {formOpen ? (
        <MarinaRequestForm startName={startName} busy={sending} onSend={(body) => void send(body)} onCancel={() => setFormOpen(false)} />
      ) : (
        <div className="community-row">
          <button type="button" className={emphasize ? 'btn-primary' : 'btn-secondary'} onClick={() => setFormOpen(true)}>
            My marina isn’t listed — request it
          </button>
        </div>
      )}
      {outcome && (
        <div className="community-row">
          <p role={refusedOutcome ? 'alert' : 'status'} className={refusedOutcome ? 'community-outcome-error' : 'community-outcome-ok'}>
            {outcome.text}
          </p>
          {outcome.kind === 'listed' && !hasMarina && (
            <button type="button" className="btn-secondary" disabled={busy} onClick={() => onJoin(outcome.marinaId, outcome.name)}>
              {`Join ${outcome.name || 'this marina'}`}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
