import { describe, expect, it } from 'vitest';

import { haversineMetres, smartGpsGate } from './gpsSmart';

const HOME = { lat: 41.5, lon: -71.3 };
/** A point `m` metres north of HOME. */
const north = (m: number) => ({ lat: HOME.lat + m / 111_194.9, lon: HOME.lon });

describe('haversineMetres', () => {
  it('measures a degree of latitude as about 111.2 km and the antipode without NaN', () => {
    expect(haversineMetres({ lat: 0, lon: 0 }, { lat: 1, lon: 0 })).toBeCloseTo(111_195, -1);
    expect(haversineMetres({ lat: 0, lon: 0 }, { lat: 0, lon: 180 })).toBeCloseTo(Math.PI * 6_371_000, 0);
  });
});

describe('smartGpsGate', () => {
  it('at rest, fed every second for ten minutes, saves once a minute and reports once per interval', () => {
    const gate = smartGpsGate(120_000);
    let saves = 0;
    let reports = 0;
    for (let s = 0; s <= 600; s++) {
      const d = gate.decide(HOME, s * 1000);
      saves += d.save ? 1 : 0;
      reports += d.report ? 1 : 0;
    }
    expect(saves).toBe(11); // at 0, 60, …, 600 s
    expect(reports).toBe(6); // at 0, 120, …, 600 s
  });

  it.each([
    { name: '30 m after 31 s: saved and reported', after: 31_000, m: 30, want: { save: true, report: true } },
    { name: '30 m after 29 s: saved, too soon to report', after: 29_000, m: 30, want: { save: true, report: false } },
    { name: '12 m after 4 s: too soon for either', after: 4_000, m: 12, want: { save: false, report: false } },
    { name: '12 m after 6 s: saved, not far enough to report', after: 6_000, m: 12, want: { save: true, report: false } },
    { name: '5 m after 40 s: neither', after: 40_000, m: 5, want: { save: false, report: false } },
  ])('$name', ({ after, m, want }) => {
    const gate = smartGpsGate(120_000);
    expect(gate.decide(HOME, 0)).toEqual({ save: true, report: true });
    expect(gate.decide(north(m), after)).toEqual(want);
  });

  it('measures the next move from the last saved fix, not from the first', () => {
    const gate = smartGpsGate(120_000);
    gate.decide(HOME, 0);
    expect(gate.decide(north(12), 6_000).save).toBe(true);
    expect(gate.decide(north(18), 12_000).save).toBe(false); // 6 m from the saved one
  });
});
