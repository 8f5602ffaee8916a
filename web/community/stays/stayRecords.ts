// Stay records: a visiting boat's slip request and a seasonal holder's away window, as the
// marina's `stays` documents and the `stays/mine` list carry them. Entries that do not read
// as a stay are dropped rather than shown half.

import { isPlainObject } from '../../core/base/guards';
import { isValidDate, nightsBetween } from './dates';

export const STAY_STATES = ['requested', 'confirmed', 'arrived', 'departed', 'cancelled', 'declined', 'away'] as const;
export type StayState = (typeof STAY_STATES)[number];

export const POWER_CHOICES: readonly { value: StayPower; label: string }[] = Object.freeze([
  { value: '', label: 'No preference' },
  { value: '30A', label: '30 A' },
  { value: '50A', label: '50 A' },
  { value: '100A', label: '100 A' },
  { value: 'none', label: 'No power needed' },
]);
export type StayPower = '' | '30A' | '50A' | '100A' | 'none';

export interface Stay {
  stayId: string;
  marinaId: string;
  state: StayState;
  arrive: string;
  depart: string;
  nights: number;
  power: StayPower;
  marinaName: string;
  vesselName: string;
  slipId: string;
  slipLabel: string;
  notes: string;
  declineReason: string;
  vid: string;
  updatedAt: number;
}

export type ChipTone = 'pending' | 'good' | 'bad' | 'muted';

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const nonEmpty = (v: unknown): string => (typeof v === 'string' && v.trim() !== '' ? v : '');

export function isPower(v: unknown): v is StayPower {
  return POWER_CHOICES.some((c) => c.value === v);
}

/**
 * One stay, or null. `docId` and `marinaId` come from where it was read: the document's id
 * and the marina of its collection; a listed entry names both itself.
 */
export function parseStay(raw: unknown, where: { docId?: string; marinaId?: string } = {}): Stay | null {
  if (!isPlainObject(raw)) return null;
  const stayId = nonEmpty(raw.stayId) || nonEmpty(raw.id) || (where.docId ?? '');
  const marinaId = nonEmpty(raw.marinaId) || (where.marinaId ?? '');
  if (!stayId || !marinaId) return null;
  if (!STAY_STATES.includes(raw.state as StayState)) return null;
  if (!isValidDate(raw.arrive) || !isValidDate(raw.depart)) return null;
  const given = raw.nights;
  const nights = typeof given === 'number' && Number.isFinite(given) && given > 0 ? given : nightsBetween(raw.arrive, raw.depart);
  return {
    stayId,
    marinaId,
    state: raw.state as StayState,
    arrive: raw.arrive,
    depart: raw.depart,
    nights,
    power: isPower(raw.power) ? raw.power : '',
    marinaName: text(raw.marinaName),
    vesselName: text(raw.vesselName),
    slipId: text(raw.slipId),
    slipLabel: text(raw.slipLabel),
    notes: text(raw.notes),
    declineReason: text(raw.declineReason),
    vid: text(raw.vid),
    updatedAt: typeof raw.updatedAt === 'number' && Number.isFinite(raw.updatedAt) ? raw.updatedAt : 0,
  };
}

/** The stays of a `stays/mine` answer, invalid ones dropped. */
export function parseStayList(list: unknown): Stay[] {
  if (!Array.isArray(list)) return [];
  return list.map((entry) => parseStay(entry)).filter((s): s is Stay => s !== null);
}

const STATE_LABELS: Record<StayState, string> = {
  requested: 'Requested',
  confirmed: 'Confirmed',
  arrived: 'Arrived',
  departed: 'Departed',
  cancelled: 'Cancelled',
  declined: 'Declined',
  away: 'Away',
};

export function stayStateLabel(stay: Pick<Stay, 'state' | 'slipLabel'>): string {
  const label = STATE_LABELS[stay.state];
  return (stay.state === 'confirmed' || stay.state === 'arrived') && stay.slipLabel ? `${label} · slip ${stay.slipLabel}` : label;
}

export function stayTone(state: StayState): ChipTone {
  if (state === 'requested') return 'pending';
  if (state === 'confirmed' || state === 'arrived' || state === 'away') return 'good';
  if (state === 'declined') return 'bad';
  return 'muted';
}

export type StayCancel = 'stays/cancel' | 'stays/away-cancel' | null;

export function stayCancelAction(state: StayState): StayCancel {
  if (state === 'requested' || state === 'confirmed') return 'stays/cancel';
  if (state === 'away') return 'stays/away-cancel';
  return null;
}

const ACTIVE: ReadonlySet<StayState> = new Set(['requested', 'confirmed', 'arrived', 'away']);

export const isActiveStay = (s: Pick<Stay, 'state'>): boolean => ACTIVE.has(s.state);

/** Active stays first, by arrival ascending; the rest by arrival descending; then by id. */
export function compareStays(a: Stay, b: Stay): number {
  const activeA = isActiveStay(a);
  const activeB = isActiveStay(b);
  if (activeA !== activeB) return activeA ? -1 : 1;
  if (a.arrive !== b.arrive) return (a.arrive < b.arrive ? -1 : 1) * (activeA ? 1 : -1);
  return a.stayId < b.stayId ? -1 : a.stayId > b.stayId ? 1 : 0;
}

export const orderStays = (stays: readonly Stay[]): Stay[] => [...stays].sort(compareStays);

/** Whether the vessel is staying now: confirmed or arrived, and today within its dates. */
export function isInStay(stay: Stay, today: string): boolean {
  return (stay.state === 'confirmed' || stay.state === 'arrived') && stay.arrive <= today && today <= stay.depart;
}

const stayKey = (s: { marinaId: string; stayId: string }) => `${s.marinaId}\n${s.stayId}`;

/**
 * The listed stays with the listened documents laid over them, keyed by marina and id: a
 * listened stay replaces the listed one's fields but keeps its marina name and slip label
 * when it carries none.
 */
export function mergeStays(listed: readonly Stay[], listened: readonly Stay[]): Stay[] {
  const byKey = new Map<string, Stay>();
  for (const s of listed) byKey.set(stayKey(s), s);
  for (const s of listened) {
    const before = byKey.get(stayKey(s));
    byKey.set(stayKey(s), {
      ...s,
      marinaName: s.marinaName || before?.marinaName || '',
      slipLabel: s.slipLabel || before?.slipLabel || '',
    });
  }
  return orderStays([...byKey.values()]);
}
