import { describe, expect, it } from 'vitest';

import { EMPTY_BLOCKED_SET, type BlockedSet } from '../safety/blocks';
import { authorLabel, orderBoard, parsePost, takeLastLook, type BoardPost } from './board';

const HOUR = 3_600_000;
const DAY = 24 * HOUR;
const NOW = Date.UTC(2026, 5, 10, 12);

function post(id: string, ageMs: number, extra: Record<string, unknown> = {}): BoardPost {
  return parsePost(id, { kind: 'post', body: id, authorVehicleId: `v_${id}`, authorUid: `u_${id}`, createdAt: NOW - ageMs, ...extra });
}

const ids = (list: readonly BoardPost[]) => list.map((p) => p.id);

describe('orderBoard', () => {
  // The query's order: newest first.
  const board = [
    post('p1', 1 * HOUR),
    post('n2d', 2 * DAY, { kind: 'notice' }),
    post('u1d', 1 * DAY, { kind: 'notice', urgent: true }),
    post('pinOld', 10 * DAY, { pinned: true }),
    post('p5h', 5 * HOUR),
    post('n3d', 3 * DAY, { kind: 'notice' }),
    post('u4d', 4 * DAY, { kind: 'notice', urgent: true }),
    post('p6d', 6 * DAY),
  ].sort((a, b) => b.createdAt - a.createdAt);

  it('puts urgent fresh notices, then pinned posts, then fresh notices on top; the rest keeps the query order', () => {
    const { top, rest } = orderBoard(board, NOW, null, EMPTY_BLOCKED_SET);
    expect(ids(top)).toEqual(['u1d', 'pinOld', 'n2d']);
    // A notice of exactly 3 days and an urgent one of 4 days are no longer fresh.
    expect(ids(rest)).toEqual(['p1', 'p5h', 'n3d', 'u4d', 'p6d']);
  });

  it('ranks by the snapshot time it is given, not by the clock', () => {
    // A day later the 2-day notice is 3 days old and drops into the rest.
    const { top } = orderBoard(board, NOW + 1 * DAY, null, EMPTY_BLOCKED_SET);
    expect(ids(top)).toEqual(['u1d', 'pinOld']);
  });

  it.each([
    { what: 'no last look', lastLook: null, want: null },
    { what: 'last look between posts', lastLook: NOW - 2 * HOUR, want: 1 },
    { what: 'last look older than every post', lastLook: NOW - 30 * DAY, want: null },
    { what: 'newest post older than the last look', lastLook: NOW - 30 * 60_000, want: null },
    { what: 'last look exactly at a post', lastLook: NOW - 3 * DAY, want: 2 },
  ])('divider: $what', ({ lastLook, want }) => {
    expect(orderBoard(board, NOW, lastLook, EMPTY_BLOCKED_SET).dividerAt).toBe(want);
  });

  it('drops blocked authors’ posts but never an urgent notice', () => {
    const blocked: BlockedSet = { uids: new Set(['u_p1']), vids: new Set(['v_u1d', 'v_n2d']) };
    const { top, rest } = orderBoard(board, NOW, null, blocked);
    expect(ids(top)).toEqual(['u1d', 'pinOld']);
    expect(ids(rest)).not.toContain('p1');
  });
});

describe('parsePost', () => {
  it('reads unknown kinds as posts and keeps flags only when exactly true', () => {
    const p = parsePost('x', { kind: 'shout', pinned: 'yes', urgent: 1, body: '<b>hi</b>', createdAt: 'soon' });
    expect(p).toMatchObject({ kind: 'post', pinned: false, urgent: false, body: '<b>hi</b>', createdAt: 0, event: null });
    expect(parsePost('e', { kind: 'event', eventId: 'ev1', eventStartAt: 5, eventRsvp: true }).event).toEqual({
      eventId: 'ev1',
      eventStartAt: 5,
      eventEndAt: 0,
      eventAllDay: false,
      eventRsvp: true,
      eventCancelled: false,
    });
  });

  it.each([
    { vesselName: 'Blue Moon', userName: 'Ann', want: 'Blue Moon (Ann)' },
    { vesselName: 'Blue Moon', userName: ' ', want: 'Blue Moon' },
    { vesselName: '', userName: 'Ann', want: 'Ann' },
    { vesselName: '', userName: '', want: 'Unknown vessel' },
  ])('author label $want', ({ vesselName, userName, want }) => expect(authorLabel({ vesselName, userName })).toBe(want));
});

describe('takeLastLook', () => {
  function memory(init: Record<string, string> = {}) {
    const m = new Map(Object.entries(init));
    return {
      get length() {
        return m.size;
      },
      key: (i: number) => [...m.keys()][i] ?? null,
      getItem: (k: string) => m.get(k) ?? null,
      setItem: (k: string, v: string) => void m.set(k, v),
      removeItem: (k: string) => void m.delete(k),
      clear: () => m.clear(),
      map: m,
    };
  }

  it('answers the previous mark and stores now under the place’s own key', () => {
    const s = memory({ 'qb.social.seen.dock.d1': '1000' });
    expect(takeLastLook(s, 'dock', 'd1', 5000)).toBe(1000);
    expect(s.map.get('qb.social.seen.dock.d1')).toBe('5000');
    expect(takeLastLook(s, 'marina', 'd1', 6000)).toBeNull();
    expect(takeLastLook(s, 'dock', 'd1', 7000)).toBe(5000);
  });

  it.each(['', 'soon', ' '])('a stored %j counts as no mark', (raw) => {
    expect(takeLastLook(memory({ 'qb.social.seen.marina.m1': raw }), 'marina', 'm1', 1)).toBeNull();
  });
});
