// Service kinds, the catalogue, the request form's rules, request records and error texts.

import { describe, expect, it } from 'vitest';

import { isServiceKind, parseCatalogue, parseServiceEntry } from './catalogue';
import { checkServiceRequest, earliestTime, noticeText, serviceFormSpec, type ServiceRequestInput } from './serviceForm';
import {
  mergeRequests,
  orderRequests,
  parseRequestList,
  parseRequestMessage,
  parseServiceRequest,
  requestFieldLines,
  requestProgress,
  requestTone,
  serviceErrorText,
  timeField,
  REQUESTS_NOT_OFFERED,
  type ServiceRequest,
} from './requestRecords';

const MIN = 60_000;
const NOW = Date.UTC(2025, 5, 1, 12, 2, 30);

describe('service kinds and the catalogue', () => {
  it.each([
    ['fuel_delivery', true],
    ['custom:' + 'a'.repeat(40), true],
    ['custom:' + 'a'.repeat(41), false],
    ['custom:', false],
    ['custom:Ice', false],
    ['custom:ice-run_2', true],
    ['fuel', false],
  ])('%s is a kind: %s', (kind, want) => expect(isServiceKind(kind)).toBe(want));

  it('cuts the texts, clamps the notice and keeps only exact flags', () => {
    const e = parseServiceEntry({
      kind: 'pump_out',
      label: `  ${'L'.repeat(45)}`,
      description: 'd'.repeat(310),
      hours: 'h'.repeat(90),
      priceNote: 'p'.repeat(90),
      leadTimeMin: 20000,
      schedule: 'sometimes',
      deliverToBoat: 'true',
      menuText: 'm'.repeat(2100),
    })!;
    expect([e.label, e.description.length, e.hours.length, e.priceNote.length, e.leadTimeMin, e.schedule, e.deliverToBoat, e.menuText.length]).toEqual([
      'L'.repeat(38),
      300,
      80,
      80,
      10080,
      'none',
      false,
      2000,
    ]);
    expect(parseServiceEntry({ kind: 'laundry', label: 'x', leadTimeMin: -5 })!.leadTimeMin).toBe(0);
    expect(parseServiceEntry({ kind: 'laundry', label: 'x', leadTimeMin: 44.6 })!.leadTimeMin).toBe(45);
  });

  it.each([
    ['javascript:alert(1)', ''],
    ['https://', ''],
    ['https:// menu', ''],
    ['ftp://marina.example/menu', ''],
    ['https://marina.example/menu', 'https://marina.example/menu'],
    ['HTTP://marina.example', 'HTTP://marina.example'],
  ])('menu address %s', (url, want) => expect(parseServiceEntry({ kind: 'food_to_go', label: 'Grill', menuUrl: url })!.menuUrl).toBe(want));

  it('drops entries without a kind or a label and reads the availability', () => {
    const c = parseCatalogue({
      available: false,
      marinaName: 'Harbor',
      services: [{ kind: 'boat_wash', label: 'Wash' }, { kind: 'spa', label: 'Spa' }, { kind: 'laundry', label: '   ' }, 'x'],
    });
    expect(c).toMatchObject({ available: false, marinaName: 'Harbor' });
    expect(c.entries.map((e) => e.kind)).toEqual(['boat_wash']);
    expect(parseCatalogue({}).available).toBe(true);
  });
});

describe('notice and the earliest time', () => {
  it.each([
    [0, ''],
    [1, '1 minute'],
    [90, '90 minutes'],
    [60, '1 hour'],
    [120, '2 hours'],
    [1440, '1 day'],
    [2880, '2 days'],
  ])('%i minutes read "%s"', (min, want) => expect(noticeText(min)).toBe(want));

  it.each([
    { now: Date.UTC(2025, 5, 1, 12, 2, 30), lead: 0, want: Date.UTC(2025, 5, 1, 12, 5) },
    { now: Date.UTC(2025, 5, 1, 12, 5), lead: 0, want: Date.UTC(2025, 5, 1, 12, 5) },
    { now: Date.UTC(2025, 5, 1, 12, 5, 1), lead: 90, want: Date.UTC(2025, 5, 1, 13, 40) },
  ])('earliest from $now with $lead min', ({ now, lead, want }) => expect(earliestTime(now, lead)).toBe(want));
});

const input = (over: Partial<ServiceRequestInput> = {}): ServiceRequestInput => ({
  fields: {},
  details: '',
  timeChoice: 'none',
  wantedAt: null,
  deliver: false,
  urgent: false,
  ...over,
});

