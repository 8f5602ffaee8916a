import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  coerceWateringBool,
  extractJsonFromMaybeHtml,
  invokeNative,
  isDesktopShell,
  listenNative,
  SHELL_INTERFACE_UNAVAILABLE,
  unifiedFetch,
} from './bridge';
import { BROWSER_LAN_UNAVAILABLE } from './buildTarget';
import { setShellEnvironment } from './environment';
import { setMobileShell, type MobileHttpRequest, type MobileHttpResponse } from './mobileShell';
import { FakeShellIpc, shellWindow } from './testing/fakeShellIpc';

let restoreEnv: (() => void) | null = null;

afterEach(() => {
  restoreEnv?.();
  restoreEnv = null;
  setMobileShell(null);
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
  vi.useRealTimers();
});

function inShell(ipc = new FakeShellIpc()): FakeShellIpc {
  vi.stubGlobal('window', shellWindow(ipc));
  return ipc;
}

/** A web-view fetch that records its calls and answers `status` with `body`. */
function recordingFetch(status = 200, body = '{"ret":0}') {
  const fetch = vi.fn(async (_url: string, _init?: RequestInit) => new Response(body, { status }));
  restoreEnv = setShellEnvironment({ fetch, timeoutSignal: null });
  return fetch;
}

describe('extractJsonFromMaybeHtml', () => {
  it.each([
    { name: 'plain JSON unchanged', text: '{"ret":0}', want: '{"ret":0}' },
    { name: 'braces outside HTML unchanged', text: 'x {"a":1} y', want: 'x {"a":1} y' },
    {
      name: 'HTML page with two objects: first { to last }',
      text: '<html><body>\n{"a":1}\n<p>and</p>\n{"b":{"c":2}}\n</body></html>',
      want: '{"a":1}\n<p>and</p>\n{"b":{"c":2}}',
    },
    { name: '<body> alone counts', text: '<body>{"ret":0}</body>', want: '{"ret":0}' },
    { name: 'HTML without JSON unchanged', text: '<html>busy</html>', want: '<html>busy</html>' },
    { name: 'closing brace before opening unchanged', text: '<html>} {</html>', want: '<html>} {</html>' },
  ])('$name', ({ text, want }) => expect(extractJsonFromMaybeHtml(text)).toBe(want));
});

describe('coerceWateringBool', () => {
  it.each([
    [true, true],
    ['true', true],
    [1, true],
    ['1', true],
    [false, false],
    ['TRUE', false],
    ['yes', false],
    [2, false],
    ['0', false],
    [null, false],
    [undefined, false],
  ])('%j → %s', (value, want) => expect(coerceWateringBool(value)).toBe(want));
});

describe('shell detection and invokeNative', () => {
  it.each([
    { name: 'no window', win: undefined, want: false },
    { name: 'IPC object only', win: shellWindow(new FakeShellIpc(), false), want: true },
    { name: 'marker only', win: shellWindow(undefined, true), want: true },
    { name: 'plain browser window', win: shellWindow(undefined, false), want: false },
  ])('isDesktopShell: $name', ({ win, want }) => {
    if (win) vi.stubGlobal('window', win);
    expect(isDesktopShell()).toBe(want);
  });

  it('rejects at once outside the shell, and with only the marker flag', async () => {
    await expect(invokeNative('local_ipv4s')).rejects.toThrow(SHELL_INTERFACE_UNAVAILABLE);
    vi.stubGlobal('window', shellWindow(undefined, true));
    await expect(invokeNative('local_ipv4s')).rejects.toThrow(SHELL_INTERFACE_UNAVAILABLE);
  });

  it('passes arguments and answers through, and a command sentence back unchanged', async () => {
    const sentence = '8.8.8.8 is not a LAN address — refusing to dial';
    const ipc = inShell()
      .handle('local_ipv4s', () => ['192.168.1.4'])
      .handle('raw_linktap_post', () => {
        throw sentence;
      });
    await expect(invokeNative('local_ipv4s')).resolves.toEqual(['192.168.1.4']);
    await expect(invokeNative('raw_linktap_post', { ip: '8.8.8.8', payload: '' })).rejects.toBe(sentence);
    expect(ipc.calls).toEqual([
      { cmd: 'local_ipv4s', args: {} },
      { cmd: 'raw_linktap_post', args: { ip: '8.8.8.8', payload: '' } },
    ]);
  });
});

