// Stay dates, records and the slip request's rules.

import { describe, expect, it } from 'vitest';

import { addDays, AWAY_DATE_WORDS, checkDates, isValidDate, nightsBetween, stayRangeText, todayIso } from './dates';
import { checkSlipForm, contactFromAccount, slipRequestBody, type SlipForm } from './slipRequest';
import {
  isInStay,
  mergeStays,
  orderStays,
  parseStay,
  parseStayList,
  stayCancelAction,
  stayStateLabel,
  stayTone,
  type Stay,
} from './stayRecords';

describe('calendar dates', () => {
  it.each([
    ['2025-02-29', false],
    ['2024-02-29', true],
    ['2025-02-30', false],
    ['2025-12-31', true],
    ['2025-13-01', false],
    ['2025-00-10', false],
    ['2025-1-01', false],
    [' 2025-01-01', false],
    [20250101, false],
  ])('%s valid: %s', (text, want) => expect(isValidDate(text)).toBe(want));

  it('counts the nights on the dates, not on the clock, across a daylight-saving change', () => {
    // In New York the clocks go forward on 9 March 2025: the local day is 23 hours long.
    const zone = 'America/New_York';
    const arrive = todayIso(Date.UTC(2025, 2, 8, 17), zone);
    const depart = todayIso(Date.UTC(2025, 2, 10, 16), zone);
    expect([arrive, depart]).toEqual(['2025-03-08', '2025-03-10']);
    expect(nightsBetween(arrive, depart)).toBe(2);
    expect(addDays('2025-03-08', 1)).toBe('2025-03-09');
    expect(addDays('2025-11-01', 2)).toBe('2025-11-03');
  });

  it.each([
    { a: '2025-02-27', b: '2025-03-01', want: 2 },
    { a: '2024-02-27', b: '2024-03-01', want: 3 },
    { a: '2025-03-01', b: '2025-02-27', want: 0 },
    { a: '2025-03-01', b: 'soon', want: 0 },
  ])('$a → $b: $want nights', ({ a, b, want }) => expect(nightsBetween(a, b)).toBe(want));

  it.each([
    { date: '2025-12-30', n: 3, want: '2026-01-02' },
    { date: '2024-02-28', n: 1, want: '2024-02-29' },
    { date: '2025-03-01', n: -1, want: '2025-02-28' },
    { date: '2025-02-30', n: 1, want: '' },
  ])('$date + $n = $want', ({ date, n, want }) => expect(addDays(date, n)).toBe(want));

  it.each([
    { a: '2025-12-30', b: '2026-01-02', today: '2025-12-01', want: 'Dec 30, 2025 – Jan 2, 2026 · 3 nights' },
    { a: '2025-07-04', b: '2025-07-05', today: '2025-06-01', want: 'Jul 4 – Jul 5 · 1 night' },
    { a: '2026-07-04', b: '2026-07-09', today: '2025-06-01', want: 'Jul 4, 2026 – Jul 9, 2026 · 5 nights' },
  ])('range $a – $b seen on $today', ({ a, b, today, want }) => expect(stayRangeText(a, b, today)).toBe(want));

  it.each([
    { a: '', b: '2025-06-03', stay: 'Pick an arrival date.', away: 'Pick an away date.' },
    { a: '2025-06-02', b: '2025-02-30', stay: 'Pick a departure date.', away: 'Pick a back date.' },
    { a: '2025-05-31', b: '2025-06-03', stay: 'The arrival date has already passed.', away: 'The away date has already passed.' },
    {
      a: '2025-06-02',
      b: '2025-06-02',
      stay: 'The departure date must be after the arrival date.',
      away: 'The back date must be after the away date.',
    },
    { a: '2025-06-01', b: '2025-06-02', stay: null, away: null },
  ])('dates $a → $b', ({ a, b, stay, away }) => {
    expect(checkDates(a, b, '2025-06-01')).toBe(stay);
    expect(checkDates(a, b, '2025-06-01', AWAY_DATE_WORDS)).toBe(away);
  });
});

