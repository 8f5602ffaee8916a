// The fake cloud's realtime feed: a WebSocket endpoint at /api/feed and the event-stream
// fall-back (/api/feed/sse with control frames posted to /api/feed/ctl, and /api/hub/watch
// for watch leases). Topics are served from the fake's document store: a snapshot answers
// every subscription, and every write or delete in the store goes out as a patch.
//
// Tests script the failures a real server shows: opens that fail, closes with any code,
// topic errors, gaps (partial snapshots), snapshots split into parts, new epochs, silence.
// Identity tokens are checked but never logged or recorded.

import { randomUUID } from 'node:crypto';
import type { IncomingMessage, Server, ServerResponse } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type WebSocket } from 'ws';
import { FEED_SUBPROTOCOL, PING_FRAME, PONG_FRAME, tokenFromSubprotocols } from '../../../web/core/feed/protocol';
import { isTopic, topCollection, topicsForPath } from './topics';

export type DocData = Record<string, unknown>;

/** The part of the fake's document store the feed reads. */
export interface FeedDocSource {
  /** Every stored document, path → data. */
  entries(): Iterable<[string, DocData]>;
  /** Called after each write (data) or delete (null); answers the removal. */
  subscribe(listener: (path: string, data: DocData | null) => void): () => void;
}

/** Answers the uid an identity token belongs to, or null when the token is not valid. */
export type VerifyToken = (token: string) => Promise<string | null>;

export interface FakeFeedOptions {
  docs: FeedDocSource;
  verifyToken: VerifyToken;
  /**
   * Whether a user may read a document of a topic (held with `params`, the subscription's
   * parameters); everything by default.
   */
  canSee?: (uid: string, path: string, params?: unknown) => boolean;
  /** Whether a user may subscribe to a topic with `params`; refused topics answer "forbidden". */
  canSubscribe?: (uid: string, topic: string, params?: unknown) => boolean;
  log?: (line: string) => void;
  now?: () => number;
}

export interface FeedClientInfo {
  id: number;
  uid: string;
  kind: 'ws' | 'sse';
  topics: string[];
}

export interface ReceivedFrame {
  client: number;
  kind: 'ws' | 'sse';
  frame: Record<string, unknown>;
}

/** What tests may change at any time. */
export interface FeedScript {
  /** The next N opens fail: WebSocket opens with `failCode` (1006 drops the socket), streams with HTTP 503. */
  failNextOpens: number;
  failCode: number;
  /**
   * Every connection goes quiet, as over a half-open link: nothing more is written to it (no
   * pong, frame or keep-alive), though it stays open.
   */
  silent: boolean;
  /** Hold back the connection-level ready. */
  holdReady: boolean;
  /** How often an idle event stream gets a comment line, as a real server sends through proxies. */
  keepAliveMs: number;
  /** Snapshots are sent in this many parts, last part first. */
  snapshotParts: number;
  /** Per topic: collections whose documents the snapshot leaves out and marks partial. */
  partial: Map<string, string[]>;
  /** Per topic: the error every subscription is answered with. */
  topicErrors: Map<string, { code: string; message: string }>;
  /** Replaces the answer to leases (both doors). */
  leaseAnswer: Record<string, unknown> | null;
  /** Answers HTTP leases with this status (and an error body) instead, e.g. 404 or 429. */
  leaseStatus: number | null;
}

interface Client {
  id: number;
  uid: string;
  kind: 'ws' | 'sse';
  topics: Map<string, unknown>;
  /** Topic and path of what this client holds, so a document it may no longer read goes out as a removal. */
  seen: Set<string>;
  send(text: string): void;
  close(code: number, reason: string): void;
}

interface TopicState {
  epoch: string;
  seq: number;
}

export interface JsonReply {
  status: number;
  json: unknown;
}

const UNAUTHENTICATED = Object.freeze({ code: 'unauthenticated', error: 'Sign in again to continue.' });

function pathOf(req: IncomingMessage): string {
  return new URL(req.url ?? '/', 'http://fake').pathname;
}

function bearer(req: IncomingMessage): string | null {
  const h = req.headers.authorization;
  if (typeof h !== 'string' || !h.startsWith('Bearer ')) return null;
  return h.slice(7).trim() || null;
}

