import { describe, expect, it } from 'vitest';
import { createSecureRandom, RANDOM_ID_ALPHABET } from './secureRandom';

/** A byte source that hands out the given bytes in order and counts the draws. */
function scripted(bytes: number[]) {
  let i = 0;
  const source = (n: number) => {
    const out = new Uint8Array(n);
    for (let k = 0; k < n; k++) {
      if (i >= bytes.length) throw new Error('byte script exhausted');
      out[k] = bytes[i++];
    }
    return out;
  };
  return { source, draws: () => i };
}

describe('randomInt', () => {
  it.each([
    // limit = floor(256 / n) * n; bytes at or above it are thrown away.
    { n: 1, bytes: [255], want: 0, draws: 1 },
    { n: 3, bytes: [255, 254], want: 2, draws: 2 }, // limit 255
    { n: 100, bytes: [200, 255, 199], want: 99, draws: 3 }, // limit 200
    { n: 100, bytes: [0], want: 0, draws: 1 },
    { n: 36, bytes: [252, 253, 251], want: 35, draws: 3 }, // limit 252
    { n: 256, bytes: [255], want: 255, draws: 1 }, // limit 256: nothing rejected
    { n: 255, bytes: [255, 7], want: 7, draws: 2 }, // limit 255
    { n: 129, bytes: [129, 200, 128], want: 128, draws: 3 }, // limit 129: almost half rejected
  ])('n=$n bytes=$bytes → $want after $draws draws', ({ n, bytes, want, draws }) => {
    const s = scripted(bytes);
    expect(createSecureRandom(s.source).randomInt(n)).toBe(want);
    expect(s.draws()).toBe(draws);
  });

  it.each([0, 257, -1, 1.5, Number.NaN])('refuses n=%s', (n) => {
    expect(() => createSecureRandom(scripted([0]).source).randomInt(n)).toThrow(new RangeError('randomInt supports 1..256'));
  });

  it('answers 0 for n=1 with real random bytes', () => {
    const r = createSecureRandom();
    for (let i = 0; i < 50; i++) expect(r.randomInt(1)).toBe(0);
  });
});

describe('shuffle and ids', () => {
  it('walks from the last index down, swapping i with randomInt(i + 1)', () => {
    // i=3: randomInt(4) ← 0 → swap 3,0; i=2: randomInt(3) ← 2 → stay; i=1: randomInt(2) ← 1 → stay.
    const r = createSecureRandom(scripted([0, 2, 1]).source);
    expect(r.shuffleInPlace(['a', 'b', 'c', 'd'])).toEqual(['d', 'b', 'c', 'a']);
  });

  it('randomId maps bytes onto a–z0–9 and rejects above 251', () => {
    const r = createSecureRandom(scripted([0, 25, 26, 35, 252, 61]).source);
    expect(r.randomId(5)).toBe('az09z');
  });

  it('randomId draws only from its alphabet', () => {
    const id = createSecureRandom().randomId(200);
    expect(id).toHaveLength(200);
    expect([...id].every((c) => RANDOM_ID_ALPHABET.includes(c))).toBe(true);
  });
});
