// The routers' cloud paths: the router credential store (/api/netcred, the vessel's
// admins only: `view_secrets`) and the outage log (/api/vessel/wan-state-log, answered
// from what a test seeded, in process or through PUT /__fake/wan-state-log) and a router's data usage by source for the billing cycle
// (/api/wanusage, seeded too). Device reports (GET /api/shelly) are the position routes'.

import { vesselAccess } from '../access';
import { refuse, requireObject, requireText, type RequestContext, type Router } from '../http';
import type { FakeCloudState } from '../state';
import type { FakeCloudHub } from './hub';

export interface WanStateLog {
  uptime?: Record<string, { uptime: number | null }>;
  edges?: Record<string, unknown>[];
  priorEdges?: Record<string, unknown>[];
  truncated?: boolean;
}

export class FakeCloudRouters {
  /** "vid\ndeviceId" → credential. */
  readonly netCreds = new Map<string, { username: string; password: string }>();
  /** "vid\nwindow" → the log to answer. */
  readonly wanStateLogs = new Map<string, WanStateLog>();
  /** "vid\ndeviceId" → the cycle's usage (KB by source) to answer. */
  readonly wanUsage = new Map<string, { cycle: string; cellular?: number; wifi?: number; wired?: number }>();

  reset(): void {
    this.netCreds.clear();
    this.wanStateLogs.clear();
    this.wanUsage.clear();
  }
}

function member(state: FakeCloudState, vid: string, ctx: RequestContext, capability?: string): void {
  const access = vesselAccess(state.docs.get(`vehicles/${vid}`), ctx.user!.uid);
  if (!access.member) throw refuse.denied();
  if (capability && !access.can(capability)) throw refuse.role();
}

export function addRouterRoutes(router: Router, state: FakeCloudState, _hub: FakeCloudHub, opts: { control?: boolean } = {}): FakeCloudRouters {
  const routers = new FakeCloudRouters();
  if (opts.control) {
    // For a test in another process: the outage log of a vessel and range, {vid, window, log}.
    router.add(
      'PUT',
      '/__fake/wan-state-log',
      ({ body }) => {
        const b = requireObject(body);
        const vid = requireText(b.vid, 'vid', 200);
        const window = requireText(b.window, 'window', 8);
        routers.wanStateLogs.set(`${vid}\n${window}`, requireObject(b.log) as WanStateLog);
        return { json: { ok: true } };
      },
      { auth: false },
    );
  }
  const credKey = (vid: string, device: string) => `${vid}\n${device}`;

  router.add('GET', '/api/netcred', (ctx) => {
    const vid = requireText(ctx.query.get('vid'), 'vid', 200);
    const device = requireText(ctx.query.get('device'), 'device', 200);
    member(state, vid, ctx, 'view_secrets');
    const cred = routers.netCreds.get(credKey(vid, device));
    return { json: cred ? { username: cred.username, password: cred.password } : { username: null, password: null } };
  });

  router.add('POST', '/api/netcred', (ctx) => {
    const b = requireObject(ctx.body);
    const vid = requireText(b.vid, 'vid', 200);
    const device = requireText(b.deviceId, 'deviceId', 200);
    member(state, vid, ctx, 'view_secrets');
    routers.netCreds.set(credKey(vid, device), {
      username: typeof b.username === 'string' ? b.username : '',
      password: typeof b.password === 'string' ? b.password : '',
    });
    return { json: { ok: true } };
  });

  router.add('DELETE', '/api/netcred', (ctx) => {
    const vid = requireText(ctx.query.get('vid'), 'vid', 200);
    const device = requireText(ctx.query.get('device'), 'device', 200);
    member(state, vid, ctx, 'view_secrets');
    routers.netCreds.delete(credKey(vid, device));
    return { json: { ok: true } };
  });

  router.add('GET', '/api/vessel/wan-state-log', (ctx) => {
    const vid = requireText(ctx.query.get('vid'), 'vid', 200);
    const window = ctx.query.get('window') ?? '24h';
    member(state, vid, ctx);
    const log = routers.wanStateLogs.get(`${vid}\n${window}`) ?? {};
    return { json: { uptime: log.uptime ?? {}, edges: log.edges ?? [], priorEdges: log.priorEdges ?? [], truncated: log.truncated === true } };
  });

  router.add('GET', '/api/wanusage', (ctx) => {
    const vid = requireText(ctx.query.get('vid'), 'vid', 200);
    const device = requireText(ctx.query.get('device'), 'device', 200);
    member(state, vid, ctx);
    const usage = routers.wanUsage.get(credKey(vid, device));
    return { json: usage ? { usage: { cycle: usage.cycle, cellular: usage.cellular ?? 0, wifi: usage.wifi ?? 0, wired: usage.wired ?? 0 } } : { usage: null } };
  });

  return routers;
}
