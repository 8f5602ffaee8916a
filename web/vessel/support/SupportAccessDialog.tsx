// The dialog in which a member answers support staff's requests to connect to their station
// or hub: approve for a chosen length, deny, or end a session that is open. It re-reads the
// requests on mount, when the page is shown again and when a push message says a request
// arrived; what the member closed stays hidden for the page's lifetime.

import { useCallback, useEffect, useRef, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { formatTime } from '../../core/store/vesselTime';
import {
  approveSupportRequest,
  denySupportRequest,
  endSupportSession,
  listSupportRequests,
  minutesLabel,
  supportMinuteChoices,
  type SupportAnswer,
  type SupportCallOptions,
  type SupportRequest,
} from './supportAccess';

export interface SupportAccessCalls {
  list(): Promise<SupportAnswer<SupportRequest[]>>;
  approve(request: SupportRequest, minutes: number): Promise<SupportAnswer>;
  deny(sid: string): Promise<SupportAnswer>;
  end(sid: string): Promise<SupportAnswer>;
}

export function supportAccessCalls(options: SupportCallOptions = {}): SupportAccessCalls {
  return {
    list: () => listSupportRequests(options),
    approve: (r, m) => approveSupportRequest(r, m, options),
    deny: (sid) => denySupportRequest(sid, options),
    end: (sid) => endSupportSession(sid, options),
  };
}

export const SUPPORT_ACCESS_TEXTS = Object.freeze({
  requested: 'Support access requested',
  opened: 'Support access opened',
  ended: 'Support access ended',
  failed: 'That did not work. Try again.',
  approve: 'Approve',
  deny: 'Deny',
  end: 'End session',
  working: 'Working…',
  close: 'Close',
  howLong: 'For how long?',
});

const stationOf = (r: SupportRequest) => r.deviceName ?? 'your station';
const requestKey = (r: SupportRequest) => `${r.sid}:${r.state}`;

// Closed requests stay closed while the page lives, even if the dialog is drawn again.
const closedForPage = new Set<string>();

export interface SupportAccessDialogProps {
  signedIn: boolean;
  calls?: SupportAccessCalls;
}

export function SupportAccessDialog({ signedIn, calls: given }: SupportAccessDialogProps) {
  const calls = useRef(given ?? supportAccessCalls()).current;
  const [requests, setRequests] = useState<SupportRequest[]>([]);
  const [ended, setEnded] = useState<string[]>([]);
  const [busy, setBusy] = useState<Set<string>>(new Set());
  const [failed, setFailed] = useState<Set<string>>(new Set());
  const [chosen, setChosen] = useState<Record<string, number>>({});
  const [, redraw] = useState(0);

  const reload = useCallback(() => {
    void calls.list().then((a) => {
      if (a.ok) setRequests(a.body);
    });
  }, [calls]);

  useEffect(() => {
    if (!signedIn) return;
    reload();
    const onVisible = () => {
      if (document.visibilityState !== 'hidden') reload();
    };
    document.addEventListener('visibilitychange', onVisible);
    const stop = onWindowEvent(WINDOW_EVENTS.supportRequestsRefresh, reload);
    return () => {
      document.removeEventListener('visibilitychange', onVisible);
      stop();
    };
  }, [signedIn, reload]);

  if (!signedIn) return null;
  const shown = requests.filter((r) => !closedForPage.has(requestKey(r)));
  if (shown.length === 0 && ended.length === 0) return null;

  const act = (r: SupportRequest, run: () => Promise<SupportAnswer>, onOk?: () => void) => {
    setBusy((b) => new Set(b).add(r.sid));
    setFailed((f) => {
      const n = new Set(f);
      n.delete(r.sid);
      return n;
    });
    void run().then((a) => {
      setBusy((b) => {
        const n = new Set(b);
        n.delete(r.sid);
        return n;
      });
      if (a.ok) onOk?.();
      else setFailed((f) => new Set(f).add(r.sid));
      reload();
    });
  };

  const close = () => {
    for (const r of shown) closedForPage.add(requestKey(r));
    setEnded([]);
    redraw((n) => n + 1);
  };

  return (
    <div className="glass-card support-access" role="dialog" aria-label="Support access">
      {shown.map((r) => {
        const working = busy.has(r.sid);
        const choices = supportMinuteChoices(r.minutes);
        const minutes = chosen[r.sid] ?? choices[choices.length - 1];
        const override = r.consent === 'override';
        return (
          <section key={requestKey(r)} className="support-access-request">
            <h3>{r.state === 'requested' ? SUPPORT_ACCESS_TEXTS.requested : SUPPORT_ACCESS_TEXTS.opened}</h3>
            {r.state === 'requested' ? (
              <>
                <p>{`Quaybright support asks to connect to ${stationOf(r)}.`}</p>
                <p>{`Requested for ${r.minutes} minutes`}</p>
                {r.reason && (
                  <p>
                    Reason: <span>{r.reason}</span>
                  </p>
                )}
                <label className="form-label" htmlFor={`support-minutes-${r.sid}`}>
                  {SUPPORT_ACCESS_TEXTS.howLong}
                </label>
                <select
                  id={`support-minutes-${r.sid}`}
                  className="form-input"
                  value={minutes}
                  onChange={(e) => setChosen((c) => ({ ...c, [r.sid]: Number(e.target.value) }))}
                >
                  {choices.map((m) => (
                    <option key={m} value={m}>
                      {minutesLabel(m)}
                    </option>
                  ))}
                </select>
                <button type="button" className="btn-primary" disabled={working} onClick={() => act(r, () => calls.approve(r, minutes))}>
                  {working ? SUPPORT_ACCESS_TEXTS.working : SUPPORT_ACCESS_TEXTS.approve}
                </button>
                <button type="button" className="btn-secondary" disabled={working} onClick={() => act(r, () => calls.deny(r.sid))}>
                  {SUPPORT_ACCESS_TEXTS.deny}
                </button>
              </>
            ) : (
              <>
                <p>
                  {override
                    ? `Quaybright support opened access to ${stationOf(r)} without your approval.`
                    : `Quaybright support may connect to ${stationOf(r)}.`}
                </p>
                {r.expiresAt !== null && (
                  <p>{`Quaybright support may connect until ${formatTime(r.expiresAt, { hour: '2-digit', minute: '2-digit' })}.`}</p>
                )}
                <button
                  type="button"
                  className="btn-primary"
                  disabled={working}
                  onClick={() => act(r, () => calls.end(r.sid), () => setEnded((e) => [...e, stationOf(r)]))}
                >
                  {working ? SUPPORT_ACCESS_TEXTS.working : SUPPORT_ACCESS_TEXTS.end}
                </button>
              </>
            )}
            {failed.has(r.sid) && (
              <p role="alert" className="support-access-error">
                {SUPPORT_ACCESS_TEXTS.failed}
              </p>
            )}
          </section>
        );
      })}
      {ended.map((station, i) => (
        <section key={`ended-${i}`} className="support-access-request">
          <h3>{SUPPORT_ACCESS_TEXTS.ended}</h3>
          <p>{`The support session on ${station} has ended.`}</p>
        </section>
      ))}
      <button type="button" className="btn-secondary" onClick={close}>
        {SUPPORT_ACCESS_TEXTS.close}
      </button>
    </div>
  );
}
