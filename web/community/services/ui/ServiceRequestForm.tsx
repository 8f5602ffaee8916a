// The request form of one catalogue entry: the kind's fields, the details, the wanted time
// in the vessel's zone against the marina's notice, delivery and urgency where offered.

import { useState } from 'react';

import { formatDateTime, parseZonedInputValue, toZonedInputValue } from '../../../core/store/vesselTime';
import { createServiceRequest } from '../serviceCalls';
import { communityEnvironment } from '../../communityEnvironment';
import { hoursAndPrice, type ServiceEntry } from '../catalogue';
import { isNotOffered, serviceErrorText } from '../requestRecords';
import {
  checkServiceRequest,
  DETAILS_MAX_CHARS,
  earliestTime,
  FIELD_MAX_CHARS,
  noticeText,
  serviceFormSpec,
  type ServiceField,
  type TimeChoice,
} from '../serviceForm';

export interface ServiceRequestFormProps {
  vid: string;
  marinaId: string;
  marinaName?: string;
  entry: ServiceEntry;
  onSent(requestId: string): void;
  /** The marina refused because it takes no requests in the app. */
  onNotOffered(): void;
  onCancel(): void;
}

export const PICKED_TIME_FORMAT: Intl.DateTimeFormatOptions = { weekday: 'short', month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' };

/** The instant a date-and-time input names in the vessel's zone; null when it names no real time. */
export function wantedInstant(text: string): number | null {
  const at = parseZonedInputValue(text);
  // A wall time inside a daylight-saving gap does not come back as itself: no such time.
  return at !== null && toZonedInputValue(at) === text ? at : null;
}

function FieldInput({ field, value, onChange }: { field: ServiceField; value: string; onChange(v: string): void }) {
  const label = field.required ? field.label : `${field.label} (optional)`;
  if (field.type === 'select') {
    return (
      <label>
        {label}
        <select value={value} onChange={(e) => onChange(e.target.value)}>
          <option value="">Choose…</option>
          {field.options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </label>
    );
  }
  if (field.type === 'number') {
    return (
      <label>
        {label}
        <input type="number" min={field.min} max={field.max} step={field.whole ? 1 : 'any'} maxLength={FIELD_MAX_CHARS} value={value} onChange={(e) => onChange(e.target.value)} />
      </label>
    );
  }
  return (
    <label>
      {label}
      <input
        type={field.type === 'date' ? 'date' : 'text'}
        maxLength={FIELD_MAX_CHARS}
        placeholder={field.type === 'text' ? field.placeholder : undefined}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );
}

export function ServiceRequestForm({ vid, marinaId, marinaName = '', entry, onSent, onNotOffered, onCancel }: ServiceRequestFormProps) {
  const clock = communityEnvironment().clock;
  const layout = serviceFormSpec(entry);
  const [fields, setFields] = useState<Record<string, string>>({});
  const [details, setDetails] = useState('');
  const [choice, setChoice] = useState<TimeChoice>(layout.schedule === 'required' ? 'pick' : 'none');
  const [timeText, setTimeText] = useState('');
  const [deliver, setDeliver] = useState(false);
  const [urgent, setUrgent] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const picking = layout.schedule === 'required' || (layout.schedule === 'optional' && choice === 'pick');
  const wantedAt = picking ? wantedInstant(timeText) : null;
  const notice = noticeText(entry.leadTimeMin);
  const meta = hoursAndPrice(entry);

  const send = async () => {
    const check = checkServiceRequest(entry, layout, { fields, details, timeChoice: choice, wantedAt, deliver, urgent }, clock.now());
    if (!check.ok) return setError(check.error);
    setBusy(true);
    setError(null);
    const answer = await createServiceRequest(vid, marinaId, check.body);
    setBusy(false);
    if (answer.ok) return onSent(answer.requestId);
    if (isNotOffered(answer)) return onNotOffered();
    setError(serviceErrorText(answer, 'Could not send the request.'));
  };

  return (
    <form
      noValidate
      className="community-confirm service-form"
      aria-label={`Request ${entry.label}`}
      onSubmit={(e) => {
        e.preventDefault();
        void send();
      }}
    >
      <strong>{entry.label}</strong>
      {entry.description && <p className="note">{entry.description}</p>}
      {meta && <p className="note">{meta}</p>}
      {layout.showMenu && (entry.menuText || entry.menuUrl) && (
        <div className="community-block service-menu" role="group" aria-label="Menu">
          <strong>Menu</strong>
          {entry.menuText && <p className="service-menu-text">{entry.menuText}</p>}
          {entry.menuUrl && (
            <button type="button" className="btn-secondary" onClick={() => communityEnvironment().openExternal(entry.menuUrl)}>
              See the full menu ↗
            </button>
          )}
        </div>
      )}
      {layout.fields.map((f) => (
        <FieldInput key={f.key} field={f} value={fields[f.key] ?? ''} onChange={(v) => setFields((all) => ({ ...all, [f.key]: v }))} />
      ))}
      <label>
        {layout.detailsRequired ? layout.detailsLabel : `${layout.detailsLabel} (optional)`}
        <textarea rows={3} maxLength={DETAILS_MAX_CHARS} placeholder={layout.placeholder} value={details} onChange={(e) => setDetails(e.target.value)} />
      </label>
      {layout.schedule !== 'none' && (
        <fieldset className="community-fieldset">
          <legend>{layout.timeLabel}</legend>
          {layout.schedule === 'optional' && (
            <>
              <label className="community-choice">
                <input type="radio" name={`when-${entry.kind}`} checked={choice === 'asap'} onChange={() => setChoice('asap')} /> As soon as possible
              </label>
              <label className="community-choice">
                <input type="radio" name={`when-${entry.kind}`} checked={choice === 'pick'} onChange={() => setChoice('pick')} /> Pick a time
              </label>
            </>
          )}
          {picking && (
            <input
              type="datetime-local"
              aria-label={layout.timeLabel}
              min={toZonedInputValue(earliestTime(clock.now(), entry.leadTimeMin))}
              value={timeText}
              onChange={(e) => setTimeText(e.target.value)}
            />
          )}
          {notice && (
            <p className="note">
              {marinaName || 'The marina'} needs at least {notice} of notice.
            </p>
          )}
          {wantedAt !== null && <p className="note">{formatDateTime(wantedAt, PICKED_TIME_FORMAT)}</p>}
        </fieldset>
      )}
      {layout.deliverToBoat && (
        <label className="community-switch">
          <input type="checkbox" checked={deliver} onChange={(e) => setDeliver(e.target.checked)} /> Bring it to my boat
        </label>
      )}
      {layout.urgentAllowed && (
        <label className="community-switch">
          <input type="checkbox" checked={urgent} onChange={(e) => setUrgent(e.target.checked)} /> Urgent
        </label>
      )}
      <div className="community-row">
        <button type="submit" className="btn-primary" disabled={busy}>
          Send request
        </button>
        <button type="button" className="btn-secondary" disabled={busy} onClick={onCancel}>
          Cancel
        </button>
      </div>
      {error && (
        <p role="alert" className="community-outcome-error">
          {error}
        </p>
      )}
    </form>
  );
}
