// The cloud's side of the position reports: GPS fixes reported with the vessel's web-hook
// secret (GET /api/shelly, event gps.measurement), fixes a phone reports with its reporter
// token (GET /api/phone/gps), and the reporter tokens themselves (POST /api/phone/reporter,
// for a member of the vessel and a device id "phone_…"). Tests script the token answers
// (2xx with or without a token, 401, 403, 404, 429, 5xx) and read the reports received.

import { randomBytes } from 'node:crypto';

import { vesselAccess } from '../access';
import { refuse, requireText, type Reply, type Router } from '../http';
import type { FakeCloudState } from '../state';
import type { FakeCloudHub } from './hub';

export interface GpsReport {
  via: 'webhook' | 'phone';
  vid: string;
  device: string;
  lat: string;
  lon: string;
  acc?: string;
  at: number;
}

/** A scripted answer to the next token request: a status, and whether a 2xx carries a token. */
export interface TokenScript {
  status: number;
  withToken?: boolean;
}

export class FakeCloudPosition {
  readonly reports: GpsReport[] = [];
  /** reporter token → {vid, device} */
  readonly tokens = new Map<string, { vid: string; device: string }>();
  /** Answers to the next token requests, in order; empty: a 200 with a new token. */
  readonly tokenScript: TokenScript[] = [];
  tokenRequests = 0;

  constructor(private readonly state: FakeCloudState) {}

  /** Issues a token as a token request would (tests seed a held token this way). */
  issueToken(vid: string, device: string): string {
    const token = 'prt_' + randomBytes(12).toString('base64url');
    this.tokens.set(token, { vid, device });
    return token;
  }

  revokeAll(): void {
    this.tokens.clear();
  }

  reset(): void {
    this.reports.length = 0;
    this.tokens.clear();
    this.tokenScript.length = 0;
    this.tokenRequests = 0;
  }

  record(via: GpsReport['via'], q: URLSearchParams): void {
    const report: GpsReport = { via, vid: q.get('vid') ?? '', device: q.get('device') ?? '', lat: q.get('lat') ?? '', lon: q.get('lon') ?? '', at: this.state.now() };
    const acc = q.get('acc');
    if (acc !== null) report.acc = acc;
    this.reports.push(report);
  }
}

export function addPositionRoutes(router: Router, state: FakeCloudState, hub: FakeCloudHub): FakeCloudPosition {
  const position = new FakeCloudPosition(state);

  router.add(
    'GET',
    '/api/shelly',
    (ctx): Reply => {
      const vid = requireText(ctx.query.get('vid'), 'vid', 200);
      const secret = hub.webhookSecrets.get(vid);
      if (!secret || ctx.query.get('k') !== secret) throw refuse.unauthenticated('The web-hook secret is not right.');
      if (ctx.query.get('event') === 'gps.measurement') position.record('webhook', ctx.query);
      return { json: { ok: true } };
    },
    { auth: false },
  );

  router.add(
    'GET',
    '/api/phone/gps',
    (ctx): Reply => {
      const held = position.tokens.get(ctx.query.get('t') ?? '');
      if (!held) throw refuse.unauthenticated('The reporter token is not valid.');
      if (held.vid !== ctx.query.get('vid') || held.device !== ctx.query.get('device')) throw refuse.denied();
      position.record('phone', ctx.query);
      return { json: { ok: true } };
    },
    { auth: false },
  );

  router.add('POST', '/api/phone/reporter', (ctx): Reply => {
    position.tokenRequests++;
    const body = (ctx.body ?? {}) as Record<string, unknown>;
    const vid = requireText(body.vid, 'vid', 200);
    const device = requireText(body.device, 'device', 200);
    const scripted = position.tokenScript.shift();
    if (scripted) {
      if (scripted.status < 200 || scripted.status > 299) return { status: scripted.status, json: { code: 'scripted', error: 'Scripted.' } };
      return { status: scripted.status, json: scripted.withToken === false ? { ok: true } : { token: position.issueToken(vid, device) } };
    }
    if (!vesselAccess(state.docs.get(`vehicles/${vid}`), ctx.user!.uid).member) throw refuse.denied();
    if (!device.startsWith('phone_')) throw refuse.badRequest('Only a phone reports with a token.');
    return { json: { token: position.issueToken(vid, device) } };
  });

  return position;
}
