import { describe, expect, it } from 'vitest';

import { initialDragJudge, judgeAnchorFix, type FixVerdict } from './dragJudge';

const CENTRE = { lat: 41.5, lon: -71.3 };
const M_PER_DEG = (Math.PI / 180) * 6_371_000;
const RING = { ...CENTRE, radiusM: 50, armedTs: 1, src: 'nmea' as const };

/** Sigma 3 m stated as the 95 % radius a fix's accuracy is. */
const ACC = 3 * Math.sqrt(-2 * Math.log(0.05));

/** A fix `north` metres north of the anchor at second `s` (accuracy `acc`, none when null). */
type F = [north: number, s: number, acc?: number | null];

/** `n` fixes a second at `north` metres, from second `from`, with ±`acc`. */
const still = (north: number, from: number, n: number, acc: number | null = ACC): F[] =>
  Array.from({ length: n }, (_, i) => [north, from + i, acc]);
/** `n` fixes a second jittering ±2 m about `north` metres, as a receiver at rest does. */
const jitter = (north: number, from: number, n: number, acc: number | null = ACC): F[] =>
  Array.from({ length: n }, (_, i) => [north + (i % 2 ? 2 : -2), from + i, acc]);
/** A vessel moving out at `mps` from `north` metres, one fix a second. */
const moving = (north: number, from: number, n: number, mps: number, acc: number | null = ACC): F[] =>
  Array.from({ length: n }, (_, i) => [north + mps * i, from + i, acc]);

function run(fixes: F[]) {
  let state = initialDragJudge();
  const verdicts: FixVerdict[] = [];
  const alarms: number[] = [];
  fixes.forEach(([north, s, acc], i) => {
    const j = judgeAnchorFix(state, RING, {
      lat: CENTRE.lat + north / M_PER_DEG,
      lon: CENTRE.lon,
      ...(acc === null || acc === undefined ? {} : { acc }),
      ts: s * 1000,
    });
    state = j.state;
    verdicts.push(j.verdict);
    if (j.alarm) alarms.push(i);
  });
  return { verdicts, alarms, state };
}

// A minute at rest 20 m from the anchor, the feed's jitter settled.
const settled = jitter(20, 1, 60);
// 25 minutes there: the record spans long enough to say where the vessel usually lies.
const longRest = jitter(20, 1, 1500);

