// Marina events: the event documents read defensively, their end, the upcoming few, the time
// line in the vessel's time zone, the RSVP summary and what the RSVP control offers.

import { isPlainObject } from '../../core/base/guards';
import { dateTimeFormat } from '../../core/store/vesselTime';
import type { BoardPost } from './board';
import { counted } from './words';

export type EventKind = 'social' | 'maintenance' | 'closure' | 'meeting' | 'other';
const EVENT_KINDS: readonly EventKind[] = ['social', 'maintenance', 'closure', 'meeting', 'other'];

export interface MarinaEvent {
  id: string;
  title: string;
  body: string;
  kind: EventKind;
  /** ms; 0 when absent. */
  startAt: number;
  endAt: number;
  allDay: boolean;
  location: string;
  rsvp: boolean;
  capacity: number;
  rsvpVessels: number;
  rsvpHeadcount: number;
  cancelledAt: number;
  cancelled: boolean;
  postId: string;
}

const DAY_MS = 86_400_000;
/** Events are read from this long before now: 31 days. */
export const EVENT_LOOKBACK_MS = 744 * 3_600_000;
export const EVENT_LIST_LIMIT = 25;
export const UPCOMING_SHOWN = 3;
/** The most people one vessel brings to an event. */
export const RSVP_MAX_PEOPLE = 20;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function parseEvent(id: string, raw: unknown): MarinaEvent {
  const d = isPlainObject(raw) ? raw : {};
  const cancelledAt = num(d.cancelledAt);
  return {
    id,
    title: text(d.title),
    body: text(d.body),
    kind: (EVENT_KINDS as readonly unknown[]).includes(d.kind) ? (d.kind as EventKind) : 'other',
    startAt: num(d.startAt),
    endAt: num(d.endAt),
    allDay: d.allDay === true,
    location: text(d.location),
    rsvp: d.rsvp === true,
    capacity: num(d.capacity),
    rsvpVessels: num(d.rsvpVessels),
    rsvpHeadcount: num(d.rsvpHeadcount),
    cancelledAt,
    cancelled: cancelledAt > 0,
    postId: text(d.postId),
  };
}

/** The card an event post shows until (or unless) its event document arrives. */
export function eventFromPost(post: BoardPost): MarinaEvent {
  const e = post.event;
  return {
    id: e?.eventId ?? '',
    title: post.body,
    body: '',
    kind: 'other',
    startAt: e?.eventStartAt ?? 0,
    endAt: e?.eventEndAt ?? 0,
    allDay: e?.eventAllDay ?? false,
    location: '',
    rsvp: e?.eventRsvp ?? false,
    capacity: 0,
    rsvpVessels: 0,
    rsvpHeadcount: 0,
    cancelledAt: 0,
    cancelled: e?.eventCancelled ?? false,
    postId: post.id,
  };
}

/** `endAt` when set, else a day after the start for an all-day event, else the start. */
export function eventEnd(e: Pick<MarinaEvent, 'startAt' | 'endAt' | 'allDay'>): number {
  if (e.endAt > 0) return e.endAt;
  return e.allDay ? e.startAt + DAY_MS : e.startAt;
}

/** The events still to come or under way: not cancelled, with a start; by start, then id; the first 3. */
export function upcomingEvents(events: readonly MarinaEvent[], now: number): MarinaEvent[] {
  return events
    .filter((e) => !e.cancelled && e.startAt > 0 && eventEnd(e) > now)
    .sort((a, b) => a.startAt - b.startAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
    .slice(0, UPCOMING_SHOWN);
}

function formatter(zone: string, locale: string | undefined, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  try {
    return dateTimeFormat({ ...options, timeZone: zone }, locale);
  } catch {
    // A zone this platform does not know: the device's own clock rather than nothing.
    return dateTimeFormat(options, locale);
  }
}

/**
 * The event's time line in `zone`: "Sun, Mar 8 · All day", "Sun, Mar 8 – Mon, Mar 9 · All day",
 * "Sun, Mar 8 · 7:30 PM", "Sun, Mar 8 · 7:30 PM – 9:00 PM", "Sun, Mar 8, 10:00 PM – Mon, Mar 9, 1:00 AM".
 */
export function eventTimeLine(e: Pick<MarinaEvent, 'startAt' | 'endAt' | 'allDay'>, zone: string, locale?: string): string {
  const dateF = formatter(zone, locale, { weekday: 'short', month: 'short', day: 'numeric' });
  const timeF = formatter(zone, locale, { hour: 'numeric', minute: '2-digit' });
  const date = (ms: number) => dateF.format(new Date(ms));
  const time = (ms: number) => timeF.format(new Date(ms));
  const hasEnd = e.endAt > e.startAt;
  if (e.allDay) {
    // An all-day end is exclusive (midnight after the last day).
    const last = hasEnd ? e.endAt - 1 : e.startAt;
    const first = date(e.startAt);
    const lastDate = date(last);
    return first === lastDate ? `${first} · All day` : `${first} – ${lastDate} · All day`;
  }
  const first = date(e.startAt);
  if (!hasEnd) return `${first} · ${time(e.startAt)}`;
  const endDate = date(e.endAt);
  if (endDate === first) return `${first} · ${time(e.startAt)} – ${time(e.endAt)}`;
  return `${first}, ${time(e.startAt)} – ${endDate}, ${time(e.endAt)}`;
}

/** The RSVP line of an event that takes RSVPs. */
export function rsvpSummary(e: Pick<MarinaEvent, 'rsvpVessels' | 'rsvpHeadcount' | 'capacity'>): string {
  if (e.rsvpVessels <= 0) return 'No RSVPs yet' + (e.capacity > 0 ? ` · ${counted(e.capacity, 'places')}` : '');
  const going = `${counted(e.rsvpVessels, 'boats')} · ${counted(e.rsvpHeadcount, 'people')} going`;
  return going + (e.capacity > 0 ? ` · ${e.rsvpHeadcount} of ${e.capacity} places taken` : '');
}

export type RsvpState =
  | { kind: 'none' }
  | { kind: 'closed'; mine: number }
  /** `max`: the most people this vessel may bring now; full when 0. */
  | { kind: 'open'; mine: number; max: number; full: boolean };

/**
 * What the RSVP control offers: nothing for a cancelled event, one without RSVPs or while the
 * vessel's own RSVP is not read yet (`mine` null); closed once the event has ended at
 * `readAt`; else open, with room for up to 20 people, or the capacity left once the others'
 * RSVPs are counted.
 */
export function rsvpState(e: MarinaEvent, mine: number | null, readAt: number): RsvpState {
  if (e.cancelled || !e.rsvp || mine === null) return { kind: 'none' };
  if (eventEnd(e) <= readAt) return { kind: 'closed', mine };
  const max =
    e.capacity > 0 ? Math.max(0, Math.min(RSVP_MAX_PEOPLE, e.capacity - (e.rsvpHeadcount - mine))) : RSVP_MAX_PEOPLE;
  return { kind: 'open', mine, max, full: max === 0 };
}

/** A stepper count kept within 1..min(20, max). */
export function clampHeadcount(n: number, max: number): number {
  const top = Math.max(1, Math.min(RSVP_MAX_PEOPLE, max));
  return Math.min(top, Math.max(1, Math.round(Number.isFinite(n) ? n : 1)));
}

/** The stored headcount of the vessel's RSVP document: at least 0; a missing document is 0. */
export function parseHeadcount(raw: unknown): number {
  const n = isPlainObject(raw) ? raw.headcount : undefined;
  return typeof n === 'number' && Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}
