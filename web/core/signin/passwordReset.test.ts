import { describe, expect, it, vi } from 'vitest';

import { requestPasswordReset, resetSentMessage, ResetRequestError, sendViaWorker } from './passwordReset';

const notDemo = () => false;

describe('requestPasswordReset', () => {
  it.each(['', 'a@b', '  @example.com', 'rosa@', 'rosa example@x.com', 'rosa.example.com'])(
    '%j is not an address: nothing is sent',
    async (email) => {
      const send = vi.fn(async () => {});
      await expect(requestPasswordReset(email, { send, isDemoEmail: notDemo })).resolves.toEqual({
        ok: false,
        error: 'Enter the email address you sign in with.',
      });
      expect(send).not.toHaveBeenCalled();
    },
  );

  it('the demo login is refused before anything is sent', async () => {
    const send = vi.fn(async () => {});
    const r = await requestPasswordReset(' Demo@Example.com ', { send, isDemoEmail: (e) => e.toLowerCase() === 'demo@example.com' });
    expect(r).toEqual({ ok: false, error: 'That is the shared demo login. Its password is published in the app, so it cannot be reset.' });
    expect(send).not.toHaveBeenCalled();
  });

  it('sends the trimmed address', async () => {
    const send = vi.fn(async () => {});
    await expect(requestPasswordReset('  rosa@example.com ', { send, isDemoEmail: notDemo })).resolves.toEqual({ ok: true });
    expect(send).toHaveBeenCalledWith('rosa@example.com');
  });

  it.each([
    { code: 'auth/user-not-found', want: { ok: true } },
    { code: 'mgtl/refused', message: 'That account is locked.', want: { ok: false, error: 'That account is locked.' } },
    { code: 'mgtl/refused', message: '', want: { ok: false, error: 'That account cannot be reset here.' } },
    { code: 'auth/invalid-email', want: { ok: false, error: 'That does not look like an email address.' } },
    { code: 'auth/too-many-requests', want: { ok: false, error: 'Too many attempts — please wait a few minutes and try again.' } },
    { code: 'auth/network-request-failed', want: { ok: false, error: 'No connection. Check your network and try again.' } },
    { code: 'mgtl/server', want: { ok: false, error: 'Could not send the email. Please try again.' } },
  ])('a send failing with $code', async ({ code, message, want }) => {
    const send = async () => {
      throw new ResetRequestError(code, message ?? code);
    };
    await expect(requestPasswordReset('rosa@example.com', { send, isDemoEmail: notDemo })).resolves.toEqual(want);
  });

  it.each([
    {
      google: true,
      want: 'If that address has a Quaybright account, a reset link is on its way — it expires in an hour, so check your spam folder if you do not see it. If you normally sign in with Google, the link still works: it sets a password for you, and "Continue with Google" keeps working too.',
    },
    {
      google: false,
      want: 'If that address has a Quaybright account, a reset link is on its way — it expires in an hour, so check your spam folder if you do not see it.',
    },
  ])('the sent message, the same for known and unknown addresses, with Google offered: $google', ({ google, want }) => {
    expect(resetSentMessage({ google })).toBe(want);
  });
});

describe('sendViaWorker', () => {
  function answering(status: number, body = '') {
    return vi.fn(async (_url: string, _init: RequestInit) => ({ status, text: async () => body }));
  }

  it('posts the address to the cloud without a sign-in', async () => {
    const fetchFn = answering(200, '{"ok":true}');
    await sendViaWorker('rosa@example.com', { fetchFn, workerBase: 'http://127.0.0.1:9/' });
    const [url, init] = fetchFn.mock.calls[0];
    expect(url).toBe('http://127.0.0.1:9/api/auth/password-reset');
    expect(init.method).toBe('POST');
    expect(init.body).toBe('{"email":"rosa@example.com"}');
    expect(init.headers).not.toHaveProperty('Authorization');
  });

  it.each([
    { status: 200, body: '', code: null },
    { status: 204, body: '', code: null },
    { status: 404, body: '{"error":"no such user"}', code: null },
    { status: 400, body: 'not json', code: null },
    { status: 429, body: '', code: 'auth/too-many-requests' },
    { status: 400, body: '{"error":"That address cannot receive mail."}', code: 'mgtl/refused' },
    { status: 502, body: '<html>', code: 'mgtl/server' },
  ])('HTTP $status $body', async ({ status, body, code }) => {
    const r = await sendViaWorker('rosa@example.com', { fetchFn: answering(status, body), workerBase: 'http://127.0.0.1:9' }).then(
      () => null,
      (e: ResetRequestError) => e.code,
    );
    expect(r).toBe(code);
  });

  it('no connection', async () => {
    const fetchFn = vi.fn(async () => {
      throw new TypeError('fetch failed');
    });
    await expect(sendViaWorker('rosa@example.com', { fetchFn, workerBase: 'http://127.0.0.1:9' })).rejects.toMatchObject({
      code: 'auth/network-request-failed',
    });
  });
});
