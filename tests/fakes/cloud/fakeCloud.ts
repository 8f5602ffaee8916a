// A small, stateful stand-in for the maker's cloud API, for tests and development runs.
// It listens on 127.0.0.1 (port 0 picks a free port), speaks the documented protocol
// (JSON under /api/ with the identity emulator's bearer token, errors as {code, error}),
// enforces vessel roles on what it stores, records what it was asked, and can be told to
// fail the ways the real service fails (an HTML 500 from a proxy, slow or no answers).
// New API paths join as route modules (see routes/).

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { Socket } from 'node:net';

import { readBodyBytes } from '../readBody';
import type { Doc } from './documents';
import { CloudError, refuse, Router, type Handler, type Reply, type RequestContext } from './http';
import { addMeRoutes } from './routes/me';
import { addReadRoutes } from './routes/read';
import { addSecretRoutes } from './routes/secrets';
import { addWifiCredRoutes } from './routes/wificred';
import { addControlRoutes } from './routes/control';
import { addHubRoutes, type FakeCloudHub } from './routes/hub';
import { addHistoryRoutes } from './routes/history';
import { addLoraRoutes, type FakeCloudLora } from './routes/lora';
import { addAlertRoutes, type FakeCloudAlerts } from './routes/alerts';
import { addMemberRoutes, type FakeCloudMembers } from './routes/members';
import { addFloatPlanRoutes } from './routes/floatplan';
import { addPositionRoutes, type FakeCloudPosition } from './routes/position';
import { addDeletionRoutes, type FakeCloudDeletion } from './routes/deletion';
import { addHubHandoffRoutes, type FakeCloudHubHandoff } from './routes/hubHandoff';
import { addSupportRoutes, type FakeCloudSupport } from './routes/support';
import { addRouterRoutes, type FakeCloudRouters } from './routes/routers';
import { addVoyageRoutes } from './routes/voyages';
import { addLocationRoutes } from './routes/location';
import { addDiscoveryRoutes } from './routes/discovery';
import { addCommunityRoutes, type FakeCloudCommunity } from './routes/community';
import { addFriendRoutes } from './routes/friends';
import { addSafetyRoutes, type FakeCloudSafety } from './routes/safety';
import { addMarinaRoutes, isMarinaServicePath, missingRoute, type FakeCloudMarinas } from './routes/marinas';
import { addStayRoutes, type FakeCloudStays } from './routes/stays';
import { addMessagingRoutes, type FakeCloudMessaging } from './routes/messaging';
import { addPlaceControlRoutes, addPlaceRoutes, type FakeCloudPlace } from './routes/place';
import { addConfigRoutes } from './config';
import type { FakeFeed } from './feed';
import { mountFeed } from './feedRoutes';
import { FakeCloudState, type Fault } from './state';
import { verifyEmulatorToken } from './tokens';

export interface FakeCloudOptions {
  /** Default 0: any free port. */
  port?: number;
  /** Default 127.0.0.1. */
  host?: string;
  /** The identity project whose tokens are accepted (default demo-quaybright). */
  projectId?: string;
  /** Clock in epoch ms (default Date.now), used for token expiry. */
  now?: () => number;
  /** Serve the /__fake/ control routes (seeding, faults, the request log) over HTTP. */
  control?: boolean;
}

