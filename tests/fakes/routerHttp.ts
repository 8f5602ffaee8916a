// What the router fakes share: each fake is one request handler, served over HTTP on a
// loopback address (or on an address a namespace test put on `lo`), or called in process
// through `inProcessFetch` by page tests that need no sockets at all.
import { createServer, type Server } from 'node:http';
import type { Socket } from 'node:net';

import { readBody } from './readBody';

export interface FakeHttpRequest {
  method: string;
  /** The path with its query. */
  path: string;
  /** Lower-case names. */
  headers: Record<string, string>;
  body: string;
}

export interface FakeHttpReply {
  status: number;
  headers?: Record<string, string>;
  body: string;
}

export type FakeHttpHandler = (req: FakeHttpRequest) => FakeHttpReply | Promise<FakeHttpReply>;

export const jsonReply = (status: number, body: unknown, headers: Record<string, string> = {}): FakeHttpReply => ({
  status,
  headers: { 'content-type': 'application/json', ...headers },
  body: JSON.stringify(body),
});

export interface ServedFake {
  host: string;
  port: number;
  url: string;
  close(): Promise<void>;
}

/** Serves `handler` on host:port (port 0: any free one). */
export async function serveFake(handler: FakeHttpHandler, { host = '127.0.0.1', port = 0 }: { host?: string; port?: number } = {}): Promise<ServedFake> {
  const sockets = new Set<Socket>();
  const server: Server = createServer((req, res) => {
    void (async () => {
      let body = '';
      try {
        body = await readBody(req, 256 * 1024, () => new Error('too large'));
      } catch {
        return;
      }
      const headers: Record<string, string> = {};
      for (const [k, v] of Object.entries(req.headers)) if (typeof v === 'string') headers[k.toLowerCase()] = v;
      let reply: FakeHttpReply;
      try {
        reply = await handler({ method: (req.method ?? 'GET').toUpperCase(), path: req.url ?? '/', headers, body });
      } catch (e) {
        reply = { status: 500, body: `The fake failed: ${String(e)}` };
      }
      res.writeHead(reply.status, { Connection: 'close', ...(reply.headers ?? {}) });
      res.end(reply.body);
    })();
  });
  server.on('connection', (s: Socket) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve());
  });
  const address = server.address();
  if (address === null || typeof address === 'string') throw new Error('the fake did not get a port');
  return {
    host,
    port: address.port,
    url: `http://${host}:${address.port}`,
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}

export interface InProcessAnswer {
  status: number;
  text(): Promise<string>;
  getHeader(name: string): string | null;
}

/**
 * A LAN fetch that hands each request to the fake registered for its origin
 * ("http://192.168.8.1", "https://10.0.0.2:8443"), with no socket; an origin with no fake
 * fails the way an address that refuses does. `seen` collects every URL asked for.
 */
export function inProcessFetch(fakes: Record<string, FakeHttpHandler>, seen: string[] = []) {
  return async (url: string, options: { method?: string; headers?: Record<string, string> | null; body?: string | null } = {}): Promise<InProcessAnswer> => {
    seen.push(url);
    const u = new URL(url);
    const handler = fakes[u.origin];
    if (!handler) throw new Error(`Couldn’t reach ${u.host}.`);
    const headers: Record<string, string> = {};
    for (const [k, v] of Object.entries(options.headers ?? {})) headers[k.toLowerCase()] = v;
    const reply = await handler({ method: (options.method ?? 'GET').toUpperCase(), path: u.pathname + u.search, headers, body: options.body ?? '' });
    const replyHeaders = Object.entries(reply.headers ?? {});
    return {
      status: reply.status,
      text: async () => reply.body,
      getHeader: (name) => replyHeaders.find(([k]) => k.toLowerCase() === name.toLowerCase())?.[1] ?? null,
    };
  };
}