type EntryBits = { kind: string; label?: string; schedule?: 'none' | 'optional' | 'required'; leadTimeMin?: number; deliverToBoat?: boolean };
function check(bits: EntryBits, over: Partial<ServiceRequestInput>) {
  const entry = parseServiceEntry({ label: 'Fuel dock', ...bits })!;
  return checkServiceRequest(entry, serviceFormSpec(entry), input(over), NOW);
}
const errorOf = (bits: EntryBits, over: Partial<ServiceRequestInput>) => {
  const r = check(bits, over);
  return r.ok ? null : r.error;
};

describe('request form', () => {
  it('gives each kind its labels and fields over the defaults', () => {
    const layoutOf = (kind: string) => serviceFormSpec({ kind: kind as never, schedule: 'optional', deliverToBoat: true });
    expect(layoutOf('boat_wash')).toMatchObject({ detailsLabel: 'Details', detailsRequired: false, timeLabel: 'When', urgentAllowed: false, showMenu: false, schedule: 'optional', deliverToBoat: true });
    expect(layoutOf('maintenance')).toMatchObject({ detailsLabel: 'What needs attention?', detailsRequired: true, urgentAllowed: true });
    expect(layoutOf('food_delivery')).toMatchObject({ detailsLabel: 'Your order', timeLabel: 'Delivery time', showMenu: true });
    expect(layoutOf('dockhand_assist')).toMatchObject({ timeLabel: 'Your ETA', urgentAllowed: true, detailsRequired: false });
    expect(layoutOf('custom:ice')).toMatchObject({ detailsLabel: 'Your request', detailsRequired: true, placeholder: 'Anything the marina should know' });
    expect(layoutOf('fuel_delivery').fields.map((f) => f.key)).toEqual(['fuelType', 'gallons']);
  });

  it.each([
    { bits: { kind: 'fuel_delivery' }, over: { fields: { fuelType: 'diesel', gallons: '12.5' } }, want: null },
    { bits: { kind: 'fuel_delivery' }, over: { fields: { gallons: '12.5' } }, want: 'Add the fuel type.' },
    { bits: { kind: 'fuel_delivery' }, over: { fields: { fuelType: 'kerosene', gallons: '12' } }, want: 'Pick a fuel type.' },
    { bits: { kind: 'fuel_delivery' }, over: { fields: { fuelType: 'diesel', gallons: '5001' } }, want: 'Gallons must be a number from 1 to 5000.' },
    { bits: { kind: 'fuel_delivery' }, over: { fields: { fuelType: 'diesel', gallons: 'lots' } }, want: 'Gallons must be a number from 1 to 5000.' },
    { bits: { kind: 'reservation' }, over: { fields: { partySize: '2.5' } }, want: 'Party size must be a whole number from 1 to 99.' },
    { bits: { kind: 'reservation' }, over: { fields: { partySize: ' 4 ' } }, want: null },
    { bits: { kind: 'package_hold' }, over: { fields: { expectedDate: '2025-02-30' } }, want: 'Expected must be a date.' },
    { bits: { kind: 'package_hold' }, over: { fields: { carrier: 'c'.repeat(201) } }, want: 'Carrier can be at most 200 characters.' },
    { bits: { kind: 'package_hold' }, over: {}, want: null },
    {
      bits: { kind: 'package_hold' },
      over: { fields: Object.fromEntries(Array.from({ length: 11 }, (_, i) => [`k${i}`, 'v'])) },
      want: 'Too many details for one request.',
    },
    { bits: { kind: 'maintenance' }, over: { details: '   ' }, want: 'Fill in “What needs attention?”.' },
    { bits: { kind: 'boat_wash' }, over: { details: 'd'.repeat(2001) }, want: '“Details” can be at most 2000 characters.' },
  ] as { bits: EntryBits; over: Partial<ServiceRequestInput>; want: string | null }[])('$bits.kind with $over: $want', ({ bits, over, want }) => expect(errorOf(bits, over)).toBe(want));

  it.each([
    { schedule: 'required', over: {}, want: 'Pick a time — Fuel dock needs one.' },
    { schedule: 'optional', over: {}, want: 'Choose “As soon as possible” or pick a time.' },
    { schedule: 'optional', over: { timeChoice: 'pick' }, want: 'Choose “As soon as possible” or pick a time.' },
    { schedule: 'optional', over: { timeChoice: 'asap' }, want: null },
    { schedule: 'required', over: { timeChoice: 'pick', wantedAt: Number.NaN }, want: 'That time does not look right.' },
    { schedule: 'required', over: { timeChoice: 'pick', wantedAt: NOW - 61_000 }, want: 'That time has already passed.' },
    { schedule: 'required', over: { timeChoice: 'pick', wantedAt: NOW - 59_000 }, want: null },
  ] as const)('$schedule schedule with $over', ({ schedule, over, want }) => expect(errorOf({ kind: 'boat_wash', schedule }, over)).toBe(want));

  it.each([
    { early: 59, want: null },
    { early: 61, want: 'Fuel dock needs at least 2 hours of notice — pick a later time.' },
  ])('a time $early s before the notice ends', ({ early, want }) =>
    expect(errorOf({ kind: 'boat_wash', schedule: 'required', leadTimeMin: 120 }, { timeChoice: 'pick', wantedAt: NOW + 120 * MIN - early * 1000 })).toBe(want),
  );

  it('sends only what was chosen and offered', () => {
    const at = NOW + 3 * 3600_000;
    expect(
      check(
        { kind: 'fuel_delivery', schedule: 'optional', deliverToBoat: true },
        { fields: { fuelType: 'diesel', gallons: '12.5' }, details: ' by the bow ', timeChoice: 'pick', wantedAt: at, deliver: true, urgent: true },
      ),
    ).toEqual({ ok: true, body: { kind: 'fuel_delivery', details: 'by the bow', wantedAt: at, deliverToBoat: true, fields: { fuelType: 'diesel', gallons: 12.5 } } });
    expect(check({ kind: 'maintenance', schedule: 'optional' }, { details: 'Bilge pump', timeChoice: 'asap', wantedAt: at, deliver: true, urgent: true })).toEqual({
      ok: true,
      body: { kind: 'maintenance', details: 'Bilge pump', priority: 'urgent' },
    });
  });
});

