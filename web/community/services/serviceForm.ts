// The request form of each kind of service, and the rules a filled form must meet before it
// is sent: the kind's fields, the details, and the wanted time against the marina's notice.

import { isValidDate } from '../stays/dates';
import { isCustomKind, type ServiceEntry, type ServiceKind, type ServiceSchedule } from './catalogue';
import type { Outcome } from '../../core/base/result';

export interface FieldOption {
  value: string;
  label: string;
}

export type ServiceField =
  | { key: string; label: string; type: 'select'; required: boolean; options: readonly FieldOption[] }
  | { key: string; label: string; type: 'number'; required: boolean; min: number; max: number; whole: boolean }
  | { key: string; label: string; type: 'text'; required: boolean; placeholder?: string }
  | { key: string; label: string; type: 'date'; required: boolean };

export interface ServiceFormSpec {
  detailsLabel: string;
  placeholder: string;
  detailsRequired: boolean;
  timeLabel: string;
  fields: readonly ServiceField[];
  urgentAllowed: boolean;
  showMenu: boolean;
  schedule: ServiceSchedule;
  deliverToBoat: boolean;
}

export const FUEL_OPTIONS: readonly FieldOption[] = Object.freeze([
  { value: 'gasoline', label: 'Gasoline' },
  { value: 'diesel', label: 'Diesel' },
]);

export const FIELD_MAX_CHARS = 200;
export const DETAILS_MAX_CHARS = 2000;
export const MAX_FILLED_FIELDS = 10;

type KindDifferences = Partial<Omit<ServiceFormSpec, 'schedule' | 'deliverToBoat' | 'urgentAllowed' | 'showMenu'>>;

const FOOD: KindDifferences = { detailsLabel: 'Your order', placeholder: 'What would you like?', detailsRequired: true };

const KIND_FORMS: Partial<Record<ServiceKind, KindDifferences>> = {
  maintenance: { detailsLabel: 'What needs attention?', placeholder: 'Describe the issue', detailsRequired: true },
  fuel_delivery: {
    fields: [
      { key: 'fuelType', label: 'Fuel type', type: 'select', required: true, options: FUEL_OPTIONS },
      { key: 'gallons', label: 'Gallons', type: 'number', required: true, min: 1, max: 5000, whole: false },
    ],
  },
  food_to_go: { ...FOOD, timeLabel: 'Pickup time' },
  food_delivery: { ...FOOD, timeLabel: 'Delivery time' },
  provisions: { detailsLabel: 'Your list', placeholder: 'Bag of ice, water, …', detailsRequired: true },
  dockhand_assist: { timeLabel: 'Your ETA' },
  package_hold: {
    fields: [
      { key: 'carrier', label: 'Carrier', type: 'text', required: false, placeholder: 'UPS, FedEx, USPS…' },
      { key: 'expectedDate', label: 'Expected', type: 'date', required: false },
    ],
  },
  reservation: { fields: [{ key: 'partySize', label: 'Party size', type: 'number', required: true, min: 1, max: 99, whole: true }] },
  general_office: { detailsLabel: 'Your request', placeholder: 'How can the office help?', detailsRequired: true },
};

const CUSTOM_FORM: KindDifferences = { detailsLabel: 'Your request', detailsRequired: true };

/** The form for a catalogue entry: the kind's own labels and fields over the defaults. */
export function serviceFormSpec(entry: Pick<ServiceEntry, 'kind' | 'schedule' | 'deliverToBoat'>): ServiceFormSpec {
  const own = isCustomKind(entry.kind) ? CUSTOM_FORM : (KIND_FORMS[entry.kind] ?? {});
  return {
    detailsLabel: 'Details',
    placeholder: 'Anything the marina should know',
    detailsRequired: false,
    timeLabel: 'When',
    fields: [],
    ...own,
    urgentAllowed: entry.kind === 'maintenance' || entry.kind === 'dockhand_assist',
    showMenu: entry.kind === 'food_to_go' || entry.kind === 'food_delivery',
    schedule: entry.schedule,
    deliverToBoat: entry.deliverToBoat,
  };
}

const MINUTE_MS = 60_000;
const FIVE_MINUTES_MS = 5 * MINUTE_MS;

/** The earliest time the marina allows: now plus its notice, rounded up to whole 5 minutes. */
export function earliestTime(now: number, leadTimeMin: number): number {
  return Math.ceil((now + leadTimeMin * MINUTE_MS) / FIVE_MINUTES_MS) * FIVE_MINUTES_MS;
}

const counted = (n: number, unit: string) => `${n} ${unit}${n === 1 ? '' : 's'}`;

