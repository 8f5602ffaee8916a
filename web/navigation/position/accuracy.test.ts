import { describe, expect, it } from 'vitest';

import { radius95Of, sigmaOf, type AccuracyForm } from './accuracy';

describe('sigmaOf', () => {
  // A round normal error of sigma per axis holds the true point within r with chance
  // 1 − exp(−r² / 2σ²): the 95 % radius is 2.4477 σ, the 68 % radius 1.5096 σ; HDOP times a
  // 5 m ranging error is the root mean square radius, √2 σ.
  it.each<[string, AccuracyForm, number | undefined]>([
    ['a 95 % radius of 12.24 m', { kind: 'radius95', m: 12.24 }, 5],
    ['a 68 % radius of 7.55 m', { kind: 'radius68', m: 7.55 }, 5],
    ['HDOP 1.414', { kind: 'hdop', hdop: 1.414 }, 5],
    ['the feed\'s own scatter', { kind: 'sigma', m: 5 }, 5],
    ['a radius of 0', { kind: 'radius95', m: 0 }, undefined],
    ['an HDOP that is not a number', { kind: 'hdop', hdop: Number.NaN }, undefined],
  ])('%s is %s m', (_name, form, want) => {
    const got = sigmaOf(form);
    if (want === undefined) expect(got).toBeUndefined();
    else expect(got).toBeCloseTo(want, 1);
  });

  it('gives every form back as the 95 % radius the page carries', () => {
    expect(radius95Of({ kind: 'radius68', m: 7.55 })).toBeCloseTo(12.24, 1);
    expect(radius95Of({ kind: 'hdop', hdop: 1.2 })).toBeCloseTo(10.385, 2);
  });
});