describe('listenNative', () => {
  it('delivers every event in emission order, including those emitted while subscribing', async () => {
    const ipc = inShell();
    const seen: unknown[] = [];
    const pending = listenNative<{ n: number }>('shelly-local-event', (e) => seen.push(e.payload.n));
    ipc.emit('shelly-local-event', { n: 1 });
    ipc.emit('flood-alarm', { n: 99 });
    ipc.emit('shelly-local-event', { n: 2 });
    const stop = await pending;
    ipc.emit('shelly-local-event', { n: 3 });
    expect(seen).toEqual([1, 2, 3]);

    stop();
    stop();
    await Promise.resolve();
    await Promise.resolve();
    expect(ipc.callsOf('plugin:event|unlisten')).toHaveLength(1);
    ipc.emit('shelly-local-event', { n: 4 });
    expect(seen).toEqual([1, 2, 3]);
  });

  it('keeps delivering to other listeners when one handler throws', async () => {
    const ipc = inShell();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: unknown[] = [];
    await listenNative('flood-alarm', () => {
      throw new Error('broken screen');
    });
    await listenNative('flood-alarm', (e) => seen.push(e.payload));
    ipc.emit('flood-alarm', { k: 's', vid: 'v' });
    expect(seen).toEqual([{ k: 's', vid: 'v' }]);
    expect(errors).toHaveBeenCalledOnce();
  });

  it('in a browser subscribes nothing and answers a function callable any number of times', async () => {
    const stop = await listenNative('flood-alarm', () => {});
    expect(() => {
      stop();
      stop();
    }).not.toThrow();
  });
});