export interface FakeCloud {
  readonly url: string;
  readonly port: number;
  readonly state: FakeCloudState;
  readonly server: Server;
  /** The realtime feed (WebSocket and event stream), scriptable through `feed.script`. */
  readonly feed: FakeFeed;
  /** The hub link: member keys, the relay and its holds, router agents, web-hook secrets. */
  readonly hub: FakeCloudHub;
  /** LoRaWAN sensors: the per-vessel registry, the maker's products, join and relay scripts. */
  readonly lora: FakeCloudLora;
  /** Integration tokens, push registrations and consent requests. */
  readonly alerts: FakeCloudAlerts;
  /** Invitation notices and crew chat syncs the page asked for. */
  readonly members: FakeCloudMembers;
  /** GPS reports (web-hook and phone) and the phone reporter tokens. */
  readonly position: FakeCloudPosition;
  /** The two-step deletions and their fault switches. */
  readonly deletion: FakeCloudDeletion;
  /** The hub sign-in hand-off: registered hub origins, hand-offs, the reauth age and modes. */
  readonly hubHandoff: FakeCloudHubHandoff;
  /** Tickets' side records, bug reports, support notices, support access requests and activity. */
  readonly support: FakeCloudSupport;
  /** Router credentials and the outage log. */
  readonly routers: FakeCloudRouters;
  /** Photos, pairing codes and status-page tickets of the community routes; the share host. */
  readonly community: FakeCloudCommunity;
  /** Account blocks and the reports filed. */
  readonly safety: FakeCloudSafety;
  /** Marinas and docks: codes, listing, members and the participants that follow them. */
  readonly marinas: FakeCloudMarinas;
  /** Marina stays, service catalogues and requests, and the staff hand that moves them. */
  readonly stays: FakeCloudStays;
  /** Conversations: crew syncs recompute participants; friend-accepted notices. */
  readonly messaging: FakeCloudMessaging;
  /** The staff hand of marinas and docks (notices, events, arrivals, marina alarms) and its older-server switch. */
  readonly place: FakeCloudPlace;
  /** Adds a route; `auth` (default true) requires a valid bearer token. */
  route(method: string, pattern: string, handler: Handler, opts?: { auth?: boolean }): void;
  setDoc(path: string, data: Doc): void;
  getDoc(path: string): Doc | undefined;
  fail(fault: Fault): void;
  close(): Promise<void>;
}

// Room for a resized photo (the page refuses those above 2 MiB) and the JSON of any call.
const MAX_BODY_BYTES = 3 * 1024 * 1024;

const CORS_HEADERS: Record<string, string> = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
  'Access-Control-Allow-Headers': 'Authorization, Content-Type',
  'Access-Control-Max-Age': '600',
};

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function send(res: ServerResponse, reply: Reply): void {
  const status = reply.status ?? 200;
  if (reply.json !== undefined) {
    res.writeHead(status, { ...CORS_HEADERS, 'Content-Type': 'application/json; charset=utf-8' });
    res.end(JSON.stringify(reply.json));
  } else if (reply.bytes !== undefined) {
    res.writeHead(status, { ...CORS_HEADERS, 'Content-Type': reply.contentType ?? 'application/octet-stream' });
    res.end(reply.bytes);
  } else {
    res.writeHead(status, { ...CORS_HEADERS, 'Content-Type': reply.contentType ?? 'text/plain; charset=utf-8' });
    res.end(reply.text ?? '');
  }
}

function errorReply(e: unknown): Reply {
  if (e instanceof CloudError) return { status: e.status, json: { code: e.code, error: e.message, ...e.details } };
  return { status: 500, json: { code: 'internal', error: 'The fake cloud failed: ' + String(e) } };
}

const PROXY_ERROR_PAGE =
  '<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body><h1>Internal Server Error</h1></body></html>';

