import { createHash } from 'node:crypto';

import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../core/base/webStorage';
import {
  HANDOFF_REQUEST_KEY,
  HANDOFF_TEXTS,
  handoffAnswerError,
  handoffCheckCode,
  handoffReturnAddress,
  handoffTransportError,
  hubSigninUrl,
  isHandoffCode,
  isHandoffState,
  newHandoffState,
  normaliseConfirmCode,
  readCreateAnswer,
  readHubSigninRequest,
  takeHandoffReturn,
  takeHubSigninRequest,
  uidFromIdToken,
  type AddressPort,
} from './hubHandoff';

function address(href: string): AddressPort & { now: string } {
  const a = {
    now: href,
    href: () => a.now,
    replace: (url: string) => {
      a.now = url;
    },
  };
  return a;
}

const STATE = 'A'.repeat(32);
const CODE = 'c'.repeat(43);

describe('state and confirm code', () => {
  it('draws 24 secure bytes into 32 base64url characters', () => {
    const bytes = Uint8Array.from({ length: 24 }, (_, i) => 250 + (i % 6));
    const state = newHandoffState((n) => {
      expect(n).toBe(24);
      return bytes;
    });
    expect(state).toBe(Buffer.from(bytes).toString('base64url'));
    expect(state).toHaveLength(32);
    expect(isHandoffState(state)).toBe(true);
  });

  it.each(['x'.repeat(22), STATE, 'Zz09_-'.repeat(5), 'hub-state_' + 'q'.repeat(40)])(
    'the code of %s is its SHA-256 prefix',
    (state) => {
      const hex = createHash('sha256').update(state, 'utf8').digest('hex').slice(0, 6).toUpperCase();
      expect(handoffCheckCode(state)).toBe(`${hex.slice(0, 3)}-${hex.slice(3)}`);
    },
  );

  it.each([
    { typed: 'ab c12-3', want: 'ABC-123' },
    { typed: 'abc123', want: 'ABC-123' },
    { typed: ' 0F-9 e-7d ', want: '0F9-E7D' },
    { typed: 'ABG123', want: null },
    { typed: '1234567', want: null },
    { typed: '12345', want: null },
    { typed: '', want: null },
  ])('"$typed" normalises to $want', ({ typed, want }) => expect(normaliseConfirmCode(typed)).toBe(want));

  it.each([
    { v: 'a'.repeat(21), ok: false },
    { v: 'a'.repeat(22), ok: true },
    { v: 'a'.repeat(128), ok: true },
    { v: 'a'.repeat(129), ok: false },
    { v: 'a'.repeat(30) + '=', ok: false },
    { v: 'a'.repeat(30) + '/', ok: false },
  ])('a state of $v.length characters is accepted: $ok', ({ v, ok }) => expect(isHandoffState(v)).toBe(ok));

  it.each([
    { n: 42, ok: false },
    { n: 43, ok: true },
    { n: 44, ok: false },
  ])('a hand-off code of $n characters is accepted: $ok', ({ n, ok }) => expect(isHandoffCode('k'.repeat(n))).toBe(ok));
});

describe('addresses', () => {
  it('builds the start address and the return address', () => {
    expect(hubSigninUrl('s_-1'.repeat(6), 'http://10.0.0.5:8080', 'https://app.example.com/')).toBe(
      'https://app.example.com/?hubsignin=1&state=s_-1s_-1s_-1s_-1s_-1s_-1&return=http%3A%2F%2F10.0.0.5%3A8080',
    );
    expect(handoffReturnAddress('http://10.0.0.5:8080', CODE, STATE)).toBe(`http://10.0.0.5:8080/#qbhandoff=${CODE}&state=${STATE}`);
  });

  it('takes the return once, keeping the rest of the address', () => {
    const a = address(`http://10.0.0.5:8080/app?x=1#tab=2&qbhandoff=${CODE}&state=${STATE}`);
    expect(takeHandoffReturn(a)).toEqual({ code: CODE, state: STATE });
    expect(a.now).toBe('http://10.0.0.5:8080/app?x=1#tab=2');
    expect(takeHandoffReturn(a)).toBeNull();
  });

  it('leaves no bare "#" once the fragment held only the return', () => {
    const a = address(`http://10.0.0.5/#qbhandoff=${CODE}&state=${STATE}`);
    takeHandoffReturn(a);
    expect(a.now).toBe('http://10.0.0.5/');
  });

  it.each([
    { name: 'a well-formed request', query: `hubsignin=1&state=${STATE}&return=http%3A%2F%2F10.0.0.5`, kept: true },
    { name: 'hubsignin=0', query: `hubsignin=0&state=${STATE}&return=http%3A%2F%2F10.0.0.5`, kept: false },
    { name: 'an ftp return', query: `hubsignin=1&state=${STATE}&return=ftp%3A%2F%2F10.0.0.5`, kept: false },
    { name: 'a return over 200 characters', query: `hubsignin=1&state=${STATE}&return=http%3A%2F%2F${'h'.repeat(194)}`, kept: false },
    { name: 'a return of exactly 200', query: `hubsignin=1&state=${STATE}&return=http%3A%2F%2F${'h'.repeat(193)}`, kept: true },
    { name: 'a short state', query: `hubsignin=1&state=${'a'.repeat(21)}&return=http%3A%2F%2F10.0.0.5`, kept: false },
  ])('$name: kept $kept, the parameters always leave', ({ query, kept }) => {
    const a = address(`https://app.example.com/?view=alerts&${query}#top`);
    const storage = new MemoryStorage();
    const taken = takeHubSigninRequest(a, storage);
    expect(taken !== null).toBe(kept);
    expect(readHubSigninRequest(storage) !== null).toBe(kept);
    expect(a.now).toBe('https://app.example.com/?view=alerts#top');
  });

  it('ignores an address without hubsignin and leaves it alone', () => {
    const a = address(`https://app.example.com/?state=${STATE}`);
    const storage = new MemoryStorage();
    expect(takeHubSigninRequest(a, storage)).toBeNull();
    expect(a.now).toBe(`https://app.example.com/?state=${STATE}`);
    expect(storage.getItem(HANDOFF_REQUEST_KEY)).toBeNull();
  });
});

