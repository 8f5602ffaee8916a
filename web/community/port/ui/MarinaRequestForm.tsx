// "Request a marina": the fields of a marina not on Quaybright yet, checked in order before
// anything is sent.

import { useState } from 'react';

import { checkMarinaRequest, REQUEST_LIMITS, type MarinaRequestFields } from '../marinaRecords';

export interface MarinaRequestFormProps {
  startName: string;
  busy: boolean;
  /** Sends the checked fields (only the non-empty ones). */
  onSend(body: Record<string, string | number>): void;
  onCancel(): void;
}

type FieldKey = 'name' | 'city' | 'region' | 'website' | 'phone' | 'notes';

const FIELDS: readonly { key: FieldKey; label: string; max: number; rows?: number }[] = [
  { key: 'name', label: 'Marina name', max: REQUEST_LIMITS.name },
  { key: 'city', label: 'City', max: REQUEST_LIMITS.place },
  { key: 'region', label: 'State / region', max: REQUEST_LIMITS.place },
  { key: 'website', label: 'Website (optional)', max: REQUEST_LIMITS.website },
  { key: 'phone', label: 'Phone (optional)', max: REQUEST_LIMITS.phone },
  { key: 'notes', label: 'Notes (optional)', max: REQUEST_LIMITS.notes, rows: 2 },
];

export function MarinaRequestForm({ startName, busy, onSend, onCancel }: MarinaRequestFormProps) {
  const [fields, setFields] = useState<Record<FieldKey, string>>({ name: startName.slice(0, REQUEST_LIMITS.name), city: '', region: '', website: '', phone: '', notes: '' });
  const [error, setError] = useState<string | null>(null);

  const send = () => {
    const check = checkMarinaRequest(fields as MarinaRequestFields);
    if (!check.ok) {
      setError(check.error);
      return;
    }
    setError(null);
    onSend(check.body);
  };

  return (
    <form
      className="community-card marina-request-form"
      onSubmit={(e) => {
        e.preventDefault();
        send();
      }}
    >
      <h4>Request a marina</h4>
      <p className="note">
        Tell us which marina this vessel calls home and we’ll add it to Quaybright. You’ll be notified when you can join it.
      </p>
      {FIELDS.map((f) => (
        <label key={f.key} className="community-fieldset">
          <span>{f.label}</span>
          {f.rows ? (
            <textarea
              className="form-input"
              rows={f.rows}
              maxLength={f.max}
              value={fields[f.key]}
              onChange={(e) => setFields({ ...fields, [f.key]: e.target.value })}
            />
          ) : (
            <input className="form-input" maxLength={f.max} value={fields[f.key]} onChange={(e) => setFields({ ...fields, [f.key]: e.target.value })} />
          )}
        </label>
      ))}
      {error && (
        <p role="alert" className="community-outcome-error">
          {error}
        </p>
      )}
      <div className="community-row">
        <button type="submit" className="btn-primary" disabled={busy}>
          Send request
        </button>
        <button type="button" className="btn-secondary" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </form>
  );
}