const req = (id: string, over: Record<string, unknown> = {}): ServiceRequest =>
  parseServiceRequest({ requestId: id, marinaId: 'm1', status: 'new', ...over })!;

describe('request records', () => {
  it.each([
    [{ seconds: 1_700_000_000, nanoseconds: 250_000_000 }, 1_700_000_000_250],
    [{ _seconds: 1_700_000_000, _nanoseconds: 0 }, 1_700_000_000_000],
    [1_700_000_000_000, 1_700_000_000_000],
    [-5, 0],
    ['1700000000000', 0],
    [{ seconds: 'x' }, 0],
  ])('time field %j reads %i', (v, want) => expect(timeField(v)).toBe(want));

  it('cuts the texts, falls back for kind and label, and keeps the first ten plain fields', () => {
    const fields: Record<string, unknown> = { a: { nested: 1 }, b: true };
    for (let i = 0; i < 12; i++) fields[`f${i}`] = i % 2 ? i : 'v'.repeat(250);
    const r = parseServiceRequest({ status: 'done', kind: 'spa', title: 'T'.repeat(90), declineReason: 'r'.repeat(600), priority: 'high', unreadForCrew: 1, fields }, { docId: 'd', marinaId: 'm' })!;
    expect([r.requestId, r.kind, r.kindLabel, r.declineReason.length, r.priority, r.unreadForCrew]).toEqual(['d', 'general_office', 'T'.repeat(80), 500, 'normal', false]);
    expect(Object.keys(r.fields)).toEqual(['f0', 'f1', 'f2', 'f3', 'f4', 'f5', 'f6', 'f7', 'f8', 'f9']);
    expect([r.fields.f0.length, r.fields.f1]).toEqual([200, '1']);
    expect(req('x').kindLabel).toBe('Service request');
    expect(parseRequestList([{ requestId: 'a', marinaId: 'm', status: 'open' }, { requestId: 'b', marinaId: 'm', status: 'new' }]).map((x) => x.requestId)).toEqual(['b']);
  });

  it('orders open requests newest first, then closed ones by closing time, ties by id', () => {
    const list = [
      req('done-old', { status: 'done', closedAt: 100 }),
      req('open-old', { createdAt: 10 }),
      req('cancel-new', { status: 'cancelled', updatedAt: 300 }),
      req('open-b', { status: 'scheduled', createdAt: 20 }),
      req('open-a', { status: 'in_progress', createdAt: 20 }),
    ];
    expect(orderRequests(list).map((r) => r.requestId)).toEqual(['open-a', 'open-b', 'open-old', 'cancel-new', 'done-old']);
  });

  it('merges listened requests over the listed ones, keeping the listed marina name', () => {
    const merged = mergeRequests([req('r1', { marinaName: 'Harbor', createdAt: 5 })], [req('r1', { status: 'acknowledged', createdAt: 5 }), req('r2', { createdAt: 9 })]);
    expect(merged.map((r) => [r.requestId, r.status, r.marinaName])).toEqual([
      ['r2', 'new', ''],
      ['r1', 'acknowledged', 'Harbor'],
    ]);
  });

  const steps = (over: Record<string, unknown>) => requestProgress(req('r', over)).map((s) => `${s.label}:${s.state}`);
  it.each([
    { over: { status: 'new' }, want: ['Requested:current', 'Acknowledged:todo', 'Scheduled:todo', 'In progress:todo', 'Done:todo'] },
    { over: { status: 'scheduled' }, want: ['Requested:done', 'Acknowledged:done', 'Scheduled:current', 'In progress:todo', 'Done:todo'] },
    { over: { status: 'in_progress' }, want: ['Requested:done', 'Acknowledged:done', 'In progress:current', 'Done:todo'] },
    { over: { status: 'done', scheduledAt: 5 }, want: ['Requested:done', 'Acknowledged:done', 'Scheduled:done', 'In progress:done', 'Done:done'] },
    { over: { status: 'declined' }, want: ['Requested:done', 'Declined:current'] },
    { over: { status: 'cancelled' }, want: ['Requested:done', 'Cancelled:current'] },
  ])('progress of $over', ({ over, want }) => expect(steps(over)).toEqual(want));

  it.each([
    ['new', 'pending'],
    ['acknowledged', 'pending'],
    ['in_progress', 'good'],
    ['declined', 'bad'],
    ['cancelled', 'muted'],
  ] as const)('%s has the %s tone', (status, tone) => expect(requestTone(status)).toBe(tone));

  it('writes the field lines by key with their labels', () => {
    expect(requestFieldLines({ gallons: '12.5', fuelType: 'diesel', zone: 'B', partySize: '4', expectedDate: '2025-06-03', carrier: 'UPS' })).toEqual([
      'Carrier: UPS',
      'Expected: 2025-06-03',
      'Fuel: Diesel',
      'Gallons: 12.5',
      'Party of: 4',
      'zone: B',
    ]);
  });

  it('drops messages without an author side or a body', () => {
    expect(parseRequestMessage('m1', { by: 'staff', body: 'On our way', at: { seconds: 2 } })).toMatchObject({ by: 'staff', at: 2000 });
    expect(parseRequestMessage('m2', { by: 'guest', body: 'hi' })).toBeNull();
    expect(parseRequestMessage('m3', { by: 'crew', body: '   ' })).toBeNull();
  });
});