describe('the anchor watch on a stream of fixes (ring 50 m)', () => {
  it.each([
    {
      name: 'one outlier 100 m off is held back and nothing sounds',
      fixes: [...settled, [120, 61], ...still(20, 62, 10)] as F[],
      verdicts: { 60: 'outlier', 61: 'judged' },
      alarmAt: null,
    },
    {
      name: 'two outliers in a row that disagree are both held back',
      fixes: [...settled, [120, 61], [-90, 62], ...still(20, 63, 10)] as F[],
      verdicts: { 60: 'outlier', 61: 'outlier', 62: 'judged' },
      alarmAt: null,
    },
    {
      // Stray fixes landing near each other now and then: one agreeing fix does not make
      // a jump real.
      name: 'two outliers in a row that agree are both held back',
      fixes: [...settled, [120, 61], [121, 62], ...still(20, 63, 10)] as F[],
      verdicts: { 60: 'outlier', 61: 'outlier', 62: 'judged' },
      alarmAt: null,
    },
    {
      name: 'a vessel lying near the ring: three fixes just outside, then back: no alarm',
      fixes: [...jitter(46, 1, 60), [56, 61], [56, 62], [56, 63], ...jitter(46, 64, 20)] as F[],
      verdicts: { 60: 'judged', 62: 'judged' },
      alarmAt: null,
    },
    {
      // Eight minutes there: the ring is within five spreads of where the vessel lies, so
      // the margin stays at 2.5 × 3 m.
      name: 'a vessel lying near the ring for long: the margin stays',
      fixes: [...jitter(46, 1, 480), [56, 481], [56, 482], [56, 483], ...jitter(46, 484, 20)] as F[],
      verdicts: {},
      alarmAt: null,
    },
    {
      // Outward at 1 m/s from 20 m a minute after arming: 58 m is the first fix beyond the
      // margin (2.5 × 3 m), and the third such fix in a row (60 m) is the alarm.
      name: 'a real crossing soon after arming alarms after it persists three fixes',
      fixes: [...settled, ...moving(20, 61, 50, 1)] as F[],
      verdicts: {},
      alarmAt: 60 + 40,
    },
    {
      // 25 minutes at 20 m ±2 put the ring far beyond the vessel's usual range: no margin,
      // and the third fix past the ring (51 m) is the alarm.
      name: 'a real crossing far beyond the usual range alarms on the third fix outside',
      fixes: [...jitter(20, 1, 1500), ...moving(20, 1501, 90, 0.5)] as F[],
      verdicts: {},
      alarmAt: 1500 + 63,
    },
    {
      // Outward at 0.5 m/s, a fix every 5 s, three minutes after arming: 58.5 m is the first
      // beyond the margin (2.5 × 3 m), and 5 s later (the second fix) the alarm.
      name: 'at one fix per 5 s the crossing persists 5 s: the second fix',
      fixes: [
        ...Array.from({ length: 40 }, (_, i) => [20 + (i % 2 ? 2 : -2), 5 * (i + 1), ACC] as F),
        ...Array.from({ length: 30 }, (_, i) => [21 + 2.5 * i, 205 + 5 * i, ACC] as F),
      ],
      verdicts: {},
      alarmAt: 40 + 16,
    },
    {
      // Multipath: half a minute of fixes all 40 m off, farther than the vessel can go in
      // that time; the same distance reached at a drag's pace (below) alarms.
      name: 'a burst of multipath agrees with itself and is held back throughout',
      fixes: [...settled, ...still(60, 61, 30), ...still(20, 91, 10)] as F[],
      verdicts: { 60: 'outlier', 89: 'outlier', 90: 'judged' },
      alarmAt: null,
    },
    {
      name: 'a vessel reaching the same point at a drag\'s pace alarms',
      fixes: [...settled, ...moving(20, 61, 80, 0.5), ...still(60, 141, 10)] as F[],
      verdicts: { 100: 'judged' },
      alarmAt: 60 + 78,
    },
    {
      name: 'a jump that lasts longer than any burst stands: the held fixes are judged and alarm',
      fixes: [...settled, ...still(96, 61, 61)] as F[],
      verdicts: { 60: 'outlier', 119: 'outlier', 120: 'judged' },
      alarmAt: 120,
    },
    {
      // The vessel may have moved that far while unseen, but so may a burst be under way as
      // the feed comes back: the jump sounds once it has lasted eight fixes. The first fix
      // back waits for the next to agree with it.
      name: 'after a feed gap a jump is plausible: far out for eight fixes, it alarms on the eighth',
      fixes: [...settled, ...moving(95, 660, 10, 0.2)] as F[],
      verdicts: { 60: 'outlier', 61: 'judged' },
      alarmAt: 60 + 7,
    },
    {
      name: 'a burst under way as the feed comes back from a gap, over within eight fixes: no alarm',
      fixes: [...settled, ...still(95, 180, 6), ...jitter(20, 186, 90)] as F[],
      verdicts: { 60: 'outlier', 61: 'judged', 66: 'outlier' },
      alarmAt: null,
    },
    {
      // One fix per 5 s: a burst lasts at most 30 s, a leap must last 35 s.
      name: 'at one fix per 5 s a burst of 30 s after a gap does not alarm; a move that stays does, at 35 s',
      fixes: [
        ...Array.from({ length: 40 }, (_, i) => [20 + (i % 2 ? 2 : -2), 5 * (i + 1), ACC] as F),
        ...Array.from({ length: 7 }, (_, i) => [95, 320 + 5 * i, ACC] as F),
        ...Array.from({ length: 20 }, (_, i) => [20 + (i % 2 ? 2 : -2), 355 + 5 * i, ACC] as F),
        ...Array.from({ length: 10 }, (_, i) => [95 + 0.5 * i, 600 + 5 * i, ACC] as F),
      ],
      verdicts: { 40: 'outlier', 41: 'judged', 47: 'outlier' },
      alarmAt: 40 + 7 + 20 + 7,
    },
    {
      // 25 minutes at 20 m ±2, then out at 0.15 m/s: at 45 m, beyond the usual range, the
      // feed goes for two minutes and comes back 18 m farther out. The drag went on while
      // unseen: the fixes are judged as without the gap (no margin; two far beyond the ring),
      // so the second fix back, the one that confirms the first, alarms.
      name: 'a drag seen leaving before a feed gap goes on after it: no wait for the leap',
      fixes: [...longRest, ...moving(20, 1501, 167, 0.15), ...moving(63, 1788, 20, 0.15)] as F[],
      verdicts: { 1667: 'outlier', 1668: 'judged' },
      alarmAt: 1667 + 1,
    },
    {
      // The same drag seen only 2 to 3 spreads out (30 m on a record of 20 m ±3) when the feed
      // goes: back 18 m farther out, it goes on from there and is judged as without the gap
      // (no margin: the third fix past 50 m alarms), not held to the leap's full margin for
      // its 35 s.
      name: 'a drag seen two spreads out before a feed gap goes on after it: no wait for the leap',
      fixes: [...longRest, ...moving(20, 1501, 67, 0.15), ...moving(48, 1688, 40, 0.15)] as F[],
      verdicts: { 1567: 'outlier', 1568: 'judged' },
      alarmAt: 1567 + 19,
    },
    {
      // 25 minutes at rest, two minutes unseen while a drag starts, back at 48 m going out at
      // 0.5 m/s: a leap, yet by 56 m it has gone on outward from the first fix back by the
      // full margin (7.5 m), which a burst displaced alike does not; from there it is judged
      // as any fix (the room is wide: no margin), so the third fix past that alarms, not the
      // one past the full margin.
      name: 'a leap whose fixes go on outward by the full margin is the vessel moving: it is over',
      fixes: [...longRest, ...moving(48, 1620, 40, 0.5)] as F[],
      verdicts: { 1500: 'outlier', 1501: 'judged' },
      alarmAt: 1500 + 18,
    },
    {
      // The same jump onto a vessel lying where it always lies is a burst as likely as a
      // drag: it must last eight fixes first, and this one is over after six.
      name: 'the same jump after a gap onto a vessel lying at rest, a burst over in six fixes: no alarm',
      fixes: [...longRest, ...still(63, 1620, 6), ...jitter(20, 1626, 60)] as F[],
      verdicts: { 1500: 'outlier', 1501: 'judged', 1506: 'outlier' },
      alarmAt: null,
    },
    {
      // A stray first fix outside the ring has nothing to be checked against: it waits, and
      // the next, inside the ring, takes its place and stands at once (not a minute of true
      // fixes held back).
      name: 'a stray first fix after arming is dropped: the next, inside the ring, stands',
      fixes: [[150, 1], ...jitter(20, 2, 60), ...moving(20, 62, 50, 1)] as F[],
      verdicts: { 0: 'outlier', 1: 'judged', 2: 'judged', 60: 'judged' },
      alarmAt: 61 + 40,
    },
    {
      // Two minutes unseen let a stray fix 50 m off past the speed bound; the next one,
      // back where the vessel lies, refutes it instead of being held back for a minute.
      name: 'a stray fix as the feed comes back from a gap is dropped, not taken for the vessel',
      fixes: [...settled, [70, 180], ...jitter(20, 181, 20)] as F[],
      verdicts: { 60: 'outlier', 61: 'outlier', 62: 'judged', 80: 'judged' },
      alarmAt: null,
    },
    {
      name: 'a feed without accuracy after a gap: the jump does not widen its own margin',
      fixes: [...jitter(20, 1, 300, null), ...moving(95, 900, 10, 0.2, null)] as F[],
      verdicts: { 300: 'outlier', 301: 'judged' },
      alarmAt: 300 + 7,
    },
    {
      // 25 minutes at 20 m ±2: the record puts the ring far out, and the drag's own first
      // minute does not widen the margin; the third fix past the ring (52 m) alarms.
      name: 'a feed without accuracy at rest: outward at 0.5 m/s',
      fixes: [...jitter(20, 1, 1500, null), ...moving(20, 1501, 90, 0.5, null)] as F[],
      verdicts: {},
      alarmAt: 1500 + 63,
    },
    {
      name: 'a feed without accuracy is not trusted to a metre at first',
      fixes: [...jitter(50, 1, 3, null), ...still(56, 4, 5, null)] as F[],
      verdicts: {},
      alarmAt: null,
    },
  ])('$name', ({ fixes, verdicts, alarmAt }) => {
    const r = run(fixes);
    for (const [i, want] of Object.entries(verdicts)) expect([Number(i), r.verdicts[Number(i)]]).toEqual([Number(i), want]);
    expect(r.alarms).toEqual(alarmAt === null ? [] : [alarmAt]);
  });

  it('a cached fix repeated is as old as its first appearance, and past the feed limit it is no fix', () => {
    const r = run([...settled, ...still(20.5, 61, 700)]);
    expect(r.state.freshTs).toBe(61_000);
    expect(r.verdicts.lastIndexOf('judged')).toBe(60 + 600);
    expect(r.verdicts.slice(60 + 601).every((v) => v === 'stale')).toBe(true);
    // A changed fix is fresh again.
    const next = judgeAnchorFix(r.state, RING, { lat: CENTRE.lat + 21 / M_PER_DEG, lon: CENTRE.lon, acc: ACC, ts: 761_000 });
    expect([next.verdict, next.state.freshTs]).toEqual(['judged', 761_000]);
  });

  it('while dragging, one fix back inside does not silence it; a run of them does', () => {
    const out = run([...jitter(60, 1, 30), [46, 31], [60, 32]]);
    expect(out.state.alarm.status).toBe('dragging');
    let state = out.state;
    const statuses: string[] = [];
    for (let s = 33; s < 39; s++) {
      state = judgeAnchorFix(state, RING, { lat: CENTRE.lat + 46 / M_PER_DEG, lon: CENTRE.lon, acc: ACC, ts: s * 1000 }).state;
      statuses.push(state.alarm.status);
    }
    expect(statuses).toEqual(['dragging', 'dragging', 'holding', 'holding', 'holding', 'holding']);
  });

  it('a fix not later than the last one changes nothing', () => {
    const r = run(settled);
    const same = judgeAnchorFix(r.state, RING, { lat: CENTRE.lat + 90 / M_PER_DEG, lon: CENTRE.lon, acc: ACC, ts: 60_000 });
    expect(same.verdict).toBe('old');
    expect(same.state).toBe(r.state);
  });
});
