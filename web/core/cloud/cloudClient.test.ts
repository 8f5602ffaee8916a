import { afterEach, describe, expect, it } from 'vitest';

import {
  CLIENT_CODES,
  CloudWriteError,
  cloudCall,
  cloudWrite,
  isTrustedCloudBase,
  resolveWorkerBase,
  type CloudFetch,
} from './cloudClient';
import { DEFAULT_WORKER_URL } from '../base/constants';

interface Sent {
  url: string;
  init: RequestInit;
}

function answering(status: number, body: string): { fetchFn: CloudFetch; sent: Sent[] } {
  const sent: Sent[] = [];
  const fetchFn: CloudFetch = async (url, init) => {
    sent.push({ url, init });
    return { status, text: async () => body };
  };
  return { fetchFn, sent };
}

const token = () => 'tok-123';

async function failure(p: Promise<unknown>): Promise<CloudWriteError> {
  try {
    await p;
  } catch (e) {
    expect(e).toBeInstanceOf(CloudWriteError);
    return e as CloudWriteError;
  }
  throw new Error('expected the call to fail');
}

describe('cloudWrite answers', () => {
  it.each([
    { name: '204 with no body', status: 204, body: '', want: undefined },
    { name: 'empty 200', status: 200, body: '', want: undefined },
    { name: 'a JSON object', status: 200, body: '{"ok":true,"n":2}', want: { ok: true, n: 2 } },
    { name: 'a JSON list', status: 201, body: '[1,2]', want: [1, 2] },
    { name: 'a JSON false', status: 200, body: 'false', want: false },
  ])('$name → the parsed value', async ({ status, body, want }) => {
    const { fetchFn } = answering(status, body);
    await expect(cloudWrite('/api/x', {}, 'POST', { fetchFn, getIdToken: token })).resolves.toEqual(want);
  });

  it.each([
    { name: '200 "null"', status: 200, body: 'null' },
    { name: '200 unparseable', status: 200, body: '<html>ok</html>' },
  ])('$name → qb_client_malformed_body with the status', async ({ status, body }) => {
    const { fetchFn } = answering(status, body);
    const e = await failure(cloudWrite('/api/x', {}, 'POST', { fetchFn, getIdToken: token }));
    expect(e).toMatchObject({
      code: CLIENT_CODES.malformedBody,
      status,
      path: '/api/x',
      message: 'The server sent back something this app could not read.',
      details: {},
    });
  });

  it.each([
    {
      name: '409 conflict with a fresh document',
      status: 409,
      body: JSON.stringify({ code: 'conflict', error: 'Someone else saved first.', fresh: { rev: 4 } }),
      code: 'conflict',
      message: 'Someone else saved first.',
      details: { fresh: { rev: 4 } },
    },
    {
      name: '500 with an HTML page',
      status: 500,
      body: '<!doctype html><h1>Internal Server Error</h1>',
      code: CLIENT_CODES.malformedError,
      message: 'The server refused this (HTTP 500).',
      details: {},
    },
    {
      name: '403 with only a message',
      status: 403,
      body: JSON.stringify({ message: 'Only the owner can do that.' }),
      code: CLIENT_CODES.noCode,
      message: 'Only the owner can do that.',
      details: {},
    },
    {
      name: '400 with a list body (lists count as objects)',
      status: 400,
      body: '["a","b"]',
      code: CLIENT_CODES.noCode,
      message: 'The server refused this (HTTP 400).',
      details: { 0: 'a', 1: 'b' },
    },
    {
      name: '401 with no body',
      status: 401,
      body: '',
      code: CLIENT_CODES.malformedError,
      message: 'The server refused this (HTTP 401).',
      details: {},
    },
    {
      name: '502 with the text null',
      status: 502,
      body: 'null',
      code: CLIENT_CODES.malformedError,
      message: 'The server refused this (HTTP 502).',
      details: {},
    },
    {
      name: '400 with a bare number',
      status: 400,
      body: '42',
      code: CLIENT_CODES.malformedError,
      message: 'The server refused this (HTTP 400).',
      details: {},
    },
    {
      name: 'error wins over message; other fields become details',
      status: 404,
      body: JSON.stringify({ code: 'not_found', error: 'No such vessel.', message: 'ignored', vid: 'v1' }),
      code: 'not_found',
      message: 'No such vessel.',
      details: { vid: 'v1' },
    },
    {
      name: 'a blank error and blank code fall back to message and no_code',
      status: 400,
      body: JSON.stringify({ code: '', error: '  ', message: 'Pick a role.' }),
      code: CLIENT_CODES.noCode,
      message: 'Pick a role.',
      details: {},
    },
    {
      name: 'an error that is not text gives the status sentence',
      status: 422,
      body: JSON.stringify({ code: 'invalid_argument', error: { field: 'x' } }),
      code: 'invalid_argument',
      message: 'The server refused this (HTTP 422).',
      details: {},
    },
  ])('$name', async ({ status, body, code, message, details }) => {
    const { fetchFn } = answering(status, body);
    const e = await failure(cloudWrite('/api/vehicles/v1', {}, 'PATCH', { fetchFn, getIdToken: token }));
    expect(e.name).toBe('CloudWriteError');
    expect({ code: e.code, status: e.status, path: e.path, message: e.message, details: e.details }).toEqual({
      code,
      status,
      path: '/api/vehicles/v1',
      message,
      details,
    });
  });
});

