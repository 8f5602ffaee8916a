import { describe, expect, it, vi } from 'vitest';

import { requestConsent, verifyCall, verifyConfirm, verifyErrorText, verifyStart } from './verifyContact';

const base = 'http://127.0.0.1:9';

function answering(status: number, body: string) {
  return vi.fn(async (_url: string, _init: RequestInit) => ({ status, text: async () => body }));
}

describe('verifyCall', () => {
  it('not signed in: nothing is sent', async () => {
    const fetchFn = answering(200, '{}');
    await expect(verifyCall('/api/verify/start', {}, { fetchFn, getIdToken: () => null, workerBase: base })).resolves.toEqual({
      ok: false,
      error: 'Sign in to verify a contact.',
      reached: false,
    });
    expect(fetchFn).not.toHaveBeenCalled();
  });

  it.each([
    { status: 200, body: '{"sentTo":"r•••@example.com"}', want: { ok: true, reached: true, sentTo: 'r•••@example.com' } },
    { status: 204, body: '', want: { ok: true, reached: true } },
    { status: 400, body: '{"error":"mismatch"}', want: { ok: false, reached: true, error: 'mismatch' } },
    { status: 429, body: '{"error":"too_many_attempts","retryAfter":60}', want: { ok: false, reached: true, error: 'too_many_attempts', retryAfter: 60 } },
    { status: 502, body: '<html>Bad gateway</html>', want: { ok: false, reached: true, error: 'request failed (502)' } },
    { status: 200, body: '{"ok":false,"reached":false}', want: { ok: true, reached: true } },
  ])('HTTP $status $body', async ({ status, body, want }) => {
    const r = await verifyCall('/api/verify/confirm', {}, { fetchFn: answering(status, body), getIdToken: () => 'tok', workerBase: base });
    expect(r).toEqual(want);
  });

  it('no connection', async () => {
    const fetchFn = vi.fn(async () => {
      throw new TypeError('fetch failed');
    });
    await expect(verifyCall('/api/verify/start', {}, { fetchFn, getIdToken: () => 'tok', workerBase: base })).resolves.toEqual({
      ok: false,
      error: 'fetch failed',
      reached: false,
    });
  });

  it('the three calls send their bodies with the bearer token', async () => {
    const fetchFn = answering(200, '{}');
    const o = { fetchFn, getIdToken: () => 'tok', workerBase: base };
    await verifyStart('email', undefined, o);
    await verifyStart('altEmail', 'alt@example.com', o);
    await verifyConfirm('sms', ' 123456 ', o);
    await requestConsent('v1', ' Crew@Example.com ', o);
    expect(fetchFn.mock.calls.map(([url, init]) => [url, init.body])).toEqual([
      [`${base}/api/verify/start`, '{"channel":"email"}'],
      [`${base}/api/verify/start`, '{"channel":"altEmail","address":"alt@example.com"}'],
      [`${base}/api/verify/confirm`, '{"channel":"sms","code":"123456"}'],
      [`${base}/api/notify/request-consent`, '{"vid":"v1","address":"crew@example.com"}'],
    ]);
    expect(fetchFn.mock.calls[0][1].headers).toMatchObject({ Authorization: 'Bearer tok', 'Content-Type': 'application/json' });
  });
});

it.each([
  ['expired', 'That code expired — send a new one.'],
  ['too_many_attempts', 'Too many tries — send a new code.'],
  ['no_code', 'No code pending — send one first.'],
  ['mismatch', 'That code didn’t match — try again.'],
  ['Something else.', 'Something else.'],
  ['', 'Could not verify — try again.'],
])('verifyErrorText(%j)', (code, want) => expect(verifyErrorText(code)).toBe(want));
