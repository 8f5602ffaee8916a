import { describe, expect, it } from 'vitest';

import { makeDocSnapshot, makeQuerySnapshot, type QueryDescription } from '../cloud/cloudSnapshots';
import { marinaAckText, parseMarinaAlarmRecord, recentMarinaAcks, watchMarinaAlarms, type MarinaAlarmRecord } from './marinaAlarms';

const DAY = 86_400_000;
const NOW = Date.UTC(2026, 6, 1, 12);
const alarm = (id: string, extra: Record<string, unknown>): MarinaAlarmRecord => parseMarinaAlarmRecord(id, { vid: 'v1', category: 'flood', ...extra });

describe('recentMarinaAcks', () => {
  it.each([
    { what: 'acknowledged exactly 7 days after its time', a: { at: NOW - 7 * DAY, ackAt: NOW - 7 * DAY + 5 }, shown: true },
    { what: '7 days and 1 ms ago', a: { at: NOW - 7 * DAY - 1, ackAt: NOW - DAY }, shown: false },
    { what: '7 days less 1 ms ago', a: { at: NOW - 7 * DAY + 1, ackAt: NOW - 7 * DAY + 2 }, shown: true },
    { what: 'no alarm time: the acknowledgement’s counts', a: { ackAt: NOW - 7 * DAY }, shown: true },
    { what: 'no alarm time, acknowledged 7 days and 1 ms ago', a: { ackAt: NOW - 7 * DAY - 1 }, shown: false },
    { what: 'acknowledged 8 days ago', a: { at: NOW - 8 * DAY, ackAt: NOW - 8 * DAY }, shown: false },
    { what: 'not acknowledged', a: { at: NOW - DAY, state: 'open' }, shown: false },
    { what: 'another vessel’s', a: { at: NOW - DAY, ackAt: NOW - DAY, vid: 'v2' }, shown: false },
  ])('$what', ({ a, shown }) => expect(recentMarinaAcks([alarm('a', a)], 'v1', NOW)).toHaveLength(shown ? 1 : 0));

  it('lists the newest acknowledgement first', () => {
    const list = [alarm('old', { at: NOW - 3 * DAY, ackAt: NOW - DAY }), alarm('new', { at: NOW - 4 * DAY, ackAt: NOW - 60_000 })];
    expect(recentMarinaAcks(list, 'v1', NOW).map((a) => a.id)).toEqual(['new', 'old']);
  });
});

describe('marinaAckText', () => {
  // 18:05 UTC is 14:05 in New York in July.
  const ackAt = Date.UTC(2026, 6, 1, 18, 5);
  it.each([
    { name: 'Harbour', a: { ackNote: 'on it', state: 'acknowledged' }, want: "Acknowledged by Harbour staff · 14:05 — 'on it'" },
    { name: ' ', a: { ackNote: '  ', state: 'acknowledged' }, want: 'Acknowledged by Marina staff · 14:05' },
    { name: 'Harbour', a: { ackNote: 'pumped', state: 'resolved' }, want: "Acknowledged by Harbour staff · 14:05 — 'pumped' · resolved" },
  ])('$want', ({ name, a, want }) => expect(marinaAckText(name, alarm('x', { ackAt, ...a }), 'America/New_York')).toBe(want));

  it('keeps at most 280 characters of the note and reads unknown states as open', () => {
    const a = parseMarinaAlarmRecord('x', { ackNote: 'n'.repeat(400), state: 'weird' });
    expect(a.ackNote).toHaveLength(280);
    expect(a.state).toBe('open');
  });
});

it('watchMarinaAlarms asks for this vessel’s alarms only, newest first, and reads a failure as none', () => {
  const asked: QueryDescription[] = [];
  const seen: string[][] = [];
  let fail: ((e: unknown) => void) | undefined;
  const stop = watchMarinaAlarms('m1', 'v1', (list) => seen.push(list.map((a) => a.id)), (q, next, onError) => {
    asked.push(q);
    fail = onError;
    next(makeQuerySnapshot([makeDocSnapshot('marinas/m1/alarms/a1', { vid: 'v1', at: 1 })]));
    return () => {};
  });
  fail?.(new Error('forbidden'));
  stop();
  expect(asked).toEqual([
    { collection: 'marinas/m1/alarms', where: [{ field: 'vid', op: '==', value: 'v1' }], orderBy: { field: 'at', dir: 'desc' }, limit: 100 },
  ]);
  expect(seen).toEqual([['a1'], []]);
});
