import { describe, expect, it } from 'vitest';
import { createSecureRandom } from '../base/secureRandom';
import { generateShellyPassword } from './VehicleManager';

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

describe('generateShellyPassword', () => {
  it('has 8 characters with at least 2 capitals, 3 small letters and 2 digits, no look-alikes', () => {
    for (let i = 0; i < 200; i++) {
      const pw = generateShellyPassword();
      expect(pw).toMatch(/^[A-HJ-NP-Za-km-z2-9]{8}$/);
      expect(pw.replace(/[^A-Z]/g, '').length).toBeGreaterThanOrEqual(2);
      expect(pw.replace(/[^a-z]/g, '').length).toBeGreaterThanOrEqual(3);
      expect(pw.replace(/[^0-9]/g, '').length).toBeGreaterThanOrEqual(2);
    }
  });

  it('draws 2 capitals, 3 small, 2 digits and 1 from the union, then shuffles', () => {
    // Bytes of 0 pick the first character of each set (the union's first is 'A') and then
    // feed the seven shuffle swaps: 15 draws in all, and the multiset is fixed.
    const r = createSecureRandom(scripted([0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]).source);
    const pw = generateShellyPassword(r);
    expect([...pw].sort().join('')).toBe('22AAAaaa');
  });
});