const stayRaw = (over: Record<string, unknown> = {}) => ({ state: 'requested', arrive: '2025-06-01', depart: '2025-06-04', ...over });
const stay = (id: string, over: Record<string, unknown> = {}): Stay => parseStay(stayRaw({ stayId: id, marinaId: 'm1', ...over }))!;

describe('stay records', () => {
  it('reads a document with its id and marina from where it was read, and computes the nights', () => {
    expect(parseStay(stayRaw({ power: '75A', nights: 0, updatedAt: 'x' }), { docId: 'd1', marinaId: 'm1' })).toMatchObject({
      stayId: 'd1',
      marinaId: 'm1',
      nights: 3,
      power: '',
      updatedAt: 0,
    });
    expect(parseStay(stayRaw({ id: 'i1', marinaId: 'm2', power: '50A', nights: 5 }), { docId: 'd1', marinaId: 'm1' })).toMatchObject({
      stayId: 'i1',
      marinaId: 'm2',
      power: '50A',
      nights: 5,
    });
  });

  it.each([
    ['an unknown state', { state: 'booked' }],
    ['no state', { state: undefined }],
    ['an arrival that is no day', { arrive: '2025-02-29' }],
    ['no departure', { depart: undefined }],
    ['no id', { stayId: '' }],
    ['no marina', { marinaId: undefined }],
  ])('drops an entry with %s', (_, over) => {
    expect(parseStayList([stayRaw({ stayId: 's1', marinaId: 'm1', ...over }), stayRaw({ stayId: 'ok', marinaId: 'm1' })]).map((s) => s.stayId)).toEqual(['ok']);
  });

  it.each([
    { state: 'requested', slip: '12', label: 'Requested', tone: 'pending', cancel: 'stays/cancel' },
    { state: 'confirmed', slip: '12', label: 'Confirmed · slip 12', tone: 'good', cancel: 'stays/cancel' },
    { state: 'confirmed', slip: '', label: 'Confirmed', tone: 'good', cancel: 'stays/cancel' },
    { state: 'arrived', slip: 'B4', label: 'Arrived · slip B4', tone: 'good', cancel: null },
    { state: 'away', slip: 'B4', label: 'Away', tone: 'good', cancel: 'stays/away-cancel' },
    { state: 'declined', slip: '', label: 'Declined', tone: 'bad', cancel: null },
    { state: 'departed', slip: '12', label: 'Departed', tone: 'muted', cancel: null },
    { state: 'cancelled', slip: '', label: 'Cancelled', tone: 'muted', cancel: null },
  ] as const)('$state with slip "$slip"', ({ state, slip, label, tone, cancel }) => {
    const s = stay('s', { state, slipLabel: slip });
    expect([stayStateLabel(s), stayTone(s.state), stayCancelAction(s.state)]).toEqual([label, tone, cancel]);
  });

  it('orders active stays by arrival, then the rest newest arrival first, ties by id', () => {
    const list = [
      stay('old', { state: 'departed', arrive: '2025-01-01', depart: '2025-01-02' }),
      stay('late', { state: 'confirmed', arrive: '2025-08-01', depart: '2025-08-03' }),
      stay('newer', { state: 'declined', arrive: '2025-05-01', depart: '2025-05-02' }),
      stay('b', { state: 'away', arrive: '2025-06-01', depart: '2025-06-09' }),
      stay('a', { state: 'requested', arrive: '2025-06-01', depart: '2025-06-09' }),
    ];
    expect(orderStays(list).map((s) => s.stayId)).toEqual(['a', 'b', 'late', 'newer', 'old']);
  });

  it.each([
    { state: 'confirmed', today: '2025-06-01', want: true },
    { state: 'arrived', today: '2025-06-04', want: true },
    { state: 'arrived', today: '2025-06-05', want: false },
    { state: 'confirmed', today: '2025-05-31', want: false },
    { state: 'requested', today: '2025-06-02', want: false },
  ])('$state on $today is in the stay: $want', ({ state, today, want }) => expect(isInStay(stay('s', { state }), today)).toBe(want));

  it('lays listened documents over the list by marina and id, keeping the listed marina name and slip label', () => {
    const listed = [
      stay('s1', { marinaName: 'Harbor', slipLabel: '12' }),
      stay('s1', { marinaId: 'm2', marinaName: 'Other' }),
      stay('s2', { marinaName: 'Harbor' }),
    ];
    const listened = [stay('s1', { state: 'confirmed', notes: 'see you' }), stay('s3', { state: 'arrived', arrive: '2025-05-30' }), stay('s2', { state: 'declined', marinaName: 'Renamed' })];
    const merged = mergeStays(listed, listened);
    expect(merged.map((s) => [s.marinaId, s.stayId, s.state, s.marinaName, s.slipLabel])).toEqual([
      ['m1', 's3', 'arrived', '', ''],
      ['m1', 's1', 'confirmed', 'Harbor', '12'],
      ['m2', 's1', 'requested', 'Other', ''],
      ['m1', 's2', 'declined', 'Renamed', ''],
    ]);
    expect(merged[1].notes).toBe('see you');
  });
});

