// One threshold field in volts. What the user types is kept as typed; only a number reaches
// the vessel's settings. An empty or unreadable field is not a value: the stored one stays
// until a number is typed, and leaving the field so says that it did.

import { useState } from 'react';

import { readTypedNumber } from './thresholds';

export interface VoltFieldProps {
  id: string;
  label: string;
  hint: string;
  value: number;
  min: number;
  max: number;
  step: number;
  onNumber(n: number): void;
}

export function VoltField({ id, label, hint, value, min, max, step, onNumber }: VoltFieldProps) {
  // The text while the user edits it; null shows the stored value.
  const [draft, setDraft] = useState<string | null>(null);
  const [kept, setKept] = useState<number | null>(null);
  return (
    <div className="form-row">
      <label className="form-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        className="form-input"
        type="number"
        min={min}
        max={max}
        step={step}
        value={draft ?? String(value)}
        onChange={(e) => {
          const text = e.target.value;
          setDraft(text);
          setKept(null);
          const n = readTypedNumber(text);
          if (n !== null) onNumber(n);
        }}
        onBlur={() => {
          if (draft !== null && readTypedNumber(draft) === null) setKept(value);
          setDraft(null);
        }}
      />{' '}
      V<p className="form-hint">{hint}</p>
      {kept !== null && (
        <p className="form-hint" role="status">
          {`That field was left without a number, so ${label} stays at ${kept} V.`}
        </p>
      )}
    </div>
  );
}