/** "2 days", "2 hours", "90 minutes"; empty without notice. */
export function noticeText(leadTimeMin: number): string {
  if (!(leadTimeMin > 0)) return '';
  if (leadTimeMin % 1440 === 0) return counted(leadTimeMin / 1440, 'day');
  if (leadTimeMin % 60 === 0) return counted(leadTimeMin / 60, 'hour');
  return counted(leadTimeMin, 'minute');
}

/** What the user chose for the time: nothing yet, as soon as possible, or a picked time. */
export type TimeChoice = 'none' | 'asap' | 'pick';

export interface ServiceRequestInput {
  /** The kind's field values as typed, by key. */
  fields: Readonly<Record<string, string>>;
  details: string;
  timeChoice: TimeChoice;
  /** The picked instant; null when the input names no real time. */
  wantedAt: number | null;
  deliver: boolean;
  urgent: boolean;
}

export interface ServiceRequestBody {
  kind: ServiceKind;
  details: string;
  wantedAt?: number;
  deliverToBoat?: true;
  fields?: Record<string, string | number>;
  priority?: 'urgent';
}

export type ServiceRequestCheck = Outcome<{ body: ServiceRequestBody }>;

const lower = (label: string) => label.toLowerCase();

function fieldError(field: ServiceField, value: string): string | null {
  if (value === '') return field.required ? `Add the ${lower(field.label)}.` : null;
  if (value.length > FIELD_MAX_CHARS) return `${field.label} can be at most ${FIELD_MAX_CHARS} characters.`;
  if (field.type === 'number') {
    const n = Number(value);
    const wrong = !Number.isFinite(n) || (field.whole && !Number.isInteger(n)) || n < field.min || n > field.max;
    if (wrong) return `${field.label} must be ${field.whole ? 'a whole number' : 'a number'} from ${field.min} to ${field.max}.`;
  }
  if (field.type === 'select' && !field.options.some((o) => o.value === value)) return `Pick a ${lower(field.label)}.`;
  if (field.type === 'date' && !isValidDate(value)) return `${field.label} must be a date.`;
  return null;
}

/** Checks a filled form in the order the user reads it and answers the body to send. */
export function checkServiceRequest(
  entry: Pick<ServiceEntry, 'kind' | 'label' | 'leadTimeMin'>,
  layout: ServiceFormSpec,
  input: ServiceRequestInput,
  now: number,
): ServiceRequestCheck {
  const fields: Record<string, string | number> = {};
  for (const field of layout.fields) {
    const value = (input.fields[field.key] ?? '').trim();
    const error = fieldError(field, value);
    if (error) return { ok: false, error };
    if (value !== '') fields[field.key] = field.type === 'number' ? Number(value) : value;
  }
  const filled = Object.values(input.fields).filter((v) => v.trim() !== '').length;
  if (filled > MAX_FILLED_FIELDS) return { ok: false, error: 'Too many details for one request.' };

  const details = input.details.trim();
  if (layout.detailsRequired && details === '') return { ok: false, error: `Fill in “${layout.detailsLabel}”.` };
  if (details.length > DETAILS_MAX_CHARS) return { ok: false, error: `“${layout.detailsLabel}” can be at most ${DETAILS_MAX_CHARS} characters.` };

  let wantedAt: number | undefined;
  if (layout.schedule !== 'none') {
    const picked = input.timeChoice === 'pick' || layout.schedule === 'required';
    if (layout.schedule === 'required' && input.wantedAt === null) return { ok: false, error: `Pick a time — ${entry.label} needs one.` };
    if (layout.schedule === 'optional' && (input.timeChoice === 'none' || (picked && input.wantedAt === null))) {
      return { ok: false, error: 'Choose “As soon as possible” or pick a time.' };
    }
    if (picked) {
      const at = input.wantedAt;
      if (typeof at !== 'number' || !Number.isFinite(at)) return { ok: false, error: 'That time does not look right.' };
      if (at < now + entry.leadTimeMin * MINUTE_MS - MINUTE_MS) {
        const notice = noticeText(entry.leadTimeMin);
        return {
          ok: false,
          error: notice ? `${entry.label} needs at least ${notice} of notice — pick a later time.` : 'That time has already passed.',
        };
      }
      wantedAt = at;
    }
  }

  const body: ServiceRequestBody = { kind: entry.kind, details };
  if (wantedAt !== undefined) body.wantedAt = wantedAt;
  if (layout.deliverToBoat && input.deliver) body.deliverToBoat = true;
  if (Object.keys(fields).length > 0) body.fields = fields;
  if (layout.urgentAllowed && input.urgent) body.priority = 'urgent';
  return { ok: true, body };
}
