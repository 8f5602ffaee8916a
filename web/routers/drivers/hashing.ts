// Message digests and the Unix crypt schemes that a GL.iNet 4.x sign-in needs. The page's
// own digest functions are asynchronous and lack MD5, and the sign-in hashes one crypt
// result per challenge, so these run synchronously over the UTF-8 bytes of a text.

import { md5 } from '@noble/hashes/legacy';
import { sha256, sha512 } from '@noble/hashes/sha2';
import { bytesToHex, utf8ToBytes } from '@noble/hashes/utils';

type Hash = typeof md5 | typeof sha256 | typeof sha512;

export const md5Hex = (text: string): string => bytesToHex(md5(utf8ToBytes(text)));
export const sha256Hex = (text: string): string => bytesToHex(sha256(utf8ToBytes(text)));
export const sha512Hex = (text: string): string => bytesToHex(sha512(utf8ToBytes(text)));

const ITOA64 = './0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';

/** `n` crypt-alphabet characters of the 24-bit group b2 b1 b0, lowest six bits first. */
function to64(b2: number, b1: number, b0: number, n: number): string {
  let w = (b2 << 16) | (b1 << 8) | b0;
  let out = '';
  for (let i = 0; i < n; i++) {
    out += ITOA64[w & 0x3f];
    w >>>= 6;
  }
  return out;
}

function concat(parts: readonly Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** `source` repeated to exactly `length` bytes. */
function repeatTo(source: Uint8Array, length: number): Uint8Array {
  const out = new Uint8Array(length);
  for (let i = 0; i < length; i++) out[i] = source[i % source.length];
  return out;
}

function md5Crypt(pw: Uint8Array, salt: string): string {
  const s = utf8ToBytes(salt);
  const alt = md5(concat([pw, s, pw]));
  const first = md5.create();
  first.update(pw).update(utf8ToBytes('$1$')).update(s);
  for (let left = pw.length; left > 0; left -= 16) first.update(alt.subarray(0, Math.min(left, 16)));
  for (let i = pw.length; i > 0; i >>= 1) first.update(i & 1 ? new Uint8Array([0]) : pw.subarray(0, 1));
  let f = first.digest();
  for (let i = 0; i < 1000; i++) {
    const h = md5.create();
    h.update(i & 1 ? pw : f);
    if (i % 3) h.update(s);
    if (i % 7) h.update(pw);
    h.update(i & 1 ? f : pw);
    f = h.digest();
  }
  const groups: [number, number, number][] = [
    [0, 6, 12],
    [1, 7, 13],
    [2, 8, 14],
    [3, 9, 15],
    [4, 10, 5],
  ];
  const encoded = groups.map(([a, b, c]) => to64(f[a], f[b], f[c], 4)).join('') + to64(0, 0, f[11], 2);
  return `$1$${salt}$${encoded}`;
}

// The byte order in which SHA-crypt writes its digest: each triple is one 4-character group,
// the tail the final short group.
const SHA256_ORDER: readonly (readonly number[])[] = [
  [0, 10, 20], [21, 1, 11], [12, 22, 2], [3, 13, 23], [24, 4, 14],
  [15, 25, 5], [6, 16, 26], [27, 7, 17], [18, 28, 8], [9, 19, 29],
];
const SHA512_ORDER: readonly (readonly number[])[] = [
  [0, 21, 42], [22, 43, 1], [44, 2, 23], [3, 24, 45], [25, 46, 4], [47, 5, 26], [6, 27, 48],
  [28, 49, 7], [50, 8, 29], [9, 30, 51], [31, 52, 10], [53, 11, 32], [12, 33, 54], [34, 55, 13],
  [56, 14, 35], [15, 36, 57], [37, 58, 16], [59, 17, 38], [18, 39, 60], [40, 61, 19], [62, 20, 41],
];

function shaCrypt(hash: Hash, prefix: '$5$' | '$6$', pw: Uint8Array, salt: string, rounds: number, roundsGiven: boolean): string {
  const s = utf8ToBytes(salt);
  const size = hash.outputLen;
  const b = hash(concat([pw, s, pw]));
  const a = hash.create();
  a.update(pw).update(s);
  for (let left = pw.length; left > 0; left -= size) a.update(b.subarray(0, Math.min(left, size)));
  for (let i = pw.length; i > 0; i >>= 1) a.update(i & 1 ? b : pw);
  let c = a.digest();

  const dp = hash.create();
  for (let i = 0; i < pw.length; i++) dp.update(pw);
  const p = repeatTo(dp.digest(), pw.length);
  const ds = hash.create();
  for (let i = 0; i < 16 + c[0]; i++) ds.update(s);
  const sBytes = repeatTo(ds.digest(), s.length);

  for (let i = 0; i < rounds; i++) {
    const h = hash.create();
    h.update(i & 1 ? p : c);
    if (i % 3) h.update(sBytes);
    if (i % 7) h.update(p);
    h.update(i & 1 ? c : p);
    c = h.digest();
  }
  let encoded: string;
  if (prefix === '$5$') {
    encoded = SHA256_ORDER.map(([x, y, z]) => to64(c[x], c[y], c[z], 4)).join('') + to64(0, c[31], c[30], 3);
  } else {
    encoded = SHA512_ORDER.map(([x, y, z]) => to64(c[x], c[y], c[z], 4)).join('') + to64(0, 0, c[63], 2);
  }
  return `${prefix}${roundsGiven ? `rounds=${rounds}$` : ''}${salt}$${encoded}`;
}

const ROUNDS_PART = /^rounds=(\d{1,9})\$/;

/**
 * The crypt string of `password` under the scheme and salt that `saltSpec` names: `$1$`
 * MD5-crypt, `$5$` SHA-256-crypt, `$6$` SHA-512-crypt (with an optional `rounds=N$`
 * part, clamped to 1000..999,999,999). The salt ends at its first `$`.
 */
export function unixCrypt(password: string, saltSpec: string): string {
  const pw = utf8ToBytes(password);
  const prefix = saltSpec.slice(0, 3);
  let rest = saltSpec.slice(3);
  if (prefix === '$1$') {
    const salt = rest.split('$')[0].slice(0, 8);
    return md5Crypt(pw, salt);
  }
  if (prefix === '$5$' || prefix === '$6$') {
    let rounds = 5000;
    let roundsGiven = false;
    const m = ROUNDS_PART.exec(rest);
    if (m) {
      rounds = Math.min(999_999_999, Math.max(1000, Number(m[1])));
      roundsGiven = true;
      rest = rest.slice(m[0].length);
    }
    const salt = rest.split('$')[0].slice(0, 16);
    return shaCrypt(prefix === '$5$' ? sha256 : sha512, prefix, pw, salt, rounds, roundsGiven);
  }
  throw new Error(`Unsupported crypt salt (expected $1$/$5$/$6$): ${saltSpec.slice(0, 4)}…`);
}

/**
 * The hash a GL.iNet 4.x router expects at sign-in: the digest of "root:<crypt>:<nonce>"
 * named by the challenge's hash method (sha256, sha512, any case), MD5 otherwise.
 */
export function routerLoginHash(cipher: string, nonce: string, hashMethod?: string | null): string {
  const text = `root:${cipher}:${nonce}`;
  const method = (hashMethod ?? '').toLowerCase();
  if (method === 'sha256') return sha256Hex(text);
  if (method === 'sha512') return sha512Hex(text);
  return md5Hex(text);
}
