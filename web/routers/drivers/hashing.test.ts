// The crypt schemes against `openssl passwd`, an implementation of its own, so a slip in
// the byte shuffles or the salt rules shows as a different string.
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';

import { md5Hex, routerLoginHash, sha256Hex, sha512Hex, unixCrypt } from './hashing';

const openssl = (scheme: '-1' | '-5' | '-6', salt: string, password: string): string =>
  execFileSync('openssl', ['passwd', scheme, '-salt', salt, password], { encoding: 'utf8' }).trim();

describe('unixCrypt', () => {
  it.each([
    { scheme: '-1', alg: 1, salt: 'abcdefgh', password: 'goodpass' },
    { scheme: '-1', alg: 1, salt: 'rounds=10000', password: 'goodpass' },
    { scheme: '-1', alg: 1, salt: 'longersaltthan8', password: 'pässwörd' },
    { scheme: '-1', alg: 1, salt: 'x', password: '' },
    { scheme: '-5', alg: 5, salt: 'saltstring', password: 'Hello world!' },
    { scheme: '-5', alg: 5, salt: 'rounds=10000$saltstringsaltstring', password: 'Hello world!' },
    { scheme: '-5', alg: 5, salt: 'rounds=10$roundstoolow', password: 'the minimum number is still observed' },
    { scheme: '-6', alg: 6, salt: 'saltstringsaltstringmore', password: 'a password longer than sixty-four bytes, so the digest repeats more than once' },
    { scheme: '-6', alg: 6, salt: 'rounds=1400$anotherlongsaltstring', password: 'a very much longer text to encrypt.' },
  ] as const)('alg $alg, salt $salt', ({ scheme, alg, salt, password }) => {
    expect(unixCrypt(password, `$${alg}$${salt}`)).toBe(openssl(scheme, salt, password));
  });

  it('keeps a given rounds part, raising 500 to 1000', () => {
    expect(unixCrypt('pw', '$5$rounds=10000$salt').startsWith('$5$rounds=10000$salt$')).toBe(true);
    expect(unixCrypt('pw', '$6$rounds=500$salt').startsWith('$6$rounds=1000$salt$')).toBe(true);
  });

  it('ends the salt at its first $ and cuts it to the scheme’s length', () => {
    expect(unixCrypt('pw', '$1$abcdefghij$ignored')).toBe(openssl('-1', 'abcdefgh', 'pw'));
    expect(unixCrypt('pw', '$6$0123456789abcdefXYZ')).toBe(openssl('-6', '0123456789abcdef', 'pw'));
  });

  it('refuses another scheme', () => {
    expect(() => unixCrypt('pw', '$2b$10$abc')).toThrow('Unsupported crypt salt (expected $1$/$5$/$6$): $2b$…');
  });
});

describe('digests and the login hash', () => {
  it.each([
    { fn: md5Hex, want: '900150983cd24fb0d6963f7d28e17f72' },
    { fn: sha256Hex, want: 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad' },
    {
      fn: sha512Hex,
      want: 'ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f',
    },
  ])('$fn.name of "abc"', ({ fn, want }) => expect(fn('abc')).toBe(want));

  it.each([
    { method: undefined, want: md5Hex('root:$1$s$c:n0') },
    { method: 'md5', want: md5Hex('root:$1$s$c:n0') },
    { method: 'sha256', want: sha256Hex('root:$1$s$c:n0') },
    { method: 'SHA512', want: sha512Hex('root:$1$s$c:n0') },
  ])('hash method $method', ({ method, want }) => expect(routerLoginHash('$1$s$c', 'n0', method)).toBe(want));
});
