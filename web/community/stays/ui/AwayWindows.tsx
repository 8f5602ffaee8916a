// "I’m away": a seasonal slip holder tells its marina when the slip stands empty, so staff
// can offer it to visiting boats meanwhile, and withdraws such a window again.

import { useEffect, useState } from 'react';

import { isMissingRouteError, NEXT_SERVER_UPDATE_TEXT } from '../../../core/cloud/docksApi';
import { cancelAway, markAway, watchMyStays } from '../stayCalls';
import { answerSentence, callErrorText } from '../../base/docksAnswers';
import { addDays, AWAY_DATE_WORDS, checkDates, stayRangeText } from '../dates';
import { orderStays, type Stay } from '../stayRecords';
import { ConfirmQuestion, useToday } from './stayParts';

export interface AwayWindowsProps {
  vid: string;
  marinaId: string;
  marinaName?: string;
}

type Line = { ok: boolean; text: string } | null;

export function AwayWindows({ vid, marinaId, marinaName = '' }: AwayWindowsProps) {
  const today = useToday();
  const [stays, setStays] = useState<Stay[]>([]);
  const [withdrawn, setWithdrawn] = useState<ReadonlySet<string>>(new Set());
  const [asking, setAsking] = useState<string | null>(null);
  const [from, setFrom] = useState('');
  const [back, setBack] = useState('');
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<Line>(null);
  const [formGone, setFormGone] = useState<string | null>(null);

  useEffect(() => watchMyStays(marinaId, vid, setStays), [marinaId, vid]);

  const windows = orderStays(stays).filter((s) => s.state === 'away' && s.vid === vid && s.depart > today && !withdrawn.has(s.stayId));

  const withdraw = async (stay: Stay) => {
    setBusy(true);
    const answer = await cancelAway(vid, marinaId, stay.stayId);
    setBusy(false);
    setAsking(null);
    if (!answer.ok) return setLine({ ok: false, text: callErrorText(answer, 'Could not withdraw that.') });
    setWithdrawn((set) => new Set([...set, stay.stayId]));
    setLine({ ok: true, text: 'Away window withdrawn.' });
  };

  const mark = async () => {
    const problem = checkDates(from, back, today, AWAY_DATE_WORDS);
    if (problem) return setLine({ ok: false, text: problem });
    setBusy(true);
    setLine(null);
    const answer = await markAway(vid, marinaId, from, back);
    setBusy(false);
    if (answer.ok) {
      setLine({ ok: true, text: `${marinaName || 'The marina'} can offer your slip for ${stayRangeText(from, back, today)}.` });
      setFrom('');
      setBack('');
      return;
    }
    if (isMissingRouteError(answer)) return setFormGone(NEXT_SERVER_UPDATE_TEXT);
    if (answer.status === 403 || answer.status === 404) {
      return setFormGone(answerSentence(answer) ?? `Only the seasonal holder of a slip at ${marinaName || 'this marina'} can mark it away.`);
    }
    setLine({ ok: false, text: answerSentence(answer) ?? 'Could not save that.' });
  };

  return (
    <section className="glass-card community-card" aria-label="I’m away">
      <h3>I’m away</h3>
      <p className="note">
        Leaving your seasonal slip for a while? Tell {marinaName || 'the marina'} and staff can offer it to visiting boats while you are gone.
      </p>
      {windows.map((s) => {
        const range = stayRangeText(s.arrive, s.depart, today);
        return (
          <div key={s.stayId} className="community-block">
            <div className="community-row">
              <span>Away {range}</span>
              <button type="button" className="btn-secondary" aria-label={`Withdraw away ${range}`} disabled={busy} onClick={() => setAsking(s.stayId)}>
                Withdraw
              </button>
            </div>
            {asking === s.stayId && (
              <ConfirmQuestion question={`Withdraw away ${range}?`} yes="Yes, withdraw" busy={busy} onYes={() => void withdraw(s)} onNo={() => setAsking(null)} />
            )}
          </div>
        );
      })}
      {formGone !== null ? (
        <p role="alert" className="community-outcome-error">
          {formGone}
        </p>
      ) : (
        <form
          noValidate
          className="community-fieldset"
          onSubmit={(e) => {
            e.preventDefault();
            void mark();
          }}
        >
          <label>
            Away from
            <input
              type="date"
              value={from}
              min={today}
              onChange={(e) => {
                setFrom(e.target.value);
                if (back && e.target.value >= back) setBack('');
              }}
            />
          </label>
          <label>
            Back on
            <input type="date" value={back} min={from ? addDays(from, 1) : today} onChange={(e) => setBack(e.target.value)} />
          </label>
          <div className="community-row">
            <button type="submit" className="btn-primary" disabled={busy}>
              Mark away
            </button>
          </div>
        </form>
      )}
      {line && (
        <p role={line.ok ? 'status' : 'alert'} className={line.ok ? 'community-outcome-ok' : 'community-outcome-error'}>
          {line.text}
        </p>
      )}
    </section>
  );
}
