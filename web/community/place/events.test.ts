import { describe, expect, it } from 'vitest';

import { parsePost } from './board';
import { clampHeadcount, eventFromPost, eventTimeLine, parseEvent, rsvpState, rsvpSummary, upcomingEvents } from './events';

const NY = 'America/New_York';
const H = 3_600_000;
// Wall times in New York; the clocks go forward at 02:00 on Sun 8 Mar 2026 and back at 02:00 on Sun 1 Nov 2026.
const est = (month: number, day: number, hour: number, minute = 0) => Date.UTC(2026, month - 1, day, hour + 5, minute);
const edt = (month: number, day: number, hour: number, minute = 0) => Date.UTC(2026, month - 1, day, hour + 4, minute);

const line = (e: { startAt: number; endAt?: number; allDay?: boolean }) =>
  eventTimeLine({ endAt: 0, allDay: false, ...e }, NY, 'en-US').replace(/\u202f/g, ' ');

describe('eventTimeLine in the vessel’s zone across a daylight-saving change', () => {
  it.each([
    { what: 'all day, midnight to the next midnight of the 23-hour day', e: { startAt: est(3, 8, 0), endAt: edt(3, 9, 0), allDay: true }, want: 'Sun, Mar 8 · All day' },
    { what: 'all day without an end', e: { startAt: est(3, 8, 0), allDay: true }, want: 'Sun, Mar 8 · All day' },
    { what: 'all day over the 25-hour day', e: { startAt: edt(10, 31, 0), endAt: est(11, 2, 0), allDay: true }, want: 'Sat, Oct 31 – Sun, Nov 1 · All day' },
    { what: 'timed, no end', e: { startAt: est(3, 7, 19, 30) }, want: 'Sat, Mar 7 · 7:30 PM' },
    { what: 'timed over the change, same day', e: { startAt: est(3, 8, 1, 0), endAt: edt(3, 8, 4, 0) }, want: 'Sun, Mar 8 · 1:00 AM – 4:00 AM' },
    { what: 'timed across midnight into the change', e: { startAt: est(3, 7, 22, 0), endAt: edt(3, 8, 3, 30) }, want: 'Sat, Mar 7, 10:00 PM – Sun, Mar 8, 3:30 AM' },
    { what: 'an end before the start reads as none', e: { startAt: edt(6, 1, 9, 5), endAt: edt(6, 1, 8, 0) }, want: 'Mon, Jun 1 · 9:05 AM' },
  ])('$what', ({ e, want }) => expect(line(e)).toBe(want));

  it('reads the date in the vessel’s zone, not in UTC', () => {
    // 03:00 UTC on 8 March is still the evening of the 7th in New York.
    expect(line({ startAt: Date.UTC(2026, 2, 8, 3) })).toBe('Sat, Mar 7 · 10:00 PM');
  });
});

describe('RSVP', () => {
  const event = (extra: Record<string, unknown>) => parseEvent('ev', { title: 'Raft-up', startAt: 10 * H, endAt: 12 * H, rsvp: true, ...extra });

  it.each([
    { what: 'no capacity', capacity: 0, all: 50, mine: 0, want: { max: 20, full: false } },
    { what: 'capacity 10, 8 booked of which 3 ours', capacity: 10, all: 8, mine: 3, want: { max: 5, full: false } },
    { what: 'large capacity stops at 20', capacity: 100, all: 10, mine: 2, want: { max: 20, full: false } },
    { what: 'full for others', capacity: 2, all: 2, mine: 0, want: { max: 0, full: true } },
    { what: 'full by us still lets us keep ours', capacity: 2, all: 2, mine: 2, want: { max: 2, full: false } },
    { what: 'overbooked never goes below 0', capacity: 4, all: 9, mine: 1, want: { max: 0, full: true } },
  ])('max: $what', ({ capacity, all, mine, want }) => {
    expect(rsvpState(event({ capacity, rsvpHeadcount: all }), mine, 9 * H)).toEqual({ kind: 'open', mine, ...want });
  });

  it.each([
    { what: 'cancelled', extra: { cancelledAt: 5 }, mine: 1, readAt: 9 * H, want: 'none' },
    { what: 'without RSVP', extra: { rsvp: false }, mine: 1, readAt: 9 * H, want: 'none' },
    { what: 'own RSVP not read yet', extra: {}, mine: null, readAt: 9 * H, want: 'none' },
    { what: 'ended', extra: {}, mine: 2, readAt: 12 * H, want: 'closed' },
    { what: 'all day without end, ended a day after its start', extra: { endAt: 0, allDay: true }, mine: 0, readAt: 34 * H, want: 'closed' },
    { what: 'under way', extra: {}, mine: 0, readAt: 11 * H, want: 'open' },
  ])('state: $what', ({ extra, mine, readAt, want }) => expect(rsvpState(event(extra), mine, readAt).kind).toBe(want));

  it.each([
    { n: 0, max: 5, want: 1 },
    { n: 7, max: 5, want: 5 },
    { n: 30, max: 50, want: 20 },
    { n: 3, max: 0, want: 1 },
  ])('stepper count $n within max $max → $want', ({ n, max, want }) => expect(clampHeadcount(n, max)).toBe(want));

  it.each([
    { e: { rsvpVessels: 0, rsvpHeadcount: 0, capacity: 0 }, want: 'No RSVPs yet' },
    { e: { rsvpVessels: 0, rsvpHeadcount: 0, capacity: 1 }, want: 'No RSVPs yet · 1 place' },
    { e: { rsvpVessels: 1, rsvpHeadcount: 1, capacity: 0 }, want: '1 boat · 1 person going' },
    { e: { rsvpVessels: 2, rsvpHeadcount: 1, capacity: 1 }, want: '2 boats · 1 person going · 1 of 1 places taken' },
  ])('summary $want', ({ e, want }) => expect(rsvpSummary(e)).toBe(want));
});

describe('upcoming events', () => {
  it('keeps open events whose end is ahead, by start then id, at most 3', () => {
    const now = 100 * H;
    const list = [
      parseEvent('b', { startAt: 101 * H }),
      parseEvent('a', { startAt: 101 * H }),
      parseEvent('past', { startAt: 90 * H, endAt: 99 * H }),
      parseEvent('running', { startAt: 99 * H, endAt: 102 * H }),
      parseEvent('cancelled', { startAt: 100.5 * H, cancelledAt: 1 }),
      parseEvent('nostart', { endAt: 200 * H }),
      parseEvent('later', { startAt: 150 * H }),
      parseEvent('allday', { startAt: 80 * H, allDay: true }),
    ];
    expect(upcomingEvents(list, now).map((e) => e.id)).toEqual(['allday', 'running', 'a']);
  });

  it('an event post stands for its event until the document arrives', () => {
    const post = parsePost('p1', { kind: 'event', body: 'BBQ', eventId: 'ev9', eventStartAt: 5, eventRsvp: true, eventCancelled: true });
    expect(eventFromPost(post)).toMatchObject({ id: 'ev9', title: 'BBQ', kind: 'other', startAt: 5, rsvp: true, cancelled: true, postId: 'p1' });
  });
});