describe('cloudWrite requests', () => {
  it('POSTs JSON with the bearer token to the base followed by the path', async () => {
    const { fetchFn, sent } = answering(200, '{}');
    await cloudWrite('/api/me', { quietMode: 'all' }, undefined, { fetchFn, getIdToken: token });
    expect(sent).toHaveLength(1);
    expect(sent[0].url).toBe(`${DEFAULT_WORKER_URL}/api/me`);
    expect(sent[0].init.method).toBe('POST');
    expect(sent[0].init.headers).toEqual({ Authorization: 'Bearer tok-123', 'Content-Type': 'application/json' });
    expect(sent[0].init.body).toBe('{"quietMode":"all"}');
  });

  it('a GET carries neither a body nor a content type', async () => {
    const { fetchFn, sent } = answering(200, '{}');
    await cloudWrite('/api/devicepw?vid=v1', { ignored: true }, 'GET', { fetchFn, getIdToken: token });
    expect(sent[0].init.body).toBeUndefined();
    expect(sent[0].init.headers).toEqual({ Authorization: 'Bearer tok-123' });
  });

  it.each([
    { name: 'no token source answer', getIdToken: () => null },
    { name: 'an empty token', getIdToken: () => '' },
    {
      name: 'a token source that throws',
      getIdToken: () => {
        throw new Error('expired');
      },
    },
  ])('$name → qb_client_no_auth without any request', async ({ getIdToken }) => {
    const { fetchFn, sent } = answering(200, '{}');
    const e = await failure(cloudWrite('/api/me', {}, 'PATCH', { fetchFn, getIdToken }));
    expect(e).toMatchObject({
      code: CLIENT_CODES.noAuth,
      status: 0,
      path: '/api/me',
      message: 'You must be signed in to do that.',
    });
    expect(sent).toHaveLength(0);
  });

  it.each([
    {
      name: 'a refused connection',
      fetchFn: (async () => {
        throw new TypeError('fetch failed');
      }) as CloudFetch,
    },
    {
      name: 'no answer within the time limit',
      fetchFn: ((_url: string, init: RequestInit) =>
        new Promise((_resolve, reject) => {
          init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
        })) as CloudFetch,
    },
    {
      name: 'a fetch that ignores the abort signal',
      fetchFn: (() => new Promise(() => {})) as CloudFetch,
    },
    {
      name: 'headers in time but a body that never ends',
      fetchFn: (async () => ({ status: 200, text: () => new Promise<string>(() => {}) })) as CloudFetch,
    },
  ])('$name → qb_client_unreachable', async ({ fetchFn }) => {
    const e = await failure(cloudWrite('/api/read', { get: 'users/u' }, 'POST', { fetchFn, getIdToken: token, timeoutMs: 30 }));
    expect(e).toMatchObject({
      code: CLIENT_CODES.unreachable,
      status: 0,
      path: '/api/read',
      message: 'Could not reach the server. Check your connection and try again.',
    });
  });

  it('an unreadable body counts as empty', async () => {
    const fetchFn: CloudFetch = async () => ({
      status: 204,
      text: async () => {
        throw new Error('stream broke');
      },
    });
    await expect(cloudWrite('/api/x', {}, 'POST', { fetchFn, getIdToken: token })).resolves.toBeUndefined();
  });
});

