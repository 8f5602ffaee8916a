import { afterEach, describe, expect, it, vi } from 'vitest';
import { setShellEnvironment } from './environment';
import { setMobileShell, type MobileHttpRequest, type MobileHttpResponse } from './mobileShell';
import { friendlyLanError, nativeFetch } from './nativeFetch';
import { FakeShellIpc, shellWindow } from './testing/fakeShellIpc';

let restoreEnv: (() => void) | null = null;

afterEach(() => {
  restoreEnv?.();
  restoreEnv = null;
  setMobileShell(null);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const DEVICE = 'http://192.168.1.20:8080/rpc/Shelly.GetStatus';

describe('friendlyLanError', () => {
  it.each([
    {
      name: 'connect time-out: the reach list wins over the time-out list',
      url: DEVICE,
      error: new Error('connect timed out after 8000 ms'),
      want: 'Couldn’t reach 192.168.1.20:8080 — no answer in 8 seconds.',
    },
    {
      name: 'refused connection, text error, default port dropped from host',
      url: 'http://10.0.0.7:80/x',
      error: 'Request failed: ECONNREFUSED',
      want: 'Couldn’t reach 10.0.0.7.',
    },
    {
      name: 'unparsable URL and refused connection: neither host nor duration',
      url: 'not a url',
      error: new Error('Connection refused'),
      want: 'Couldn’t reach.',
    },
    {
      name: 'reach list in any letter case, object with a message member',
      url: 'http://gw.local/',
      error: { message: 'NETWORK IS UNREACHABLE after 5000ms' },
      want: 'Couldn’t reach gw.local — no answer in 5 seconds.',
    },
    {
      name: 'request time-out after 120000 ms: minutes',
      url: DEVICE,
      error: new Error('Request timed out after 120000 ms'),
      want: '192.168.1.20:8080 didn’t answer in 2 minutes.',
    },
    { name: 'one minute is singular', url: DEVICE, error: 'timeout after 60000ms', want: '192.168.1.20:8080 didn’t answer in 1 minute.' },
    { name: 'one second is singular, round up from 600 ms', url: DEVICE, error: 'time out after 600 MS', want: '192.168.1.20:8080 didn’t answer in 1 second.' },
    { name: 'SocketTimeoutException without duration or host', url: '', error: 'java.net.SocketTimeoutException', want: 'The device didn’t answer in time.' },
    { name: '"timedout" counts', url: DEVICE, error: 'operation timedout', want: '192.168.1.20:8080 didn’t answer in time.' },
    { name: '"timer" and "outside" do not count', url: DEVICE, error: 'timer outside range', want: 'timer outside range' },
    {
      name: 'other message: after-400-ms phrase becomes after 1 second',
      url: DEVICE,
      error: new Error('TLS handshake aborted   after 400 ms by peer'),
      want: 'TLS handshake aborted after 1 second by peer',
    },
    {
      name: 'other message: only the first phrase is replaced',
      url: DEVICE,
      error: 'gave up after 2500 ms, retried after 3000 ms',
      want: 'gave up after 3 seconds, retried after 3000 ms',
    },
    { name: 'empty message', url: DEVICE, error: new Error(''), want: 'Couldn’t reach 192.168.1.20:8080.' },
    { name: 'nothing at all', url: DEVICE, error: null, want: 'Couldn’t reach 192.168.1.20:8080.' },
    {
      name: 'the HTTP client’s "error sending request for url" is a device not reached',
      url: 'http://192.168.33.1/rpc/Shelly.GetDeviceInfo',
      error: 'Request failed: error sending request for url (http://192.168.33.1/rpc/Shelly.GetDeviceInfo)',
      want: 'Couldn’t reach 192.168.33.1.',
    },
    {
      name: 'a native sentence that matches no list is kept',
      url: 'http://8.8.8.8/',
      error: '8.8.8.8 is not a LAN address — refusing to dial',
      want: '8.8.8.8 is not a LAN address — refusing to dial',
    },
  ])('$name', ({ url, error, want }) => expect(friendlyLanError(url, error)).toBe(want));
});

describe('nativeFetch in the desktop shell', () => {
  function inShell(): FakeShellIpc {
    const ipc = new FakeShellIpc();
    vi.stubGlobal('window', shellWindow(ipc));
    return ipc;
  }

  it.each([
    {
      name: 'lower-case scheme with every option',
      url: DEVICE,
      options: { method: 'POST', headers: { Authorization: 'Digest x' }, body: '{"id":1}', timeoutMs: 2500 },
      want: { url: DEVICE, method: 'POST', headers: { Authorization: 'Digest x' }, body: '{"id":1}', timeoutMs: 2500 },
    },
    {
      name: 'upper-case scheme, no options: nulls for the native defaults',
      url: 'HTTP://192.168.8.1/cgi-bin/api',
      options: undefined,
      want: { url: 'HTTP://192.168.8.1/cgi-bin/api', method: 'GET', headers: null, body: null, timeoutMs: null },
    },
  ])('plain HTTP goes to lan_http_request: $name', async ({ url, options, want }) => {
    const fetch = vi.fn();
    restoreEnv = setShellEnvironment({ fetch });
    const ipc = inShell().handle('lan_http_request', () => ({
      status: 401,
      body: '{"code":401}',
      headers: { 'www-authenticate': 'Digest realm="shelly"', 'content-type': 'application/json' },
    }));
    const res = await nativeFetch(url, options);
    expect(ipc.calls).toEqual([{ cmd: 'lan_http_request', args: want }]);
    expect(fetch).not.toHaveBeenCalled();
    expect({ ok: res.ok, status: res.status }).toEqual({ ok: false, status: 401 });
    expect(res.getHeader('WWW-Authenticate')).toBe('Digest realm="shelly"');
    expect(res.getHeader('x-missing')).toBeNull();
    await expect(res.json()).resolves.toEqual({ code: 401 });
  });

  it('rewords a native failure and keeps it as the cause', async () => {
    const sentence = 'Request failed: connect timed out after 8000 ms';
    inShell().handle('lan_http_request', () => {
      throw sentence;
    });
    const failure = await nativeFetch(DEVICE).catch((e: Error) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe('Couldn’t reach 192.168.1.20:8080 — no answer in 8 seconds.');
    expect((failure as Error).cause).toBe(sentence);
  });

  it('https goes to the HTTP plug-in, limited by a time-out signal when timeoutMs is set', async () => {
    const signals: number[] = [];
    restoreEnv = setShellEnvironment({
      fetch: vi.fn(),
      timeoutSignal: (ms) => {
        signals.push(ms);
        return new AbortController().signal;
      },
    });
    const ipc = inShell().handle('plugin:http|fetch', () => ({
      status: 204,
      headers: { 'Content-Type': 'text/plain' },
      body: '',
    }));
    const res = await nativeFetch('https://api.example.test/v1', { method: 'PUT', body: 'x', timeoutMs: 3000 });
    await nativeFetch('https://api.example.test/v2');
    expect(ipc.callsOf('plugin:http|fetch').map((c) => c.args)).toEqual([
      { url: 'https://api.example.test/v1', method: 'PUT', headers: {}, body: 'x', timeoutMs: 3000 },
      { url: 'https://api.example.test/v2', method: 'GET', headers: {}, body: null, timeoutMs: null },
    ]);
    expect(ipc.callsOf('lan_http_request')).toEqual([]);
    expect(signals).toEqual([3000]);
    expect({ ok: res.ok, status: res.status, type: res.getHeader('content-type') }).toEqual({
      ok: true,
      status: 204,
      type: 'text/plain',
    });
  });

  it('https: the time-out signal ends the wait, and plug-in failures pass unchanged', async () => {
    vi.useFakeTimers();
    const limit = (ms: number) => {
      const c = new AbortController();
      setTimeout(() => c.abort(new DOMException('signal timed out', 'TimeoutError')), ms);
      return c.signal;
    };
    restoreEnv = setShellEnvironment({ timeoutSignal: limit });
    const ipc = inShell().handle('plugin:http|fetch', () => new Promise(() => {}));
    const outcome = nativeFetch('https://slow.example.test/', { timeoutMs: 1500 }).catch((e: DOMException) => e.name);
    await vi.advanceTimersByTimeAsync(1500);
    await expect(outcome).resolves.toBe('TimeoutError');

    ipc.handle('plugin:http|fetch', () => {
      throw 'error sending request';
    });
    await expect(nativeFetch('https://down.example.test/')).rejects.toBe('error sending request');
  });

  it('with only the marker flag, uses the page’s own fetch', async () => {
    vi.stubGlobal('window', shellWindow(undefined, true));
    const fetch = vi.fn(async () => new Response('ok', { headers: { 'X-Thing': 'a' } }));
    restoreEnv = setShellEnvironment({ fetch });
    const res = await nativeFetch(DEVICE, { method: 'GET', timeoutMs: 100 });
    expect(fetch).toHaveBeenCalledWith(DEVICE, { method: 'GET' });
    expect(res.getHeader('x-thing')).toBe('a');
  });
});

describe('nativeFetch in the mobile shell', () => {
  function mobile(answer: (req: MobileHttpRequest) => Promise<MobileHttpResponse>) {
    const request = vi.fn(answer);
    setMobileShell({ isNativePlatform: () => true, getPlatform: () => 'ios', http: { request } });
    return request;
  }

  it.each([
    { timeoutMs: undefined, limit: 8000 },
    { timeoutMs: 1200, limit: 1200 },
  ])('answers a LAN response with limits of $limit ms, even inside the desktop shell', async ({ timeoutMs, limit }) => {
    const ipc = new FakeShellIpc();
    vi.stubGlobal('window', shellWindow(ipc));
    const request = mobile(async () => ({ status: 200, headers: { 'Content-Type': 'application/json' }, data: { on: true } }));
    const res = await nativeFetch(DEVICE, { timeoutMs });
    expect(request.mock.calls[0][0]).toMatchObject({ method: 'GET', connectTimeout: limit, readTimeout: limit });
    expect(ipc.calls).toEqual([]);
    await expect(res.text()).resolves.toBe('{"on":true}');
    expect(res.getHeader('content-type')).toBe('application/json');
  });

  it('rewords a plug-in failure with the failure as cause', async () => {
    const failure = { message: 'failed to connect to /192.168.1.20 (port 8080) after 8000ms' };
    mobile(() => Promise.reject(failure));
    const error = await nativeFetch(DEVICE).catch((e: Error) => e);
    expect(error).toMatchObject({ message: 'Couldn’t reach 192.168.1.20:8080 — no answer in 8 seconds.', cause: failure });
  });
});