function sendJson(res: ServerResponse, status: number, body: unknown): void {
  res.writeHead(status, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
  res.end(JSON.stringify(body));
}

async function readJsonBody(req: IncomingMessage): Promise<unknown> {
  const chunks: Buffer[] = [];
  for await (const chunk of req) chunks.push(chunk as Buffer);
  const text = Buffer.concat(chunks).toString('utf8');
  if (!text) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export class FakeFeed {
  readonly script: FeedScript = {
    failNextOpens: 0,
    failCode: 1006,
    silent: false,
    holdReady: false,
    keepAliveMs: 20_000,
    snapshotParts: 1,
    partial: new Map(),
    topicErrors: new Map(),
    leaseAnswer: null,
    leaseStatus: null,
  };
  /** Every frame the page sent (tokens replaced), oldest first; pings left out. */
  readonly received: ReceivedFrame[] = [];
  /** Bodies of the watch leases posted over HTTP. */
  readonly watchRequests: Record<string, unknown>[] = [];
  /** How many keep-alive comment lines went out on event streams. */
  keepAlivesSent = 0;

  private readonly clients = new Map<number, Client>();
  private readonly sessions = new Map<string, Client>();
  private readonly topicState = new Map<string, TopicState>();
  private readonly wss = new WebSocketServer({
    noServer: true,
    // Only the feed protocol is ever chosen; the token entry must never be echoed back.
    handleProtocols: (protocols) => (protocols.has(FEED_SUBPROTOCOL) ? FEED_SUBPROTOCOL : false),
  });
  private nextClientId = 1;
  private epochCounter = 1;
  private readonly unsubscribeDocs: () => void;
  private readonly now: () => number;
  private readonly log: (line: string) => void;

  constructor(private readonly opts: FakeFeedOptions) {
    this.now = opts.now ?? (() => Date.now());
    this.log = opts.log ?? (() => {});
    this.unsubscribeDocs = opts.docs.subscribe((path, data) => this.documentChanged(path, data));
  }

  /** Takes over WebSocket upgrades to /api/feed on `server`. */
  attach(server: Server): void {
    server.on('upgrade', (req: IncomingMessage, socket: Duplex, head: Buffer) => {
      if (pathOf(req) !== '/api/feed') {
        // Nobody else on this server takes upgrades: refuse rather than leave the socket hanging.
        if (server.listenerCount('upgrade') === 1) socket.destroy();
        return;
      }
      void this.upgrade(req, socket, head);
    });
  }

  /** The event-stream request, which a router of JSON replies cannot answer. */
  isStreamRequest(req: IncomingMessage): boolean {
    return req.method === 'GET' && pathOf(req) === '/api/feed/sse';
  }

  /**
   * Answers the feed's HTTP paths with the feed's own token check; false when `req` is not
   * one of them. A server with its own router and token check uses the methods below instead.
   */
  async handleHttp(req: IncomingMessage, res: ServerResponse): Promise<boolean> {
    const path = pathOf(req);
    const known =
      (path === '/api/feed/sse' && req.method === 'GET') ||
      ((path === '/api/feed/ctl' || path === '/api/hub/watch') && req.method === 'POST');
    if (!known) return false;
    const token = bearer(req);
    const uid = token ? await this.verify(token) : null;
    if (path === '/api/feed/sse') {
      this.openStream(uid, req, res);
      return true;
    }
    const body = await readJsonBody(req);
    const reply = path === '/api/feed/ctl' ? await this.controlFrame(uid, body) : this.watchLease(uid, body);
    sendJson(res, reply.status, reply.json);
    return true;
  }

  /** GET /api/feed/sse for the verified caller (null when the token was not valid). */
  openStream(uid: string | null, req: IncomingMessage, res: ServerResponse): void {
    if (!uid) {
      sendJson(res, 401, UNAUTHENTICATED);
      return;
    }
    if (this.script.failNextOpens > 0) {
      this.script.failNextOpens--;
      sendJson(res, 503, { code: 'unavailable', error: 'Try again later.' });
      return;
    }
    res.writeHead(200, {
      'Content-Type': 'text/event-stream',
      'Cache-Control': 'no-cache',
      Connection: 'keep-alive',
      // A page served from another origin (a browser test) reads the stream too.
      'Access-Control-Allow-Origin': '*',
    });
    res.flushHeaders();
    const session = randomUUID();
    const client = this.addClient(uid, 'sse', {
      send: (text) => {
        if (!res.writableEnded && !this.script.silent) res.write(`data: ${text}\n\n`);
      },
      close: () => {
        if (!res.writableEnded) res.end();
      },
    });
    this.sessions.set(session, client);
    const keepAlive = setInterval(() => {
      if (res.writableEnded || this.script.silent) return;
      res.write(': keep-alive\n\n');
      this.keepAlivesSent++;
    }, Math.max(10, this.script.keepAliveMs));
    keepAlive.unref();
    req.on('close', () => {
      clearInterval(keepAlive);
      this.sessions.delete(session);
      this.removeClient(client);
    });
    this.sendReady(client, session);
  }

  /** POST /api/feed/ctl {session, frame}: a frame of an event-stream session. */
  async controlFrame(uid: string | null, body: unknown): Promise<JsonReply> {
    if (!uid) return { status: 401, json: UNAUTHENTICATED };
    const session = isObject(body) && typeof body.session === 'string' ? body.session : null;
    const client = session ? this.sessions.get(session) : undefined;
    if (!client || client.uid !== uid || !isObject(body) || !isObject(body.frame)) {
      return { status: 404, json: { code: 'no_session', error: 'This feed session is not open.' } };
    }
    await this.frame(client, JSON.stringify(body.frame));
    return { status: 200, json: { ok: true } };
  }

  /** POST /api/hub/watch {vid, leaseSec}: a watch lease asked for over HTTP. */
  watchLease(uid: string | null, body: unknown): JsonReply {
    if (!uid) return { status: 401, json: UNAUTHENTICATED };
    if (!isObject(body) || typeof body.vid !== 'string') {
      return { status: 400, json: { code: 'invalid_argument', error: 'A vessel is needed.' } };
    }
    this.watchRequests.push({ vid: body.vid, leaseSec: body.leaseSec });
    if (this.script.leaseStatus !== null) {
      return { status: this.script.leaseStatus, json: { code: 'scripted', error: 'Scripted lease answer.' } };
    }
    return { status: 200, json: this.leaseAnswer(body.leaseSec) };
  }

  // ---- scripting ----------------------------------------------------------------------------

  connected(): FeedClientInfo[] {
    return [...this.clients.values()].map((c) => ({ id: c.id, uid: c.uid, kind: c.kind, topics: [...c.topics.keys()] }));
  }

  /** Closes every connection with `code` (streams simply end: they carry no close code). */
  closeAll(code: number, reason = ''): void {
    for (const client of [...this.clients.values()]) client.close(code, reason);
  }

  /** Sends a frame as is to every connection. */
  sendRaw(frame: unknown): void {
    const text = typeof frame === 'string' ? frame : JSON.stringify(frame);
    for (const client of this.clients.values()) client.send(text);
  }

  /** Sends a topic error to every subscriber of the topic now. */
  sendTopicError(topic: string, code: string, message = ''): void {
    for (const client of this.clients.values()) {
      if (client.topics.has(topic)) client.send(JSON.stringify({ t: 'error', topic, code, message }));
    }
  }

  /** Starts a new history for the topic and tells subscribers through a patch of the new epoch. */
  newEpoch(topic: string): void {
    const state = { epoch: `ep${++this.epochCounter}`, seq: 1 };
    this.topicState.set(topic, state);
    for (const client of this.clients.values()) {
      if (client.topics.has(topic)) client.send(JSON.stringify({ t: 'patch', topic, ...state, ops: [] }));
    }
  }

  position(topic: string): TopicState {
    return { ...this.state(topic) };
  }

  close(): void {
    this.unsubscribeDocs();
    this.closeAll(1001, 'server closing');
    this.wss.close();
  }

  // ---- connections --------------------------------------------------------------------------

  private async upgrade(req: IncomingMessage, socket: Duplex, head: Buffer): Promise<void> {
    const header = req.headers['sec-websocket-protocol'];
    const offered = (typeof header === 'string' ? header : '').split(',').map((p) => p.trim()).filter(Boolean);
    if (!offered.includes(FEED_SUBPROTOCOL)) {
      socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
      return;
    }
    const token = tokenFromSubprotocols(offered);
    const uid = token ? await this.verify(token) : null;
    this.wss.handleUpgrade(req, socket, head, (ws: WebSocket) => {
      if (this.script.failNextOpens > 0) {
        this.script.failNextOpens--;
        if (this.script.failCode === 1006) ws.terminate();
        else ws.close(this.script.failCode, 'scripted');
        return;
      }
      if (!uid) {
        ws.close(4401, 'unauthenticated');
        return;
      }
      const client = this.addClient(uid, 'ws', {
        send: (text) => {
          if (ws.readyState === ws.OPEN && !this.script.silent) ws.send(text);
        },
        close: (code, reason) => {
          if (code === 1006) ws.terminate();
          else ws.close(code, reason);
        },
      });
      ws.on('message', (data, isBinary) => {
        if (isBinary) {
          ws.close(4400, 'bad frame');
          return;
        }
        void this.frame(client, data.toString());
      });
      ws.on('close', () => this.removeClient(client));
      this.sendReady(client);
    });
  }

  private addClient(uid: string, kind: 'ws' | 'sse', io: Pick<Client, 'send' | 'close'>): Client {
    const client: Client = { id: this.nextClientId++, uid, kind, topics: new Map(), seen: new Set(), ...io };
    this.clients.set(client.id, client);
    this.log(`feed: ${kind} connection ${client.id} opened for ${uid}`);
    return client;
  }

  private removeClient(client: Client): void {
    if (this.clients.delete(client.id)) this.log(`feed: ${client.kind} connection ${client.id} closed`);
  }

  private sendReady(client: Client, session?: string): void {
    if (this.script.holdReady) return;
    const ready: Record<string, unknown> = { t: 'ready', uid: client.uid, serverTime: this.now() };
    if (session) ready.session = session;
    client.send(JSON.stringify(ready));
  }

  private async verify(token: string): Promise<string | null> {
    try {
      return await this.opts.verifyToken(token);
    } catch {
      return null;
    }
  }

  // ---- frames -------------------------------------------------------------------------------

  private async frame(client: Client, text: string): Promise<void> {
    if (text === PING_FRAME) {
      client.send(PONG_FRAME);
      return;
    }
    let frame: unknown;
    try {
      frame = JSON.parse(text);
    } catch {
      frame = null;
    }
    if (!isObject(frame) || typeof frame.t !== 'string') {
      client.close(4400, 'bad frame');
      return;
    }
    this.received.push({ client: client.id, kind: client.kind, frame: frame.t === 'auth' ? { ...frame, token: '[redacted]' } : frame });

    switch (frame.t) {
      case 'sub': {
        if (!isTopic(frame.topic)) {
          client.send(JSON.stringify({ t: 'error', code: 'bad_topic', message: 'Unknown topic.' }));
          return;
        }
        client.topics.set(frame.topic, frame.params);
        this.answerSubscription(client, frame.topic, frame.since);
        return;
      }
      case 'unsub':
        if (typeof frame.topic === 'string') client.topics.delete(frame.topic);
        return;
      case 'lease':
        client.send(JSON.stringify({ t: 'lease_ack', vid: frame.vid, ...this.leaseAnswer(frame.leaseSec) }));
        return;
      case 'auth': {
        const uid = typeof frame.token === 'string' ? await this.verify(frame.token) : null;
        if (uid !== client.uid) client.close(4401, 'unauthenticated');
        return;
      }
      default:
        client.send(JSON.stringify({ t: 'error', code: 'bad_request', message: 'Unknown frame.' }));
    }
  }

  private leaseAnswer(leaseSec: unknown): Record<string, unknown> {
    if (this.script.leaseAnswer) return { ...this.script.leaseAnswer };
    const seconds = typeof leaseSec === 'number' && leaseSec > 0 ? leaseSec : 120;
    return { ok: true, leaseUntil: this.now() + seconds * 1000 };
  }

  private answerSubscription(client: Client, topic: string, since: unknown): void {
    const refusal = this.script.topicErrors.get(topic);
    if (refusal) {
      client.send(JSON.stringify({ t: 'error', topic, ...refusal }));
      return;
    }
    if (this.opts.canSubscribe && !this.opts.canSubscribe(client.uid, topic, client.topics.get(topic))) {
      client.send(JSON.stringify({ t: 'error', topic, code: 'forbidden', message: 'You cannot read this.' }));
      return;
    }
    const state = this.state(topic);
    const partial = this.script.partial.get(topic) ?? [];
    const upToDate = isObject(since) && since.epoch === state.epoch && since.seq === state.seq && partial.length === 0;
    const visible = this.docsOf(client.uid, topic, client.topics.get(topic));
    for (const d of visible) client.seen.add(topic + '\n' + d.path);
    if (!upToDate) {
      const docs = visible.filter((d) => !partial.includes(topCollection(d.path)));
      const parts = Math.max(1, Math.floor(this.script.snapshotParts));
      // Parts go out last first, so the page has to put them together in order.
      for (let part = parts; part >= 1; part--) {
        const frame: Record<string, unknown> = {
          t: 'snapshot',
          topic,
          ...state,
          docs: docs.filter((_, i) => i % parts === part - 1),
        };
        if (parts > 1) {
          frame.parts = parts;
          frame.part = part;
        }
        if (partial.length > 0) frame.partial = partial;
        client.send(JSON.stringify(frame));
      }
    }
    client.send(JSON.stringify({ t: 'ready', topic, ...state }));
  }

  private state(topic: string): TopicState {
    let state = this.topicState.get(topic);
    if (!state) {
      state = { epoch: 'ep1', seq: 1 };
      this.topicState.set(topic, state);
    }
    return state;
  }

  private docsOf(uid: string, topic: string, params: unknown): { path: string; data: DocData }[] {
    const out: { path: string; data: DocData }[] = [];
    for (const [path, data] of this.opts.docs.entries()) {
      if (topicsForPath(path).includes(topic) && (this.opts.canSee?.(uid, path, params) ?? true)) out.push({ path, data });
    }
    return out.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  }

  private documentChanged(path: string, data: DocData | null): void {
    for (const topic of topicsForPath(path)) {
      const state = this.state(topic);
      state.seq++;
      for (const client of this.clients.values()) {
        if (!client.topics.has(topic)) continue;
        if (!(this.opts.canSee?.(client.uid, path, client.topics.get(topic)) ?? true)) {
          // A member who lost access is told the document is gone, as the real feed does.
          if (client.seen.delete(topic + '\n' + path)) client.send(JSON.stringify({ t: 'patch', topic, ...state, ops: [{ path, data: null }] }));
          continue;
        }
        if (data === null) client.seen.delete(topic + '\n' + path);
        else client.seen.add(topic + '\n' + path);
        client.send(JSON.stringify({ t: 'patch', topic, ...state, ops: [{ path, data }] }));
      }
    }
    this.dropUnreadable(path);
  }

  /**
   * A change can take away what a client may read elsewhere (a conversation's participants
   * decide who reads its messages): every document a client holds and may no longer read goes
   * out as a removal.
   */
  private dropUnreadable(changed: string): void {
    if (!this.opts.canSee) return;
    for (const client of this.clients.values()) {
      for (const key of [...client.seen]) {
        const cut = key.indexOf('\n');
        const topic = key.slice(0, cut);
        const path = key.slice(cut + 1);
        if (path === changed || this.opts.canSee(client.uid, path)) continue;
        client.seen.delete(key);
        const state = this.state(topic);
        state.seq++;
        client.send(JSON.stringify({ t: 'patch', topic, ...state, ops: [{ path, data: null }] }));
      }
    }
  }
}

/** A document source kept in memory, for tests that need no other part of the fake cloud. */
export class MemoryDocs implements FeedDocSource {
  private readonly docs = new Map<string, DocData>();
  private readonly listeners = new Set<(path: string, data: DocData | null) => void>();

  entries(): Iterable<[string, DocData]> {
    return this.docs.entries();
  }

  subscribe(listener: (path: string, data: DocData | null) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  set(path: string, data: DocData): void {
    this.docs.set(path, data);
    for (const l of this.listeners) l(path, data);
  }

  delete(path: string): void {
    if (!this.docs.delete(path)) return;
    for (const l of this.listeners) l(path, null);
  }
}
