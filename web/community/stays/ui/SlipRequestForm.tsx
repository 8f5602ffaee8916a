// "Request a slip": a visiting boat asks a marina for a slip for some nights. The marina
// sees the vessel's profile and the contact given here, nothing else of the user's.

import { useState } from 'react';

import { requestSlip } from '../stayCalls';
import { callErrorText } from '../../base/docksAnswers';
import { addDays, nightsBetween, stayRangeText } from '../dates';
import { checkSlipForm, contactFromAccount, SLIP_LIMITS, slipRequestBody, type SlipContact } from '../slipRequest';
import { POWER_CHOICES } from '../stayRecords';
import { useToday } from './stayParts';

/** The signed-in account the contact is prefilled from. */
export interface SlipAccount {
  displayName: string | null;
  email: string | null;
  phoneNumber?: string | null;
}

export interface SlipRequestFormProps {
  vid: string;
  marinaId: string;
  marinaName?: string;
  /** Opens "My stays"; without it the success line offers no way there. */
  onOpenStays?: () => void;
  startOpen?: boolean;
  onClose?: () => void;
  user?: SlipAccount | null;
}

type Line = { ok: boolean; text: string } | null;

export function SlipRequestForm({ vid, marinaId, marinaName = '', onOpenStays, startOpen = false, onClose, user = null }: SlipRequestFormProps) {
  const today = useToday();
  const [open, setOpen] = useState(startOpen);
  const [arrive, setArrive] = useState('');
  const [depart, setDepart] = useState('');
  const [power, setPower] = useState('');
  const [notes, setNotes] = useState('');
  const [contact, setContact] = useState<SlipContact>(() => contactFromAccount(user));
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<Line>(null);
  const [sent, setSent] = useState(false);

  const clear = () => {
    setArrive('');
    setDepart('');
    setPower('');
    setNotes('');
    setContact(contactFromAccount(user));
  };
  const close = () => {
    clear();
    setLine(null);
    setOpen(false);
    onClose?.();
  };

  const send = async () => {
    const form = { arrive, depart, power, notes, contact };
    const problem = checkSlipForm(form, today);
    if (problem) return setLine({ ok: false, text: problem });
    setBusy(true);
    setLine(null);
    const answer = await requestSlip(vid, marinaId, slipRequestBody(form));
    setBusy(false);
    if (!answer.ok) return setLine({ ok: false, text: callErrorText(answer, 'Could not send the request.') });
    const range = stayRangeText(arrive, depart, today);
    clear();
    setOpen(false);
    setSent(true);
    setLine({ ok: true, text: `Request sent to ${marinaName || 'the marina'} for ${range}. You will be notified when the marina answers.` });
  };

  const nights = nightsBetween(arrive, depart);
  const setPart = (key: keyof SlipContact) => (value: string) => setContact((c) => ({ ...c, [key]: value }));

  return (
    <section className="glass-card community-card" aria-label={`Request a slip at ${marinaName || 'this marina'}`}>
      <h3>Request a slip</h3>
      {!open && (
        <div className="community-row">
          <button
            type="button"
            className="btn-secondary"
            onClick={() => {
              setLine(null);
              setSent(false);
              setOpen(true);
            }}
          >
            Request a slip
          </button>
        </div>
      )}
      {open && (
        <form
          noValidate
          className="community-fieldset"
          onSubmit={(e) => {
            e.preventDefault();
            void send();
          }}
        >
          <p className="note">{marinaName || 'The marina'} sees your vessel’s name, length, beam and draft from its profile, and the contact below.</p>
          <label>
            Arrive
            <input
              type="date"
              value={arrive}
              min={today}
              onChange={(e) => {
                const value = e.target.value;
                setArrive(value);
                if (depart && value >= depart) setDepart('');
              }}
            />
          </label>
          <label>
            Depart
            <input type="date" value={depart} min={arrive ? addDays(arrive, 1) : today} onChange={(e) => setDepart(e.target.value)} />
          </label>
          {nights > 0 && <p className="note">{nights === 1 ? '1 night' : `${nights} nights`}</p>}
          <label>
            Shore power
            <select value={power} onChange={(e) => setPower(e.target.value)}>
              {POWER_CHOICES.map((c) => (
                <option key={c.value} value={c.value}>
                  {c.label}
                </option>
              ))}
            </select>
          </label>
          <label>
            Notes for the marina
            <textarea rows={2} maxLength={SLIP_LIMITS.notes} value={notes} onChange={(e) => setNotes(e.target.value)} />
          </label>
          <fieldset className="community-fieldset">
            <legend>Contact</legend>
            <label>
              Name
              <input type="text" maxLength={SLIP_LIMITS.name} value={contact.name} onChange={(e) => setPart('name')(e.target.value)} />
            </label>
            <label>
              Phone
              <input type="tel" maxLength={SLIP_LIMITS.phone} value={contact.phone} onChange={(e) => setPart('phone')(e.target.value)} />
            </label>
            <label>
              E-mail
              <input type="email" maxLength={SLIP_LIMITS.email} value={contact.email} onChange={(e) => setPart('email')(e.target.value)} />
            </label>
          </fieldset>
          <div className="community-row">
            <button type="submit" className="btn-primary" disabled={busy}>
              Send request
            </button>
            <button type="button" className="btn-secondary" disabled={busy} onClick={close}>
              Cancel
            </button>
          </div>
        </form>
      )}
      {line && (
        <p role={line.ok ? 'status' : 'alert'} className={line.ok ? 'community-outcome-ok' : 'community-outcome-error'}>
          {line.text}
        </p>
      )}
      {sent && line?.ok && onOpenStays && (
        <div className="community-row">
          <button type="button" className="btn-secondary" onClick={onOpenStays}>
            My stays ›
          </button>
        </div>
      )}
    </section>
  );
}
