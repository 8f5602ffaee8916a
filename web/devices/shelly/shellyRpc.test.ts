import { describe, expect, it } from 'vitest';

import {
  cnonceFromBytes,
  parseShellyChallenge,
  sha256Hex,
  shellyAuthObject,
  shellyRpc,
  type RpcHttpAnswer,
  type ShellyRpcDeps,
} from './shellyRpc';

// Reference values computed outside this code (Python's hashlib).
const REALM = 'shellyplus1-a8032ab12345';
const HA1 = '57f6e852f3ae7e1f240992bd1651ee77dfddaf51d4e7d4529a92fbaa4672c502';
const HA2 = '6370ec69915103833b5222b368555393393f098bfbfbb59f47e0590af135f062';
const RESPONSE = '4f05d35eb34a89fd51c25277546784e31c0eddcf45f93820e268ea5ce1d414f1';

describe('digest computation', () => {
  it.each([
    { input: '', want: 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855' },
    { input: 'abc', want: 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad' },
    { input: `admin:${REALM}:hunter2`, want: HA1 },
    { input: 'dummy_method:dummy_uri', want: HA2 },
  ])('SHA-256 of "$input"', async ({ input, want }) => expect(await sha256Hex(input)).toBe(want));

  it('builds the auth object of a known challenge', async () => {
    expect(await shellyAuthObject({ realm: REALM, nonce: 1625038762 }, 'hunter2', 3735928559)).toEqual({
      realm: REALM,
      username: 'admin',
      nonce: 1625038762,
      cnonce: 3735928559,
      response: RESPONSE,
      algorithm: 'SHA-256',
    });
  });

  it.each([
    { bytes: [0, 0, 0, 1], want: 1 },
    { bytes: [0xde, 0xad, 0xbe, 0xef], want: 0xdeadbeef },
    { bytes: [0xff, 0xff, 0xff, 0xff], want: 4294967295 },
  ])('cnonce of $bytes is unsigned, first byte most significant', ({ bytes, want }) =>
    expect(cnonceFromBytes(Uint8Array.from(bytes))).toBe(want));
});

describe('reading the challenge', () => {
  const bodyChallenge = (inner: unknown) => ({ error: { code: 401, message: JSON.stringify(inner) } });
  it.each([
    { what: 'header, unquoted numeric nonce', json: null, header: 'Digest qop="auth", realm="r-1", nonce=1625038762, algorithm=SHA-256', want: { realm: 'r-1', nonce: 1625038762 } },
    { what: 'header, quoted nonce of digits', json: null, header: 'Digest realm="r-1", nonce="42"', want: { realm: 'r-1', nonce: 42 } },
    { what: 'header, text nonce', json: null, header: 'Digest realm="r-1", nonce="ab12"', want: { realm: 'r-1', nonce: 'ab12' } },
    { what: 'header, spaces and capitals', json: null, header: 'Digest REALM = "r-1" , Nonce =  77', want: { realm: 'r-1', nonce: 77 } },
    { what: 'header, realm not found inside another name', json: null, header: 'Digest xrealm="bad", realm="good", nonce=1', want: { realm: 'good', nonce: 1 } },
    { what: 'body JSON', json: bodyChallenge({ realm: 'r-2', nonce: 99, nc: 1 }), header: null, want: { realm: 'r-2', nonce: 99 } },
    { what: 'body before header', json: bodyChallenge({ realm: 'r-2', nonce: 99 }), header: 'Digest realm="r-1", nonce=1', want: { realm: 'r-2', nonce: 99 } },
    { what: 'body without nonce falls to the header', json: bodyChallenge({ realm: 'r-2' }), header: 'Digest realm="r-1", nonce=1', want: { realm: 'r-1', nonce: 1 } },
    { what: 'plain-text message, no header', json: { error: { code: 401, message: 'Unauthorized' } }, header: null, want: null },
    { what: 'header without nonce', json: null, header: 'Digest realm="r-1"', want: null },
  ])('$what', ({ json, header, want }) => expect(parseShellyChallenge(json, header)).toEqual(want));
});

interface Scripted {
  status?: number;
  body?: unknown;
  header?: string;
}

/** A transport that answers from a script and records the frames it was sent. */
function scripted(...answers: Scripted[]) {
  const frames: Record<string, unknown>[] = [];
  const urls: string[] = [];
  const fetch = async (url: string, init: { body?: string | null }): Promise<RpcHttpAnswer> => {
    urls.push(url);
    frames.push(JSON.parse(init.body ?? '{}'));
    const a = answers.shift();
    if (!a) throw new Error('unexpected request');
    return {
      status: a.status,
      text: async () => (typeof a.body === 'string' ? a.body : JSON.stringify(a.body ?? null)),
      getHeader: (name) => (name.toLowerCase() === 'www-authenticate' ? (a.header ?? null) : null),
    };
  };
  const deps: ShellyRpcDeps = { fetch, canDialLan: () => true, randomBytes: () => Uint8Array.from([0xde, 0xad, 0xbe, 0xef]) };
  return { deps, frames, urls };
}

const HEADER_ONLY = { status: 401, body: '', header: `Digest qop="auth", realm="${REALM}", nonce=1625038762, algorithm=SHA-256` };

describe('shellyRpc', () => {
  it('posts one JSON-RPC frame and answers its result', async () => {
    const t = scripted({ status: 200, body: { id: 1, src: 'x', result: { ison: true } } });
    expect(await shellyRpc('192.168.1.40', 'Switch.GetStatus', { id: 0 }, '', t.deps)).toEqual({ ison: true });
    expect(t.urls).toEqual(['http://192.168.1.40/rpc']);
    expect(t.frames).toEqual([{ id: 1, method: 'Switch.GetStatus', params: { id: 0 } }]);
  });

  it('answers the whole JSON when it has no result', async () => {
    const t = scripted({ body: { ver: '1.4' } });
    expect(await shellyRpc('h', 'Shelly.GetDeviceInfo', {}, '', t.deps)).toEqual({ ver: '1.4' });
  });

  it('authenticates once against a header-only challenge with a numeric nonce', async () => {
    const t = scripted(HEADER_ONLY, { status: 200, body: { id: 2, result: { ok: 1 } } });
    expect(await shellyRpc('h', 'Shelly.GetStatus', {}, 'hunter2', t.deps)).toEqual({ ok: 1 });
    expect(t.frames).toHaveLength(2);
    expect(t.frames[1]).toEqual({
      id: 2,
      method: 'Shelly.GetStatus',
      params: {},
      auth: { realm: REALM, username: 'admin', nonce: 1625038762, cnonce: 3735928559, response: RESPONSE, algorithm: 'SHA-256' },
    });
  });

  it.each([
    { what: 'a JSON error with a message', answers: [{ body: { error: { code: -105, message: 'Argument id not found' } } }], password: '', want: 'Argument id not found' },
    { what: 'a JSON error without a message', answers: [{ body: { error: { code: -1 } } }], password: '', want: 'Shelly RPC error' },
    { what: 'an HTTP failure without JSON', answers: [{ status: 500, body: 'Internal error' }], password: '', want: 'Shelly RPC error' },
    { what: 'a challenge without a password', answers: [HEADER_ONLY], password: '', want: 'This device is locked with a password from an earlier setup. Enter the vessel’s device password (Settings → Vessels → Advanced), or factory-reset the device (hold its button ~10 s) and add it again.' },
    { what: 'a challenge with no realm or nonce', answers: [{ status: 401, body: '' }], password: 'pw', want: 'Shelly auth challenge not understood (no realm/nonce in body or WWW-Authenticate)' },
    { what: 'a second refusal', answers: [HEADER_ONLY, { status: 401, body: '', header: HEADER_ONLY.header }], password: 'pw', want: 'Shelly auth failed (wrong device password?)' },
    { what: 'a second refusal in the body alone', answers: [{ body: { error: { code: 401, message: '{"realm":"r","nonce":5}' } } }, { body: { error: { code: 401, message: '{"realm":"r","nonce":6}' } } }], password: 'pw', want: 'Shelly auth failed (wrong device password?)' },
    { what: 'a device error after authenticating', answers: [HEADER_ONLY, { body: { error: { code: -103, message: 'Bad id' } } }], password: 'pw', want: 'Bad id' },
    { what: 'an error without a message after authenticating', answers: [HEADER_ONLY, { body: { error: { code: -103 } } }], password: 'pw', want: 'Shelly RPC auth error' },
  ])('$what throws its sentence after exactly the requests it needs', async ({ answers, password, want }) => {
    const t = scripted(...answers);
    await expect(shellyRpc('h', 'Shelly.GetStatus', {}, password, t.deps)).rejects.toHaveProperty('message', want);
    expect(t.frames).toHaveLength(answers.length);
  });

  it('refuses in a build that cannot dial the LAN, without a request', async () => {
    const t = scripted();
    await expect(shellyRpc('h', 'Shelly.GetStatus', {}, 'pw', { ...t.deps, canDialLan: () => false })).rejects.toHaveProperty(
      'message',
      "Direct connections to devices on your local network are only available in the desktop and mobile apps — a browser can't reach them. This vessel runs through the cloud here.",
    );
    expect(t.frames).toHaveLength(0);
  });
});
