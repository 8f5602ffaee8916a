import { describe, expect, it } from 'vitest';

import { parseGpsHeartbeat, parseGpsLive } from './gpsLiveFeed';

const NOW = 1_700_000_000_000;

describe('parseGpsLive', () => {
  it.each([
    { name: 'not an object', body: 'x', want: { fix: null, hb: null } },
    { name: 'fix under fix, time from at', body: { fix: { lat: 41.5, lon: -71.3, acc: 4, at: 5 } }, want: { fix: { lat: 41.5, lon: -71.3, acc: 4, at: 5 }, hb: null } },
    { name: 'fix as the body, time from ts', body: { lat: '41.5', lon: '-71.3', ts: 9 }, want: { fix: { lat: 41.5, lon: -71.3, at: 9 }, hb: null } },
    { name: 'no time: now', body: { fix: { lat: 1, lon: 2 } }, want: { fix: { lat: 1, lon: 2, at: NOW }, hb: null } },
    { name: 'negative accuracy dropped', body: { fix: { lat: 1, lon: 2, acc: -1, at: 3 } }, want: { fix: { lat: 1, lon: 2, at: 3 }, hb: null } },
    { name: 'the point 0, 0 is refused', body: { fix: { lat: 0, lon: 0 } }, want: { fix: null, hb: null } },
    { name: 'out of range', body: { fix: { lat: 91, lon: 2 } }, want: { fix: null, hb: null } },
    { name: 'empty text is missing', body: { fix: { lat: '', lon: 2 } }, want: { fix: null, hb: null } },
  ])('$name', ({ body, want }) => expect(parseGpsLive(body, NOW)).toEqual(want));

  it('reads the heartbeat from hb, else heartbeat, stamped now when it has no time', () => {
    expect(parseGpsLive({ heartbeat: { fixValid: '1', sats: '9', sig: '12345' } }, NOW).hb).toEqual({
      at: NOW,
      fixValid: true,
      unreliable: false,
      sats: 9,
      sig: '12345',
    });
  });
});

describe('parseGpsHeartbeat', () => {
  it.each([
    { name: 'no time and no fallback is refused', src: { fixValid: true }, now: undefined, want: null },
    { name: 'time 0 is refused', src: { at: 0 }, now: NOW, want: null },
    {
      name: 'no valid fix is unreliable; booleans from text and numbers; anchorsig',
      src: { at: 10, fixValid: 'false', inside: 1, hdop: '1.2', distFromCenterM: 40, fixAgeS: '3', anchorsig: 77 },
      now: NOW,
      want: { at: 10, fixValid: false, unreliable: true, inside: true, hdop: 1.2, distFromCenterM: 40, fixAgeS: 3, sig: '77' },
    },
    { name: 'the sender says unreliable', src: { at: 10, fixValid: true, unreliable: 'true' }, now: NOW, want: { at: 10, fixValid: true, unreliable: true, sig: '0' } },
    { name: 'a malformed signature reads 0', src: { at: 10, sig: '12a' }, now: NOW, want: { at: 10, fixValid: false, unreliable: true, sig: '0' } },
    { name: 'a signature of 17 digits reads 0', src: { at: 10, sig: '1'.repeat(17) }, now: NOW, want: { at: 10, fixValid: false, unreliable: true, sig: '0' } },
  ])('$name', ({ src, now, want }) => expect(parseGpsHeartbeat(src, now)).toEqual(want));
});
