// "My stays": the vessel's slip requests and away windows at every marina, as listed and
// then followed live at each marina the list names, with a cancel where one is possible.

import { useEffect, useMemo, useState } from 'react';

import { cancelAway, cancelStay, listMyStays, watchMyStays } from '../stayCalls';
import { callErrorText } from '../../base/docksAnswers';
import { stayRangeText } from '../dates';
import { isInStay, mergeStays, stayCancelAction, stayStateLabel, stayTone, type Stay } from '../stayRecords';
import { ConfirmQuestion, StateChip, useToday } from './stayParts';

export interface MyStaysScreenProps {
  vid: string;
  /** Marina id → the name the caller knows it by. */
  marinaNames: Readonly<Record<string, string>>;
  onBack(): void;
  /** Opens a marina's services; without it no stay offers them. */
  onOpenServices?: (marinaId: string) => void;
}

const keyOf = (s: Stay) => `${s.marinaId}\n${s.stayId}`;
type Line = { ok: boolean; text: string } | null;

export function MyStaysScreen({ vid, marinaNames, onBack, onOpenServices }: MyStaysScreenProps) {
  const today = useToday();
  const [listed, setListed] = useState<Stay[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [listened, setListened] = useState<Record<string, Stay[]>>({});
  const [cancelled, setCancelled] = useState<ReadonlySet<string>>(new Set());
  const [asking, setAsking] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<Line>(null);

  useEffect(() => {
    let live = true;
    setListed(null);
    setLoadError(null);
    void listMyStays(vid).then((a) => {
      if (!live) return;
      if (a.ok) setListed(a.stays);
      else setLoadError(callErrorText(a, 'Could not load your stays.'));
    });
    return () => {
      live = false;
    };
  }, [vid]);

  // The marinas the list names, as one text so the listeners change only when they do.
  const marinaKey = useMemo(() => [...new Set((listed ?? []).map((s) => s.marinaId))].sort().join('\n'), [listed]);
  useEffect(() => {
    setListened({});
    const ids = marinaKey ? marinaKey.split('\n') : [];
    const stops = ids.map((m) => watchMyStays(m, vid, (stays) => setListened((all) => ({ ...all, [m]: stays }))));
    return () => stops.forEach((stop) => stop());
  }, [marinaKey, vid]);

  if (loadError !== null || listed === null) {
    return (
      <section className="glass-card community-card" aria-label="My stays">
        <Header onBack={onBack} />
        <p role={loadError ? 'alert' : 'status'} className={loadError ? 'community-outcome-error' : 'note'}>
          {loadError ?? 'Loading…'}
        </p>
      </section>
    );
  }

  const stays = mergeStays(listed, Object.values(listened).flat()).map((s) => (cancelled.has(keyOf(s)) ? { ...s, state: 'cancelled' as const } : s));

  const cancel = async (stay: Stay) => {
    const action = stayCancelAction(stay.state);
    if (!action) return;
    setBusy(true);
    const answer = action === 'stays/away-cancel' ? await cancelAway(vid, stay.marinaId, stay.stayId) : await cancelStay(vid, stay.marinaId, stay.stayId);
    setBusy(false);
    setAsking(null);
    if (!answer.ok) return setLine({ ok: false, text: callErrorText(answer, 'Could not cancel that.') });
    setCancelled((set) => new Set([...set, keyOf(stay)]));
    setLine({ ok: true, text: action === 'stays/away-cancel' ? 'Away window withdrawn.' : 'Request cancelled.' });
  };

  return (
    <section className="glass-card community-card" aria-label="My stays">
      <Header onBack={onBack} />
      {stays.length === 0 && <p className="note">No slip requests yet. A marina that takes visiting boats offers “Request a slip” on its page.</p>}
      {stays.map((s) => {
        const range = stayRangeText(s.arrive, s.depart, today);
        const action = stayCancelAction(s.state);
        const away = action === 'stays/away-cancel';
        return (
          <article key={keyOf(s)} className="community-block stay-item" aria-label={`Stay ${range}`}>
            <div className="community-row">
              <strong>⚓ {s.marinaName || marinaNames[s.marinaId] || 'Marina'}</strong>
              <StateChip tone={stayTone(s.state)} label={stayStateLabel(s)} testId="stay-chip" />
            </div>
            <p className="note">{range}</p>
            {s.state === 'declined' && s.declineReason && <p className="note">“{s.declineReason}”</p>}
            <div className="community-row">
              {onOpenServices && isInStay(s, today) && (
                <button type="button" className="btn-secondary" onClick={() => onOpenServices(s.marinaId)}>
                  Marina services ›
                </button>
              )}
              {action && (
                <button
                  type="button"
                  className="btn-secondary"
                  aria-label={away ? `Cancel away window ${range}` : `Cancel stay ${range}`}
                  disabled={busy}
                  onClick={() => setAsking(keyOf(s))}
                >
                  Cancel
                </button>
              )}
            </div>
            {asking === keyOf(s) && (
              <ConfirmQuestion
                question={away ? 'Withdraw this away window?' : 'Cancel this request?'}
                yes="Yes, cancel"
                busy={busy}
                onYes={() => void cancel(s)}
                onNo={() => setAsking(null)}
              />
            )}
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

function Header({ onBack }: { onBack(): void }) {
  return (
    <>
      <div className="community-row">
        <button type="button" className="btn-secondary" onClick={onBack}>
          ‹ Home Port
        </button>
      </div>
      <h2>My stays</h2>
    </>
  );
}
