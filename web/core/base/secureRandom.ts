// Unbiased random choices over a cryptographic byte source (Web Crypto). Ids, vessel ids
// and device passwords come from here; the byte source is injectable so the rejection
// rule can be tested with chosen bytes.

/** Fills a new array of `n` random bytes. */
export type ByteSource = (n: number) => Uint8Array;

export const RANDOM_ID_ALPHABET = 'abcdefghijklmnopqrstuvwxyz0123456789';

export const webCryptoBytes: ByteSource = (n) => {
  const out = new Uint8Array(n);
  globalThis.crypto.getRandomValues(out);
  return out;
};

export interface SecureRandom {
  randomBytes(n: number): Uint8Array;
  /** An integer in [0, n) for n in 1..256, without modulo bias. */
  randomInt(n: number): number;
  randomPick<T>(items: readonly T[]): T;
  /** Fisher–Yates in place; answers the same array. */
  shuffleInPlace<T>(items: T[]): T[];
  /** `n` characters from a–z and 0–9. */
  randomId(n: number): string;
}

export function createSecureRandom(source: ByteSource = webCryptoBytes): SecureRandom {
  const randomInt = (n: number): number => {
    if (!Number.isInteger(n) || n < 1 || n > 256) throw new RangeError('randomInt supports 1..256');
    // Bytes at or above the largest multiple of n would make the low residues more likely;
    // they are thrown away and another byte is drawn.
    const limit = Math.floor(256 / n) * n;
    for (;;) {
      const byte = source(1)[0];
      if (byte < limit) return byte % n;
    }
  };
  const randomPick = <T>(items: readonly T[]): T => {
    if (items.length === 0) throw new RangeError('randomPick needs a non-empty list');
    return items[randomInt(items.length)];
  };
  const shuffleInPlace = <T>(items: T[]): T[] => {
    for (let i = items.length - 1; i >= 1; i--) {
      const j = randomInt(i + 1);
      [items[i], items[j]] = [items[j], items[i]];
    }
    return items;
  };
  const randomId = (n: number): string => {
    let out = '';
    for (let i = 0; i < n; i++) out += RANDOM_ID_ALPHABET[randomInt(RANDOM_ID_ALPHABET.length)];
    return out;
  };
  return { randomBytes: (n) => source(n), randomInt, randomPick, shuffleInPlace, randomId };
}

const defaultRandom = createSecureRandom();

export const randomBytes = (n: number): Uint8Array => defaultRandom.randomBytes(n);
export const randomInt = (n: number): number => defaultRandom.randomInt(n);
export const randomPick = <T>(items: readonly T[]): T => defaultRandom.randomPick(items);
export const shuffleInPlace = <T>(items: T[]): T[] => defaultRandom.shuffleInPlace(items);
export const randomId = (n: number): string => defaultRandom.randomId(n);
export { defaultRandom };