const form = (over: Partial<Omit<SlipForm, 'contact'>> & { contact?: Partial<SlipForm['contact']> } = {}): SlipForm => ({
  arrive: '2025-06-02',
  depart: '2025-06-05',
  power: '',
  notes: '',
  ...over,
  contact: { name: '', phone: '', email: '', ...over.contact },
});

describe('slip request', () => {
  it.each([
    { f: form({ depart: '2025-06-02' }), want: 'The departure date must be after the arrival date.' },
    { f: form({ power: '20A' }), want: 'Pick a power option.' },
    { f: form({ notes: ` ${'n'.repeat(1000)} ` }), want: null },
    { f: form({ notes: 'n'.repeat(1001) }), want: 'Notes can be at most 1000 characters.' },
    { f: form({ contact: { name: 'n'.repeat(81) } }), want: 'The contact name can be at most 80 characters.' },
    { f: form({ contact: { name: 'Ann', phone: '1'.repeat(33) } }), want: 'The phone number can be at most 32 characters.' },
    { f: form({ contact: { name: 'Ann', email: `${'e'.repeat(250)}@b.co` } }), want: 'The e-mail can be at most 254 characters.' },
    { f: form({ contact: { name: 'Ann', email: 'ann@boat' } }), want: 'That e-mail address does not look right.' },
    { f: form({ contact: { name: 'Ann', email: 'ann smith@boat.com' } }), want: 'That e-mail address does not look right.' },
    { f: form({ contact: { email: 'ann@boat.com' } }), want: 'Add a contact name.' },
    { f: form({ contact: { phone: '555 0100' } }), want: 'Add a contact name.' },
    { f: form({ contact: { name: 'Ann', email: 'ann@boat.com' } }), want: null },
  ])('form %#: $want', ({ f, want }) => expect(checkSlipForm(f, '2025-06-01')).toBe(want));

  it('sends the dates, the chosen power, the trimmed notes and only the filled contact parts', () => {
    expect(slipRequestBody(form({ notes: '  ', contact: { name: ' Ann ', phone: '  ' } }))).toEqual({
      arrive: '2025-06-02',
      depart: '2025-06-05',
      contact: { name: 'Ann' },
    });
    expect(slipRequestBody(form({ power: '30A', notes: ' 40 ft ', contact: { email: 'a@b.co' } }))).toEqual({
      arrive: '2025-06-02',
      depart: '2025-06-05',
      power: '30A',
      notes: '40 ft',
      contact: { email: 'a@b.co' },
    });
  });

  it('prefills the contact from the account, cut to the limits', () => {
    expect(contactFromAccount({ displayName: 'N'.repeat(90), phoneNumber: '+1'.repeat(20), email: 'a@b.co' })).toEqual({
      name: 'N'.repeat(80),
      phone: '+1'.repeat(16),
      email: 'a@b.co',
    });
    expect(contactFromAccount(null)).toEqual({ name: '', phone: '', email: '' });
  });
});