export async function startFakeCloud(opts: FakeCloudOptions = {}): Promise<FakeCloud> {
  const state = new FakeCloudState(opts.projectId ?? 'demo-quaybright', opts.now ?? Date.now);
  const router = new Router();
  addReadRoutes(router, state);
  addMeRoutes(router, state);
  addSecretRoutes(router, state);
  addWifiCredRoutes(router, state);
  addConfigRoutes(router, state);
  const hub = addHubRoutes(router, state);
  addHistoryRoutes(router, state);
  const lora = addLoraRoutes(router, state);
  const alerts = addAlertRoutes(router, state);
  const members = addMemberRoutes(router, state);
  addFloatPlanRoutes(router, state);
  const position = addPositionRoutes(router, state, hub);
  const deletion = addDeletionRoutes(router, state);
  const hubHandoff = addHubHandoffRoutes(router, state);
  const support = addSupportRoutes(router, state);
  const routers = addRouterRoutes(router, state, hub, { control: opts.control });
  addVoyageRoutes(router, state);
  addLocationRoutes(router, state);
  addDiscoveryRoutes(router, state);
  const community = addCommunityRoutes(router, state);
  const safety = addSafetyRoutes(router, state);
  addFriendRoutes(router, state, community, safety);
  const marinas = addMarinaRoutes(router, state);
  const stays = addStayRoutes(router, state, { control: opts.control });
  const messaging = addMessagingRoutes(router, state, safety);
  members.onCrewSync = (vid) => messaging.syncCrew(vid);
  const place = addPlaceRoutes(router, state, marinas);
  if (opts.control) addControlRoutes(router, state);
  if (opts.control) addPlaceControlRoutes(router, place);

  const sockets = new Set<Socket>();

  async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', 'http://fake.invalid');
    const method = (req.method ?? 'GET').toUpperCase();
    const record = { method, path: url.pathname, query: Object.fromEntries(url.searchParams), uid: null as string | null, body: undefined as unknown, status: 0 };

    if (method === 'OPTIONS') {
      res.writeHead(204, CORS_HEADERS);
      res.end();
      return;
    }

    let reply: Reply;
    try {
      const raw = await readBodyBytes(req, MAX_BODY_BYTES, () => new CloudError(413, 'payload_too_large', 'The request is too large.'));
      const fault = state.takeFault(method, url.pathname);
      if (fault?.delayMs) await sleep(fault.delayMs);
      if (fault?.hang) {
        state.requests.push(record);
        return; // left open; close() destroys it
      }
      if (fault?.drop) {
        state.requests.push(record);
        req.socket.destroy();
        return;
      }
      if (fault && (fault.html || fault.json !== undefined || fault.status !== undefined)) {
        const status = fault.status ?? 500;
        reply = fault.html
          ? { status, text: PROXY_ERROR_PAGE, contentType: 'text/html; charset=utf-8' }
          : { status, json: fault.json };
      } else {
        reply = await route(method, url, req, raw, record);
      }
    } catch (e) {
      reply = errorReply(e);
    }
    record.status = reply.status ?? 200;
    state.requests.push(record);
    send(res, reply);
  }

  async function route(
    method: string,
    url: URL,
    req: IncomingMessage,
    raw: Buffer,
    record: { uid: string | null; body: unknown },
  ): Promise<Reply> {
    const found = router.match(method, url.pathname);
    if (found === null && isMarinaServicePath(url.pathname)) throw missingRoute();
    if (found === null) throw refuse.noSuchPath(url.pathname);
    if (found === 'method') throw new CloudError(405, 'method_not_allowed', `${method} is not supported here.`);

    let body: unknown;
    // An image upload is kept as bytes; every other body is JSON.
    const isImage = /^image\//i.test(req.headers['content-type'] ?? '');
    if (raw.length > 0 && !isImage) {
      try {
        body = JSON.parse(raw.toString('utf8')) as unknown;
      } catch {
        throw refuse.badRequest('The request body is not JSON.');
      }
    }
    record.body = body;

    const ctx: RequestContext = {
      method,
      path: url.pathname,
      params: found.params,
      query: url.searchParams,
      headers: req.headers,
      body,
      raw,
      user: null,
    };
    if (found.route.auth) {
      const header = req.headers.authorization ?? '';
      const m = /^Bearer (\S+)$/.exec(header);
      if (!m) throw refuse.unauthenticated('Sign in to continue.');
      const check = verifyEmulatorToken(m[1], state.projectId, state.now());
      if (!check.ok) throw refuse.unauthenticated();
      ctx.user = check.token;
      record.uid = check.token.uid;
      if (check.token.email) state.emails.set(check.token.uid, check.token.email.toLowerCase());
    }
    return found.route.handler(ctx);
  }

  const server = createServer((req, res) => {
    // The event stream stays open, so it bypasses the router of JSON replies.
    if (feed.isStreamRequest(req)) void feed.handleHttp(req, res);
    else void handle(req, res);
  });
  const feed = mountFeed(server, router, state, { control: opts.control });
  server.on('connection', (s: Socket) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });

  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(opts.port ?? 0, opts.host ?? '127.0.0.1', () => resolve());
  });
  const address = server.address();
  if (address === null || typeof address === 'string') throw new Error('the fake cloud did not get a port');
  const host = opts.host ?? '127.0.0.1';

  return {
    url: `http://${host}:${address.port}`,
    port: address.port,
    state,
    server,
    route: (method, pattern, handler, o) => router.add(method, pattern, handler, o),
    setDoc: (path, data) => state.docs.set(path, data),
    getDoc: (path) => state.docs.get(path),
    fail: (fault) => state.addFault(fault),
    feed,
    hub,
    lora,
    alerts,
    members,
    position,
    deletion,
    hubHandoff,
    support,
    routers,
    community,
    safety,
    marinas,
    stays,
    messaging,
    place,
    close: () =>
      new Promise<void>((resolve) => {
        feed.close();
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}
