// The friend records, watch texts and checks, distances, and the pairing-link tokens.

import { describe, expect, it } from 'vitest';

import {
  WATCH_TEXTS,
  WATCH_UNTIL_OFF,
  distanceText,
  parseFriend,
  parseWatchAsk,
  watchAskProblem,
  watchDuration,
  watchTimeLeft,
} from './friendRecords';
import { pairTokenFromScan } from './pairLink';

const NOW = 1_700_000_000_000;
const MIN = 60_000;

describe('friend records', () => {
  it('drops unknown and repeated categories, keeping the order', () => {
    const f = parseFriend('u1', { email: 'a@b.c', categories: ['flood', 'bogus', 'anchor', 'flood', 7], categoriesExpireAt: 'soon', autoAccept: 'true' });
    expect(f).toMatchObject({ uid: 'u1', email: 'a@b.c', categories: ['flood', 'anchor'], categoriesExpireAt: 0, autoAccept: false });
    expect(parseWatchAsk('w', {}).status).toBe('pending');
  });

  it.each([
    { end: WATCH_UNTIL_OFF, want: 'until turned off' },
    { end: NOW, want: 'expired' },
    { end: NOW - 1, want: 'expired' },
    { end: NOW + 1, want: '1m left' },
    { end: NOW + 59 * MIN + 1, want: '1h left' },
    { end: NOW + 59 * MIN, want: '59m left' },
    { end: NOW + 2879 * MIN, want: '47h left' },
    { end: NOW + 2880 * MIN, want: '2d left' },
  ])('time left to $end: $want', ({ end, want }) => expect(watchTimeLeft(end, NOW)).toBe(want));

  it.each([
    { friend: null, cats: ['flood'], want: WATCH_TEXTS.pickFriend },
    { friend: {}, cats: [], want: WATCH_TEXTS.pickCategory },
    { friend: {}, cats: ['flood', 'health'], want: WATCH_TEXTS.notWatchable },
    { friend: {}, cats: ['flood', 'presence'], want: null },
  ])('a watch of $cats: $want', ({ friend, cats, want }) => expect(watchAskProblem(friend, cats)).toBe(want));

  it.each([
    [null, null],
    [3_600_000, 3_600_000],
    [5_000, 86_400_000],
    ['1h', 86_400_000],
  ])('duration %s is sent as %s', (ms, want) => expect(watchDuration(ms)).toBe(want));

  it.each([
    [800, '0.5 mi away'],
    [20_000, '12 mi away'],
    [1608, '1.0 mi away'],
    [1609, '1 mi away'],
  ])('%i m reads "%s"', (m, want) => expect(distanceText(m)).toBe(want));

  it.each([
    ['https://app.example/?pair=AbCdEfGhIjKlMnOpQrSt_-', 'AbCdEfGhIjKlMnOpQrSt_-'],
    ['http://app.example/?pair=AbCdEfGhIjKlMnOpQrSt_-', null],
    ['https://app.example/?pair=short', null],
    ['SE4G', null],
  ])('a scanned %s gives %s', (text, want) => expect(pairTokenFromScan(text)).toBe(want));
});