describe('unifiedFetch', () => {
  it.each([
    {
      name: 'POST with a port keeps it in ip',
      url: 'http://192.168.1.20:8080/api.shtml',
      body: '{"cmd":3}',
      want: { ip: '192.168.1.20:8080', payload: '{"cmd":3}' },
    },
    { name: 'POST without a body sends an empty payload', url: 'http://10.0.0.5/api.shtml', body: undefined, want: { ip: '10.0.0.5', payload: '' } },
    { name: 'POST with an empty body', url: 'http://10.0.0.5', body: '', want: { ip: '10.0.0.5', payload: '' } },
  ])('shell raw path: $name', async ({ url, body, want }) => {
    const fetch = recordingFetch();
    const ipc = inShell().handle('raw_linktap_post', () => '{"ret":0,"gw_id":"G1"}');
    const res = await unifiedFetch(url, { method: 'POST', body });
    expect(ipc.callsOf('raw_linktap_post').map((c) => c.args)).toEqual([want]);
    expect(fetch).not.toHaveBeenCalled();
    expect({ ok: res.ok, status: res.status }).toEqual({ ok: true, status: 200 });
    await expect(res.json()).resolves.toEqual({ ret: 0, gw_id: 'G1' });
  });

  it('shell raw path: a gateway answer that is not JSON rejects json() only; a native sentence passes unchanged', async () => {
    recordingFetch();
    const sentence = 'Invalid IP: invalid socket address syntax';
    let answer: () => string = () => '<html>busy</html>';
    inShell().handle('raw_linktap_post', () => answer());
    const res = await unifiedFetch('http://192.168.1.2/api.shtml', { method: 'POST', body: '{}' });
    await expect(res.json()).rejects.toThrow(SyntaxError);
    await expect(res.text()).resolves.toBe('<html>busy</html>');
    answer = () => {
      throw sentence;
    };
    await expect(unifiedFetch('http://192.168.1.2:80/api.shtml', { method: 'POST' })).rejects.toBe(sentence);
  });

  it.each([
    { name: 'GET to plain HTTP', url: 'http://192.168.1.2/api.shtml', method: 'GET' },
    { name: 'no method', url: 'http://192.168.1.2/api.shtml', method: undefined },
    { name: 'POST to https', url: 'https://gateway.example.test/api', method: 'POST' },
  ])('in the shell, $name goes to the web view’s fetch', async ({ url, method }) => {
    const fetch = recordingFetch(503, 'nope');
    const ipc = inShell();
    const res = await unifiedFetch(url, { method, body: '{}' });
    expect(ipc.calls).toEqual([]);
    expect(fetch).toHaveBeenCalledOnce();
    expect(fetch.mock.calls[0][0]).toBe(url);
    expect(fetch.mock.calls[0][1]).toMatchObject({ method, body: '{}' });
    expect({ ok: res.ok, status: res.status }).toEqual({ ok: false, status: 503 });
  });

  it('a browser build refuses plain HTTP before any request, and still fetches https', async () => {
    vi.stubEnv('VITE_QB_BUILD_TARGET', 'web');
    const fetch = recordingFetch();
    const ipc = inShell();
    await expect(unifiedFetch('http://192.168.1.2/api.shtml', { method: 'POST' })).rejects.toThrow(
      "Direct connections to devices on your local network are only available in the desktop and mobile apps — a browser can't reach them. This vessel runs through the cloud here.",
    );
    expect(ipc.calls).toEqual([]);
    expect(fetch).not.toHaveBeenCalled();
    await unifiedFetch('https://api.example.test/x');
    expect(fetch).toHaveBeenCalledOnce();
  });

  it('without a platform time-out signal, aborts the fetch at 5,000 ms by its own timer', async () => {
    vi.useFakeTimers();
    const fetch = vi.fn(
      (_url: string, init?: RequestInit) =>
        new Promise<Response>((_, reject) =>
          init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))),
        ),
    );
    restoreEnv = setShellEnvironment({ fetch, timeoutSignal: null });
    const outcome = unifiedFetch('http://192.168.1.2/api.shtml').then(
      () => 'answered',
      (e: DOMException) => e.name,
    );
    await vi.advanceTimersByTimeAsync(4999);
    expect(fetch.mock.calls[0][1]?.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(outcome).resolves.toBe('AbortError');
  });

  it('clears its timer when the fetch settles, and uses the platform signal when there is one', async () => {
    vi.useFakeTimers();
    restoreEnv = setShellEnvironment({ fetch: async () => new Response('{}'), timeoutSignal: null });
    await unifiedFetch('http://192.168.1.2/api.shtml');
    expect(vi.getTimerCount()).toBe(0);
    restoreEnv();

    const signal = new AbortController().signal;
    const timeoutSignal = vi.fn(() => signal);
    const fetch = vi.fn(async (_url: string, _init?: RequestInit) => new Response('{}'));
    restoreEnv = setShellEnvironment({ fetch, timeoutSignal });
    await unifiedFetch('http://192.168.1.2/api.shtml');
    expect(timeoutSignal).toHaveBeenCalledWith(5000);
    expect(fetch.mock.calls[0][1]?.signal).toBe(signal);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('unifiedFetch in the mobile shell', () => {
  function mobile(answer: (req: MobileHttpRequest) => Promise<MobileHttpResponse>, native = true) {
    const request = vi.fn(answer);
    setMobileShell({ isNativePlatform: () => native, getPlatform: () => 'android', http: { request } });
    return request;
  }

  it('sends through the HTTP plug-in with JSON defaults under the caller’s headers and 5 s limits', async () => {
    const fetch = recordingFetch();
    const request = mobile(async () => ({ status: 200, headers: {}, data: { ret: 0, taplinkerId: 'T1' } }));
    const res = await unifiedFetch('http://192.168.1.2/api.shtml', {
      method: 'POST',
      headers: { Accept: 'application/json', 'X-Extra': '1' },
      body: '{"cmd":1}',
    });
    expect(request.mock.calls[0][0]).toEqual({
      url: 'http://192.168.1.2/api.shtml',
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'application/json', 'X-Extra': '1' },
      data: '{"cmd":1}',
      connectTimeout: 5000,
      readTimeout: 5000,
    });
    expect(fetch).not.toHaveBeenCalled();
    await expect(res.text()).resolves.toBe('{"ret":0,"taplinkerId":"T1"}');
    await expect(res.json()).resolves.toEqual({ ret: 0, taplinkerId: 'T1' });
  });

  it.each([
    { failure: { message: 'Unable to resolve host "gw"' }, want: 'Native HTTP Error (http://gw/api.shtml): Unable to resolve host "gw"' },
    { failure: { code: 'E1' }, want: 'Native HTTP Error (http://gw/api.shtml): {"code":"E1"}' },
  ])('a plug-in failure rejects with $want', async ({ failure, want }) => {
    mobile(() => Promise.reject(failure));
    await expect(unifiedFetch('http://gw/api.shtml')).rejects.toThrow(want);
  });

  it('is not used when the mobile runtime is not native', async () => {
    const fetch = recordingFetch();
    const request = mobile(async () => ({ status: 200, headers: {}, data: '' }), false);
    await unifiedFetch('http://192.168.1.2/api.shtml');
    expect(request).not.toHaveBeenCalled();
    expect(fetch).toHaveBeenCalledOnce();
  });
});
