// The slip request form's rules: what the form holds, what is wrong with it, and the body
// sent to the marina, which carries the dates, the power, the notes and only the contact
// parts that were filled in, nothing else of the user's.

import { checkDates, STAY_DATE_WORDS } from './dates';
import { isPower, type StayPower } from './stayRecords';

export const SLIP_LIMITS = Object.freeze({ notes: 1000, name: 80, phone: 32, email: 254 });

export interface SlipContact {
  name: string;
  phone: string;
  email: string;
}

export interface SlipForm {
  arrive: string;
  depart: string;
  power: string;
  notes: string;
  contact: SlipContact;
}

export interface SlipRequestBody {
  arrive: string;
  depart: string;
  power?: StayPower;
  notes?: string;
  contact: Partial<SlipContact>;
}

const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The contact prefilled from the signed-in account, cut to the form's limits. */
export function contactFromAccount(account: { displayName?: string | null; phoneNumber?: string | null; email?: string | null } | null): SlipContact {
  return {
    name: (account?.displayName ?? '').slice(0, SLIP_LIMITS.name),
    phone: (account?.phoneNumber ?? '').slice(0, SLIP_LIMITS.phone),
    email: account?.email ?? '',
  };
}

/** The first thing wrong with the form, in the order the user reads it, or null. */
export function checkSlipForm(form: SlipForm, today: string): string | null {
  const dates = checkDates(form.arrive, form.depart, today, STAY_DATE_WORDS);
  if (dates) return dates;
  if (!isPower(form.power)) return 'Pick a power option.';
  if (form.notes.trim().length > SLIP_LIMITS.notes) return `Notes can be at most ${SLIP_LIMITS.notes} characters.`;
  const name = form.contact.name.trim();
  const phone = form.contact.phone.trim();
  const email = form.contact.email.trim();
  if (name.length > SLIP_LIMITS.name) return `The contact name can be at most ${SLIP_LIMITS.name} characters.`;
  if (phone.length > SLIP_LIMITS.phone) return `The phone number can be at most ${SLIP_LIMITS.phone} characters.`;
  if (email.length > SLIP_LIMITS.email) return `The e-mail can be at most ${SLIP_LIMITS.email} characters.`;
  if (email && !EMAIL_SHAPE.test(email)) return 'That e-mail address does not look right.';
  if ((phone || email) && !name) return 'Add a contact name.';
  return null;
}

/** The body of a checked form. */
export function slipRequestBody(form: SlipForm): SlipRequestBody {
  const body: SlipRequestBody = { arrive: form.arrive, depart: form.depart, contact: {} };
  if (form.power !== '' && isPower(form.power)) body.power = form.power;
  const notes = form.notes.trim();
  if (notes) body.notes = notes;
  for (const key of ['name', 'phone', 'email'] as const) {
    const value = form.contact[key].trim();
    if (value) body.contact[key] = value;
  }
  return body;
}
