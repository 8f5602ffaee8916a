import { describe, expect, it, vi } from 'vitest';

import { requestWelcomeEmail } from './welcomeEmail';

function run(answer: () => Promise<{ ok: boolean; status: number; text(): Promise<string> }>) {
  const log = { warn: vi.fn(), info: vi.fn() };
  const fetchFn = vi.fn(async (_url: string, _init: RequestInit) => answer());
  return { log, fetchFn, done: requestWelcomeEmail(async () => 'tok', { fetchFn, log, workerBase: 'http://127.0.0.1:9' }) };
}

describe('requestWelcomeEmail', () => {
  it('posts with the identity token and no body', async () => {
    const r = run(async () => ({ ok: true, status: 200, text: async () => '{"sent":true}' }));
    await r.done;
    const [url, init] = r.fetchFn.mock.calls[0];
    expect(url).toBe('http://127.0.0.1:9/api/auth/welcome');
    expect(init).toMatchObject({ method: 'POST', headers: { Authorization: 'Bearer tok' } });
    expect(init.body).toBeUndefined();
    expect(r.log.warn).not.toHaveBeenCalled();
    expect(r.log.info).not.toHaveBeenCalled();
  });

  it.each([
    { answer: async () => ({ ok: false, status: 503, text: async () => '' }), warn: 'welcome email: HTTP 503', info: null },
    { answer: async () => ({ ok: true, status: 200, text: async () => '{"sent":false,"reason":"already sent"}' }), warn: null, info: 'welcome email: not sent — already sent' },
    { answer: async () => ({ ok: true, status: 200, text: async () => '{"sent":false}' }), warn: null, info: 'welcome email: not sent — no reason given' },
    {
      answer: async () => {
        throw new TypeError('fetch failed');
      },
      warn: 'welcome email: request failed — fetch failed',
      info: null,
    },
  ])('logs $warn $info', async ({ answer, warn, info }) => {
    const r = run(answer);
    await expect(r.done).resolves.toBeUndefined();
    expect(r.log.warn.mock.calls.flat()).toEqual(warn ? [warn] : []);
    expect(r.log.info.mock.calls.flat()).toEqual(info ? [info] : []);
  });
});
