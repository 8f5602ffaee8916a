// Stand-ins for routers' local GPS APIs on 127.0.0.1, for tests: a Cradlepoint NCOS status
// API (HTTP Basic), a Peplink API (over HTTPS with a certificate from the test CA in this
// folder, or plain HTTP as on a port other than 443), and a GL.iNet 3.x router (a form login that hands out a token, then the GPS read
// that wants it). Each answers the position body a test sets, can be told to answer a
// status instead, and records every request. The key and certificates here are for tests
// only; nothing else trusts that CA.

import { readFileSync } from 'node:fs';
import { createServer as createHttpServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { createServer as createHttpsServer, request as httpsRequest } from 'node:https';
import type { Socket } from 'node:net';

import { readBody } from '../readBody';

export const TEST_CA_PEM = readFileSync(new URL('./test-ca.pem', import.meta.url), 'utf8');
const SERVER_CERT = readFileSync(new URL('./server.pem', import.meta.url), 'utf8');
const SERVER_KEY = readFileSync(new URL('./server.key', import.meta.url), 'utf8');

export type FakeRouterKind = 'cradlepoint' | 'peplink' | 'glinet';

export interface RecordedRouterRequest {
  method: string;
  path: string;
  authorization?: string;
  contentType?: string;
  body: string;
}

export interface FakeRouterGps {
  readonly kind: FakeRouterKind;
  readonly url: string;
  readonly port: number;
  readonly requests: RecordedRouterRequest[];
  /** The answer to the GPS read (a text is sent as it is). */
  body: unknown;
  /** Answer every request with this status (and no position) instead; null for normal answers. */
  status: number | null;
  close(): Promise<void>;
}

export interface FakeRouterGpsOptions {
  kind: FakeRouterKind;
  /** Default 0 (any free port); a Peplink on 443 is what the page speaks HTTPS to. */
  port?: number;
  /** Peplink only: HTTPS with the test CA's certificate (default true). */
  tls?: boolean;
  username?: string;
  password: string;
  body?: unknown;
}

const GLINET_TOKEN = 'tok-3x-7a1f';

/** A text body goes out as it is (JSON text keeps a negative zero that JSON.stringify loses). */
function json(res: ServerResponse, status: number, body: unknown): void {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(typeof body === 'string' ? body : JSON.stringify(body));
}

export async function startFakeRouterGps(opts: FakeRouterGpsOptions): Promise<FakeRouterGps> {
  const tls = opts.kind === 'peplink' && opts.tls !== false;
  const basic = `Basic ${Buffer.from(`${opts.username ?? 'admin'}:${opts.password}`).toString('base64')}`;
  const sockets = new Set<Socket>();
  const requests: RecordedRouterRequest[] = [];

  async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', 'http://router.invalid');
    const body = await readBody(req, 64 * 1024, () => new Error('too large'));
    requests.push({
      method: req.method ?? 'GET',
      path: url.pathname + url.search,
      authorization: req.headers.authorization,
      contentType: req.headers['content-type'],
      body,
    });
    if (fake.status !== null) return json(res, fake.status, { error: 'scripted' });

    if (opts.kind === 'cradlepoint' || opts.kind === 'peplink') {
      const path = opts.kind === 'cradlepoint' ? '/api/status/gps' : '/api/info.location';
      if (url.pathname !== path) return json(res, 404, { success: false });
      if (req.headers.authorization !== basic) {
        return opts.kind === 'peplink'
          ? json(res, 200, { stat: 'fail', code: 401, message: 'Unauthorized' })
          : json(res, 401, { success: false, reason: 'unauthorized' });
      }
      return json(res, 200, fake.body);
    }

    if (req.method === 'POST' && url.pathname === '/api/router/login') {
      const pwd = new URLSearchParams(body).get('pwd');
      return pwd === opts.password ? json(res, 200, { code: 0, token: GLINET_TOKEN }) : json(res, 200, { code: -1 });
    }
    if (req.method === 'GET' && url.pathname === '/api/router/gps/get') {
      if (url.searchParams.get('token') !== GLINET_TOKEN) return json(res, 200, { code: -1, msg: 'token' });
      return json(res, 200, fake.body);
    }
    return json(res, 404, { code: -1 });
  }

  const listener = (req: IncomingMessage, res: ServerResponse) => {
    handle(req, res).catch(() => json(res, 500, { error: 'fake router failed' }));
  };
  const server: Server =
    tls ? createHttpsServer({ cert: SERVER_CERT, key: SERVER_KEY }, listener) : createHttpServer(listener);
  server.on('connection', (s: Socket) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  server.on('secureConnection', (s: Socket) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(opts.port ?? 0, '127.0.0.1', resolve);
  });
  const port = (server.address() as { port: number }).port;

  const fake: FakeRouterGps = {
    kind: opts.kind,
    url: `${tls ? 'https' : 'http'}://127.0.0.1:${port}`,
    port,
    requests,
    body: opts.body ?? null,
    status: null,
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
  return fake;
}

/**
 * A fetch for tests that reaches HTTPS servers whose certificate comes from the test CA
 * (and plain HTTP through the global fetch). It answers {status, text()} like the page's
 * LAN fetch.
 */
export function fetchTrustingTestCa(): (url: string, init?: { method?: string; headers?: Record<string, string>; body?: string | null }) => Promise<{ status: number; text(): Promise<string> }> {
  return (url, init = {}) => {
    if (!url.startsWith('https://')) {
      return fetch(url, { method: init.method, headers: init.headers, body: init.body ?? undefined }).then(async (r) => {
        const text = await r.text();
        return { status: r.status, text: async () => text };
      });
    }
    return new Promise((resolve, reject) => {
      const req = httpsRequest(url, { method: init.method ?? 'GET', headers: init.headers, ca: TEST_CA_PEM }, (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (c: string) => (text += c));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, text: async () => text }));
      });
      req.on('error', reject);
      if (init.body) req.write(init.body);
      req.end();
    });
  };
}