describe('service error text', () => {
  it.each([
    { a: { status: 404, error: 'Unknown route' }, want: 'Available with the next server update.' },
    { a: { status: 400, error: 'unknown dock route' }, want: 'Available with the next server update.' },
    { a: { status: 404, error: 'No such request here.' }, want: 'No such request here.' },
    { a: { status: 403, error: 'not_at_marina' }, want: 'This boat can’t request that service at this marina.' },
    { a: { status: 403, error: 'no', code: REQUESTS_NOT_OFFERED }, want: 'This marina doesn’t offer service requests in the app.' },
    { a: { status: 500, error: 'Failed (500)' }, want: 'Could not send the request.' },
    { a: { status: 409, error: 'The marina is closed today.' }, want: 'The marina is closed today.' },
    { a: { status: 403, error: 'forbidden' }, want: 'This boat can’t request that service at this marina.' },
    { a: { status: 400, error: 'Failed (400)' }, want: 'The marina could not accept that request as filled in.' },
    { a: { status: 429, error: '' }, want: 'Too many requests today. Try again tomorrow, or call the marina.' },
    { a: { status: 0, error: 'offline' }, want: 'Could not send the request.' },
  ])('$a.status "$a.error"', ({ a, want }) => expect(serviceErrorText({ ok: false, ...a }, 'Could not send the request.')).toBe(want));

  it('falls back to the general sentence', () => expect(serviceErrorText({ ok: false, status: 502, error: 'x' })).toBe('Something went wrong. Try again.'));
});