describe('where the token may go', () => {
  afterEach(() => {
    delete (globalThis as { window?: unknown }).window;
  });

  it.each([
    { base: DEFAULT_WORKER_URL, trusted: true },
    { base: `${DEFAULT_WORKER_URL}/v2/`, trusted: true },
    { base: 'https://evil.example', trusted: false },
    { base: DEFAULT_WORKER_URL.replace('https:', 'http:'), trusted: false },
    { base: '/relative', trusted: false },
    { base: 'http://192.168.1.5:8722', trusted: false },
  ])('$base trusted: $trusted', ({ base, trusted }) => expect(isTrustedCloudBase(base)).toBe(trusted));

  it('a hub-served copy may call the hub that served it, and only that one', () => {
    (globalThis as { window?: unknown }).window = {
      __QB_HUB_SERVED__: true,
      location: { origin: 'http://192.168.1.5:8722' },
    };
    expect(isTrustedCloudBase('http://192.168.1.5:8722')).toBe(true);
    expect(isTrustedCloudBase('http://192.168.1.6:8722')).toBe(false);
  });

  it('a base from elsewhere gets no request and no token', async () => {
    const { fetchFn, sent } = answering(200, '{}');
    const e = await failure(
      cloudWrite('/api/me', {}, 'PATCH', { fetchFn, getIdToken: token, workerBase: 'https://evil.example' }),
    );
    expect(e).toMatchObject({ code: CLIENT_CODES.untrustedBase, status: 0, path: '/api/me' });
    expect(sent).toHaveLength(0);
  });
});

describe('resolveWorkerBase', () => {
  it.each([
    { given: undefined, want: DEFAULT_WORKER_URL },
    { given: null, want: DEFAULT_WORKER_URL },
    { given: '', want: DEFAULT_WORKER_URL },
    { given: 'http://127.0.0.1:8787///', want: 'http://127.0.0.1:8787' },
    { given: 'https://api.example/v1/', want: 'https://api.example/v1' },
  ])('$given → $want', ({ given, want }) => expect(resolveWorkerBase(given)).toBe(want));
});

