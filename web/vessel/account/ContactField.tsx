// One contact of the account (the mobile number, the address friends find you by): its value
// with the verified badge, "Change" or "Add", and "Verify" with the one-time code box.

import { useState, type KeyboardEvent } from 'react';

import { COUNTRY_DIAL_CODES, composePhone, phoneShown, readPhone } from '../../core/account';
import type { VerifyResult } from '../../core/account';
import { messageOf } from '../../core/base/guards';

export const VERIFIED_HINT = 'This destination confirmed it wants these alerts.';
export const UNVERIFIED_HINT = "We haven't confirmed this destination yet — it won't receive alerts until it does.";

export interface ContactFieldProps {
  label: string;
  kind: 'phone' | 'email';
  value: string | null;
  placeholder: string;
  verified: boolean;
  /** Whether this contact can be proven with a code. */
  verifiable: boolean;
  /** Saves the new value (null clears it); rejects with the sentence to show. */
  save(value: string | null): Promise<void>;
  sendCode(): Promise<VerifyResult>;
  confirmCode(code: string): Promise<VerifyResult>;
  /** The sentence for a code's refusal. */
  errorText(code: string | undefined): string;
}

export function ContactField(props: ContactFieldProps) {
  const { label, kind, value, verified } = props;
  const [editing, setEditing] = useState(false);
  const [code, setCode] = useState('+1');
  const [text, setText] = useState('');
  const [line, setLine] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [askCode, setAskCode] = useState(false);
  const [typed, setTyped] = useState('');
  const [checking, setChecking] = useState(false);

  function startEdit() {
    if (kind === 'phone') {
      const read = readPhone(value);
      setCode(read.code);
      setText(read.national);
    } else {
      setText(value ?? '');
    }
    setLine(null);
    setEditing(true);
  }

  async function save() {
    let next: string | null = text.trim() === '' ? null : text.trim();
    if (next !== null && kind === 'phone') {
      const composed = composePhone(code, text);
      if (!composed.ok) return setLine(composed.error);
      next = composed.value;
    }
    try {
      await props.save(next);
      setEditing(false);
      setLine(null);
    } catch (e) {
      setLine(messageOf(e, 'Could not save.'));
    }
  }

  async function send() {
    setSending(true);
    setLine(null);
    const r = await props.sendCode();
    setSending(false);
    if (!r.ok) return setLine(r.error || 'Could not send a code.');
    const sentTo = typeof r.sentTo === 'string' && r.sentTo !== '' ? r.sentTo : 'your contact';
    setLine(`Code sent to ${sentTo}.`);
    setAskCode(true);
  }

  async function confirm() {
    setChecking(true);
    const r = await props.confirmCode(typed);
    setChecking(false);
    if (!r.ok) return setLine(props.errorText(r.error) || 'Could not verify.');
    setAskCode(false);
    setTyped('');
    setLine(null);
  }

  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter') void save();
    if (e.key === 'Escape') setEditing(false);
  };
  const shown = value ? (kind === 'phone' ? phoneShown(value) : value) : 'Not set';

  return (
    <div className="contact-field">
      <span className="form-label">{label}</span>
      {!editing && (
        <div className="row-actions">
          <span>{shown}</span>
          {value &&
            (verified ? (
              <span className="badge-verified" title={VERIFIED_HINT}>
                ✓ Verified
              </span>
            ) : (
              <span className="badge-pending" title={UNVERIFIED_HINT}>
                Awaiting confirmation
              </span>
            ))}
          {props.verifiable && value && !verified && (
            <button type="button" className="btn-secondary" disabled={sending} onClick={() => void send()}>
              {sending ? 'Sending…' : 'Verify'}
            </button>
          )}
          <button type="button" className="btn-secondary" onClick={startEdit}>
            {value ? 'Change' : 'Add'}
          </button>
        </div>
      )}
      {editing && (
        <div className="row-actions">
          {kind === 'phone' && (
            <select className="form-input" aria-label="Country code" value={code} onChange={(e) => setCode(e.target.value)}>
              {COUNTRY_DIAL_CODES.map((c) => (
                <option key={c.iso} value={c.code}>
                  {c.code} {c.iso}
                </option>
              ))}
            </select>
          )}
          <input
            className="form-input"
            aria-label={label}
            type={kind === 'phone' ? 'tel' : 'email'}
            placeholder={props.placeholder}
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onKey}
          />
          <button type="button" className="btn-primary" onClick={() => void save()}>
            Save
          </button>
          <button type="button" className="btn-secondary" onClick={() => setEditing(false)}>
            Cancel
          </button>
        </div>
      )}
      {askCode && (
        <div className="row-actions">
          <input
            className="form-input"
            aria-label="Verification code"
            placeholder="6-digit code"
            inputMode="numeric"
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
          />
          <button type="button" className="btn-primary" disabled={checking} onClick={() => void confirm()}>
            {checking ? 'Checking…' : 'Confirm'}
          </button>
          <button type="button" className="btn-secondary" disabled={sending} onClick={() => void send()}>
            Resend
          </button>
        </div>
      )}
      {line && <p className="form-hint">{line}</p>}
    </div>
  );
}
