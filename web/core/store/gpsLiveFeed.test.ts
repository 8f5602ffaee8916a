import { beforeEach, describe, expect, it } from 'vitest';

import { createManualClock } from '../base/clock';
import { WINDOW_EVENTS, onWindowEvent } from '../base/windowEvents';
import {
  GpsLiveFeedPoller,
  clearGpsHeartbeat,
  currentGpsHeartbeat,
  parseGpsHeartbeat,
  parseGpsLive,
  storeGpsHeartbeat,
  type GpsHeartbeat,
  type GpsLivePollAnswer,
} from './gpsLiveFeed';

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

describe('the held heartbeat', () => {
  const hb = (at: number, sig = '5'): GpsHeartbeat => ({ at, fixValid: true, unreliable: false, sig });

  beforeEach(() => clearGpsHeartbeat());

  it.each([
    { name: 'same sig and older: ignored', next: hb(NOW - 20_000), held: NOW - 10_000, fired: 0 },
    { name: 'same sig and as old: ignored', next: hb(NOW - 10_000), held: NOW - 10_000, fired: 0 },
    { name: 'same sig and newer: replaces', next: hb(NOW - 5_000), held: NOW - 5_000, fired: 1 },
    { name: 'another sig, even older: replaces', next: hb(NOW - 60_000, '6'), held: NOW - 60_000, fired: 1 },
    { name: 'a future time is stored as now', next: hb(NOW + 3_600_000), held: NOW, fired: 1 },
  ])('$name', ({ next, held, fired }) => {
    storeGpsHeartbeat(hb(NOW - 10_000), NOW);
    let heard = 0;
    const stop = onWindowEvent(WINDOW_EVENTS.gpsFeedUpdated, () => heard++);
    storeGpsHeartbeat(next, NOW);
    stop();
    expect(heard).toBe(fired);
    expect(currentGpsHeartbeat()?.at).toBe(held);
  });
});

describe('GpsLiveFeedPoller', () => {
  const FIX = { lat: 41.5, lon: -71.3, at: NOW - 1000 };

  /** A poller whose polls answer from `answers` after `tookMs` on the manual clock. */
  function rig(answers: Array<GpsLivePollAnswer | Error>, tookMs = 0) {
    const clock = createManualClock(NOW);
    const starts: number[] = [];
    const sinces: number[] = [];
    const fixes: unknown[] = [];
    const poller = new GpsLiveFeedPoller({
      clock,
      poll: (since) => {
        starts.push(clock.now());
        sinces.push(since);
        const answer = answers.shift() ?? { kind: 'empty' };
        return new Promise((resolve, reject) =>
          clock.setTimeout(() => (answer instanceof Error ? reject(answer) : resolve(answer)), tookMs),
        );
      },
      onFix: (f) => fixes.push(f),
      onHeartbeat: () => {},
    });
    /** Moves the clock and lets the answers' promise callbacks run. */
    const advance = async (ms: number) => {
      for (let left = ms; left > 0; left -= 100) {
        clock.advance(Math.min(100, left));
        for (let i = 0; i < 5; i++) await Promise.resolve();
      }
    };
    return { clock, poller, starts, sinces, fixes, advance };
  }

  it.each([
    { name: 'empty after 0.5 s: the next 1.5 s later', answer: { kind: 'empty' }, gap: 2_000 },
    { name: 'data after 0.5 s: the next 1.5 s later', answer: { kind: 'data', fix: FIX, hb: null }, gap: 2_000 },
    { name: 'unreachable: 60 s', answer: { kind: 'unreachable' }, gap: 60_500 },
    { name: 'a thrown poll counts as unreachable', answer: new Error('boom'), gap: 60_500 },
    { name: 'refused: 10 minutes', answer: { kind: 'refused' }, gap: 600_500 },
    { name: 'unsupported: 10 minutes', answer: { kind: 'unsupported' }, gap: 600_500 },
  ])('$name', async ({ answer, gap }) => {
    const r = rig([answer as GpsLivePollAnswer | Error], 500);
    r.poller.setActive(true);
    await r.advance(gap + 600_000);
    expect(r.starts[1] - r.starts[0]).toBe(gap);
  });

  it('raises since to the fix time and hands the fix on', async () => {
    const r = rig([{ kind: 'data', fix: FIX, hb: null }]);
    r.poller.setActive(true);
    await r.advance(2_000);
    expect(r.sinces.slice(0, 2)).toEqual([0, FIX.at]);
    expect(r.fixes).toEqual([FIX]);
  });

  it('polls nothing while hidden, and at once when visible again', async () => {
    const r = rig([]);
    r.poller.setVisible(false);
    r.poller.setActive(true);
    await r.advance(60_000);
    expect(r.starts).toEqual([]);
    r.poller.setVisible(true);
    expect(r.starts).toEqual([NOW + 60_000]);
  });

  it('drops an answer that arrives after stop, and schedules nothing more', async () => {
    const r = rig([{ kind: 'data', fix: FIX, hb: null }], 1_000);
    r.poller.setActive(true);
    r.poller.stop();
    await r.advance(120_000);
    expect(r.fixes).toEqual([]);
    expect(r.starts).toHaveLength(1);
    expect(r.clock.pending()).toEqual([]);
  });
});