describe('cloudCall, the raw call', () => {
  it.each([
    { name: 'a refusal with a JSON reason', status: 403, body: '{"error":"No."}', json: { error: 'No.' } },
    { name: 'a relayed answer that is not JSON', status: 502, body: '<html>down</html>', json: undefined },
    { name: 'a held command', status: 202, body: '{"pending":1}', json: { pending: 1 } },
    { name: 'an empty answer', status: 204, body: '  ', json: undefined },
  ])('answers $name as it came: status, text and JSON', async ({ status, body, json }) => {
    const { fetchFn, sent } = answering(status, body);
    await expect(cloudCall('/api/x', { token: 'tok', fetchFn })).resolves.toEqual({ status, text: body, json });
    expect(sent[0].url).toBe(DEFAULT_WORKER_URL + '/api/x');
    expect(sent[0].init).toMatchObject({ method: 'GET', headers: { Authorization: 'Bearer tok' } });
  });

  it.each([
    { name: 'a body', req: { method: 'POST' as const, body: { a: 1 } }, type: 'application/json', sentBody: '{"a":1}' },
    { name: 'no body', req: { method: 'DELETE' as const }, type: undefined, sentBody: undefined },
    { name: 'no body, marked as JSON', req: { method: 'POST' as const, jsonContentType: true }, type: 'application/json', sentBody: undefined },
  ])('sends the JSON content type with $name', async ({ req, type, sentBody }) => {
    const { fetchFn, sent } = answering(200, '');
    await cloudCall('/api/x', { token: 'tok', fetchFn, ...req });
    expect((sent[0].init.headers as Record<string, string>)['Content-Type']).toBe(type);
    expect(sent[0].init.body).toBe(sentBody);
  });

  it('refuses an untrusted base before sending anything', async () => {
    const { fetchFn, sent } = answering(200, '{}');
    const e = await failure(cloudCall('/api/x', { token: 'tok', fetchFn, base: 'https://elsewhere.example' }));
    expect(e.code).toBe(CLIENT_CODES.untrustedBase);
    expect(sent).toEqual([]);
  });

  it('fails as unreachable when the caller aborts, even if the fetch ignores the signal', async () => {
    const caller = new AbortController();
    const fetchFn: CloudFetch = () => new Promise(() => {});
    // A clock whose time limit never comes.
    const clock = { setTimeout: () => 0, clearTimeout: () => {} };
    const call = failure(cloudCall('/api/x', { token: 'tok', fetchFn, clock }));
    const aborted = failure(cloudCall('/api/x', { token: 'tok', fetchFn, clock, signal: caller.signal }));
    caller.abort();
    expect((await aborted).code).toBe(CLIENT_CODES.unreachable);
    // The same call without the caller's abort is still waiting for its time limit.
    const settled = await Promise.race([call.then(() => 'settled'), new Promise((r) => setTimeout(() => r('waiting'), 50))]);
    expect(settled).toBe('waiting');
  });

  it('runs its time limit on the given clock and covers a stalled body', async () => {
    let fire: () => void = () => {};
    const clock = { setTimeout: (fn: () => void) => ((fire = fn), 1), clearTimeout: () => {} };
    const fetchFn: CloudFetch = async () => ({ status: 200, text: () => new Promise<string>(() => {}) });
    const call = failure(cloudCall('/api/x', { token: 'tok', fetchFn, clock, timeoutMs: 5 }));
    await new Promise((r) => setTimeout(r, 10));
    fire();
    expect((await call).code).toBe(CLIENT_CODES.unreachable);
  });
});

describe('binary calls', () => {
  it('sends a photo as it is with its own content type and reads a 2xx answer as bytes', async () => {
    const sent: Sent[] = [];
    const fetchFn: CloudFetch = async (url, init) => {
      sent.push({ url, init });
      return { status: 200, text: async () => 'not read', blob: async () => new Blob([new Uint8Array([1, 2, 3])], { type: 'image/jpeg' }) };
    };
    const photo = new Blob([new Uint8Array([0xff, 0xd8])], { type: 'image/jpeg' });
    const answer = await cloudCall('/api/person/photo', {
      token: 'tok',
      method: 'POST',
      binaryBody: { data: photo, contentType: 'image/jpeg' },
      answerAs: 'blob',
      fetchFn,
    });
    expect(sent[0].init.body).toBe(photo);
    expect((sent[0].init.headers as Record<string, string>)['Content-Type']).toBe('image/jpeg');
    expect(answer.text).toBe('');
    expect([...new Uint8Array(await answer.blob!.arrayBuffer())]).toEqual([1, 2, 3]);
  });

  it('reads a refusal of a binary call as text, so its error can be shown', async () => {
    const fetchFn: CloudFetch = async () => ({ status: 403, text: async () => '{"error":"Not yours."}', blob: async () => new Blob([]) });
    const answer = await cloudCall('/api/person/photo?uid=u2', { token: 'tok', answerAs: 'blob', fetchFn });
    expect(answer).toEqual({ status: 403, text: '{"error":"Not yours."}', json: { error: 'Not yours.' } });
  });

  it('a body of bytes cut off is no answer', async () => {
    const fetchFn: CloudFetch = async () => ({ status: 200, text: async () => '', blob: () => Promise.reject(new Error('reset')) });
    const e = await failure(cloudCall('/api/vessel/photo?vid=v', { token: 'tok', answerAs: 'blob', fetchFn }));
    expect(e.code).toBe(CLIENT_CODES.unreachable);
  });
});
