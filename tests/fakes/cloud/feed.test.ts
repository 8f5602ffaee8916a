// The page's feed client against the fake cloud's feed over real sockets on 127.0.0.1.

import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { createManualClock, systemClock, type Clock } from '../../../web/core/base/clock';
import type { DocSnapshot } from '../../../web/core/cloud/cloudSnapshots';
import { attachFeed, createFeed, type Feed } from '../../../web/core/feed/feed';
import { subscribeDoc } from '../../../web/core/feed/listeners';
import { sseTransport, webSocketTransport, type FeedTransports, type WebSocketCtor } from '../../../web/core/feed/transport';
import { FakeFeed, MemoryDocs } from './feed';
import { WAIT_LIMIT_MS } from '../../limits';

const TOKEN = 'test-token-for-u1';

let server: Server;
let fake: FakeFeed;
let docs: MemoryDocs;
let base: string;
let logLines: string[];
const cleanups: (() => void)[] = [];

beforeEach(async () => {
  docs = new MemoryDocs();
  logLines = [];
  fake = new FakeFeed({
    docs,
    verifyToken: async (token) => (token === TOKEN ? 'u1' : null),
    log: (line) => logLines.push(line),
  });
  server = createServer((req, res) => {
    void fake.handleHttp(req, res).then((handled) => {
      if (!handled) {
        res.writeHead(404);
        res.end();
      }
    });
  });
  fake.attach(server);
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterEach(async () => {
  while (cleanups.length) cleanups.pop()!();
  fake.close();
  server.closeAllConnections();
  await new Promise<void>((resolve) => server.close(() => resolve()));
});

function startFeed(transports: FeedTransports, clock?: Clock): Feed {
  const feed = createFeed({
    uid: 'u1',
    apiBase: base,
    getToken: async () => TOKEN,
    clientId: 'c-test',
    appVersion: '1.0.119',
    transports,
    clock,
  });
  const detach = attachFeed(feed);
  cleanups.push(() => {
    detach();
    feed.stop();
  });
  feed.start();
  return feed;
}

async function until(check: () => boolean, what: string, ms = WAIT_LIMIT_MS): Promise<void> {
  const deadline = Date.now() + ms;
  while (!check()) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 10));
  }
}

const wsTransports = (): FeedTransports => ({ primary: webSocketTransport(WebSocket as unknown as WebSocketCtor) });
const sseTransports = (): FeedTransports => ({ primary: sseTransport(globalThis.fetch.bind(globalThis), systemClock) });

describe.each([
  { name: 'WebSocket', transports: wsTransports, kind: 'ws' },
  { name: 'event stream', transports: sseTransports, kind: 'sse' },
])('over $name', ({ transports, kind }) => {
  it('a document written in the cloud reaches a document listener', async () => {
    docs.set('users/u1', { name: 'Ann' });
    const feed = startFeed(transports());
    const seen: DocSnapshot[] = [];
    cleanups.push(subscribeDoc('users/u1', (d) => seen.push(d)));
    await until(() => seen.length === 1, 'the first snapshot');
    expect(seen[0].data()).toEqual({ name: 'Ann' });
    expect(feed.status()).toBe('ready');
    expect(fake.connected().map((c) => c.kind)).toEqual([kind]);

    docs.set('users/u1', { name: 'Bea' });
    await until(() => seen.length === 2, 'the patch');
    expect(seen[1].data()).toEqual({ name: 'Bea' });
    docs.delete('users/u1');
    await until(() => seen.length === 3, 'the deletion');
    expect(seen[2].exists()).toBe(false);

    expect(fake.received.map((r) => r.frame)).toContainEqual({ t: 'sub', topic: 'user' });
    expect(logLines.join('\n')).not.toContain(TOKEN);
  });

  it('a lease is acknowledged', async () => {
    const feed = startFeed(transports());
    await until(() => feed.status() === 'ready', 'ready');
    const answer = await feed.lease('v1', 120);
    expect(answer.ok).toBe(true);
    expect(answer.leaseUntil).toBeGreaterThan(Date.now());
  });
});

describe('a silent event stream', () => {
  it('stays up while comment lines arrive, is dropped a minute after the last one and the feed connects again', async () => {
    fake.script.keepAliveMs = 20;
    const clock = createManualClock();
    const feed = startFeed({ primary: sseTransport(globalThis.fetch.bind(globalThis), clock) }, clock);
    await until(() => {
      clock.advance(0);
      return feed.status() === 'ready';
    }, 'ready');
    const keepAlivesHeard = async () => {
      const before = fake.keepAlivesSent;
      await until(() => fake.keepAlivesSent >= before + 3, 'keep-alive comments');
    };

    // Idle for well past the limit, but with the server's comment lines in between.
    clock.advance(50_000);
    await keepAlivesHeard();
    clock.advance(50_000);
    await keepAlivesHeard();
    expect(feed.status()).toBe('ready');

    // Half-open: nothing more arrives, though the page keeps pinging.
    fake.script.silent = true;
    await new Promise((r) => setTimeout(r, 100));
    clock.advance(59_000);
    expect(feed.status()).toBe('ready');
    clock.advance(1_000);
    expect(feed.status()).toBe('backoff');
    await until(() => fake.connected().length === 0, 'the dropped stream to end at the server');

    fake.script.silent = false;
    clock.advance(1_000);
    await until(() => {
      clock.advance(0);
      return feed.status() === 'ready';
    }, 'the second connection');
    expect(fake.connected().map((c) => c.kind)).toEqual(['sse']);
  });
});

describe('fake feed endpoints', () => {
  it('echoes only the feed sub-protocol and closes a bad token with 4401', async () => {
    const good = new WebSocket(base.replace('http', 'ws') + '/api/feed?v=1', ['qb.feed.v1', 'qb.token.' + TOKEN]);
    const firstFrame = await new Promise<string>((resolve) => good.once('message', (d) => resolve(d.toString())));
    expect(good.protocol).toBe('qb.feed.v1');
    expect(JSON.parse(firstFrame)).toMatchObject({ t: 'ready', uid: 'u1' });
    good.close();

    const bad = new WebSocket(base.replace('http', 'ws') + '/api/feed?v=1', ['qb.feed.v1', 'qb.token.wrong']);
    const code = await new Promise<number>((resolve) => bad.once('close', (c) => resolve(c)));
    expect(code).toBe(4401);
  });

  it('refuses an event stream without a valid token with 401, which the page reads as 4401', async () => {
    const res = await fetch(base + '/api/feed/sse?v=1', { headers: { Authorization: 'Bearer nope' } });
    expect(res.status).toBe(401);
  });

  it('a scripted 4403 stops the page for good', async () => {
    const feed = startFeed(wsTransports());
    await until(() => feed.status() === 'ready', 'ready');
    fake.closeAll(4403, 'disabled');
    await until(() => feed.status() === 'stopped', 'stopped');
  });

  it('a snapshot in parts, last part first, and a partial collection reach the page whole', async () => {
    docs.set('users/u1', { a: 1 });
    docs.set('invites/i1', { a: 1 });
    docs.set('marinas/m1', { a: 1 });
    fake.script.snapshotParts = 2;
    fake.script.partial.set('user', ['marinas']);
    const feed = startFeed(wsTransports());
    const hold = feed.store.hold('user');
    cleanups.push(() => hold.release());
    await until(() => feed.store.view('user').status === 'live', 'live user topic');
    expect(Object.keys(feed.store.view('user').docs).sort()).toEqual(['invites/i1', 'users/u1']);
    expect(feed.store.gaps('user')).toEqual(['marinas']);
  });
});