describe('answers', () => {
  const enc = (v: unknown) => Buffer.from(JSON.stringify(v)).toString('base64url');
  it.each([
    { token: `${enc({ alg: 'none' })}.${enc({ uid: 'u-1', iat: 1 })}.`, want: 'u-1' },
    { token: `${enc({ alg: 'none' })}.${enc({ sub: 'u-1' })}.`, want: null },
    { token: `${enc({ alg: 'none' })}.${enc({ uid: 7 })}.`, want: null },
    { token: 'nodots', want: null },
    { token: 'a.!!!.b', want: null },
  ])('uidFromIdToken($token) is $want', ({ token, want }) => expect(uidFromIdToken(token)).toBe(want));

  const good = { code: CODE, returnOrigin: 'http://10.0.0.5:8080', vesselName: 'Osprey', sameNetwork: true, callerIsOwner: true };
  it.each([
    { name: 'a bare origin', patch: {}, ok: true },
    { name: 'an origin with a trailing slash', patch: { returnOrigin: 'http://10.0.0.5:8080/' }, ok: true },
    { name: 'a host of its own, which is not shown', patch: { host: 'nav-station.example' }, ok: true },
    { name: 'an origin with a path', patch: { returnOrigin: 'http://10.0.0.5:8080/app' }, ok: false },
    { name: 'an ftp origin', patch: { returnOrigin: 'ftp://10.0.0.5' }, ok: false },
    { name: 'credentials in the origin', patch: { returnOrigin: 'http://a:b@10.0.0.5' }, ok: false },
    { name: 'a short code', patch: { code: 'c'.repeat(42) }, ok: false },
  ])('a create answer with $name is usable: $ok', ({ patch, ok }) => {
    const read = readCreateAnswer({ ...good, ...patch });
    expect(read !== null).toBe(ok);
    if (read) expect(read).toMatchObject({ returnOrigin: 'http://10.0.0.5:8080', host: '10.0.0.5:8080', sameNetwork: true });
  });

  it.each([
    { call: 'create', status: 404, answer: undefined, message: HANDOFF_TEXTS.outdated, reason: null, outdated: true },
    { call: 'approve', status: 405, answer: { error: 'Nope.' }, message: HANDOFF_TEXTS.outdated, reason: null, outdated: true },
    { call: 'approve', status: 404, answer: { error: 'Gone.', reason: 'confirm_code_mismatch' }, message: 'Gone.', reason: 'confirm_code_mismatch', outdated: false },
    { call: 'create', status: 403, answer: { error: 'Not yours.' }, message: 'Not yours.', reason: null, outdated: false },
    { call: 'create', status: 500, answer: { error: '  ' }, message: HANDOFF_TEXTS.createFailed, reason: null, outdated: false },
    { call: 'approve', status: 500, answer: undefined, message: HANDOFF_TEXTS.approveFailed, reason: null, outdated: false },
    { call: 'redeem', status: 400, answer: { error: '' }, message: HANDOFF_TEXTS.redeemFailed, reason: null, outdated: false },
  ] as const)('$call $status $answer → $message', ({ call, status, answer, message, reason, outdated }) => {
    const e = handoffAnswerError(call, status, answer);
    expect({ message: e.message, reason: e.reason, outdated: e.outdated }).toEqual({ message, reason, outdated });
  });

  it.each([
    { call: 'create', want: 'Could not reach Quaybright. Try again.' },
    { call: 'approve', want: 'Could not reach Quaybright. Try again.' },
    { call: 'redeem', want: 'Could not reach Quaybright. Check this network has internet access.' },
  ] as const)('a transport failure of $call reads "$want"', ({ call, want }) =>
    expect(handoffTransportError(call).message).toBe(want),
  );
});
