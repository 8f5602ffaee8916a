// The cloud's side of the hub link: members' hub keys (issued per vessel and member, handed
// to the vessel's hub over its own connection), the relay that forwards a page's call to
// that hub (503 when no hub is connected, 504 when it does not answer), commands the relay
// holds for an offline hub with their states, the router agents' credentials, management
// keys and queued commands, the vessel's web-hook secret and the hub's heartbeat.
//
// A hub "connects" when a test hands `hub.connect` a link (the fake hub's `link()`), with
// the device token it was enrolled with; held commands are delivered over it at once.

import { randomBytes } from 'node:crypto';

import { vesselAccess } from '../access';
import { refuse, requireObject, requireText, type Reply, type RequestContext, type Router } from '../http';
import type { FakeCloudState } from '../state';

/** What the relay needs from a connected hub (the fake hub's `link()` fits). */
export interface HubLink {
  readonly hubId?: string;
  deliver(req: { method: string; path: string; body?: unknown }): Promise<{ status: number; text: string }>;
  setMemberKeys(keys: readonly string[]): void;
}

export type HoldState = 'held' | 'sending' | 'delivered' | 'expired' | 'cancelled' | 'superseded' | 'failed';

export interface HoldRecord {
  id: string;
  vid: string;
  devId: string;
  action: 'open' | 'close';
  state: HoldState;
  heldAt: number;
  until: number;
  at: number;
  /** The command as the page sent it. */
  body: Record<string, unknown>;
  status?: number;
  answer?: string;
  notSent?: boolean;
  supersededBy?: string;
}

export interface DeviceCredential {
  vid: string;
  deviceId: string;
  token: string;
  revoked: boolean;
}

export interface HubOnlineInfo {
  lastHeardAt?: number | null;
  sameNetwork?: boolean;
  localApp?: string;
  webVersion?: string;
}

export const NO_HUB_CONNECTED = 'No hub is connected for this vehicle right now.';
const MAX_WAIT_SECS = 25;

const pairKey = (a: string, b: string) => `${a}\n${b}`;
const newSecret = (prefix: string) => prefix + randomBytes(18).toString('base64url');
const isPending = (s: HoldState) => s === 'held' || s === 'sending';
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export class FakeCloudHub {
  /** (vid, uid) → that member's hub key. */
  readonly memberKeys = new Map<string, string>();
  readonly links = new Map<string, HubLink>();
  /** Vessels whose hub is reconnecting (the relay answers 503 with reason "connecting"). */
  readonly connecting = new Set<string>();
  readonly credentials: DeviceCredential[] = [];
  /** (vid, deviceId) → management key. */
  readonly mgmtKeys = new Map<string, string>();
  /** (vid, deviceId) → queued router commands. */
  readonly routerCommands = new Map<string, string[]>();
  readonly webhookSecrets = new Map<string, string>();
  readonly online = new Map<string, HubOnlineInfo>();
  readonly holds = new Map<string, HoldRecord>();
  /** How long the relay holds a command (ms). */
  holdMs = 10 * 60_000;
  /** How long the relay waits for the hub (ms). */
  relayTimeoutMs = 15_000;
  /** Key rotation refused outside the online app. */
  rotateOnlineOnly = false;
  private nextHold = 1;
  private readonly waiters = new Set<() => void>();

  constructor(private readonly state: FakeCloudState) {}

  private now(): number {
    return this.state.now();
  }

  /** The cloud's clock (a test may run it by hand). */
  clockNow(): number {
    return this.now();
  }

  /** Gives a member of `vid` this hub key (as if the cloud had issued it). */
  setMemberKey(vid: string, uid: string, key: string): void {
    this.memberKeys.set(pairKey(vid, uid), key);
    this.pushKeys(vid);
  }

  keysOf(vid: string): string[] {
    return [...this.memberKeys].filter(([k]) => k.startsWith(vid + '\n')).map(([, v]) => v);
  }

  /** Hands the vessel's member keys to its hub; answers whether a hub was there to take them. */
  pushKeys(vid: string): boolean {
    const link = this.links.get(vid);
    link?.setMemberKeys(this.keysOf(vid));
    return link !== undefined;
  }

  mintCredential(vid: string, deviceId: string): string {
    const token = newSecret('dt_');
    this.credentials.push({ vid, deviceId, token, revoked: false });
    return token;
  }

  /** A live credential for the vessel (and device, when given). */
  credentialFor(token: string, vid: string): DeviceCredential | undefined {
    return this.credentials.find((c) => c.token === token && c.vid === vid && !c.revoked);
  }

  /** The hub of `vid` connects with `token` (checked when given); held commands go out at once. */
  async connect(vid: string, link: HubLink, token?: string): Promise<void> {
    if (token !== undefined && !this.credentialFor(token, vid)) throw new Error('the cloud refused the hub’s credential');
    this.links.set(vid, link);
    this.connecting.delete(vid);
    this.heard(vid);
    this.pushKeys(vid);
    await this.deliverHeld(vid);
  }

  disconnect(vid: string, { reconnecting = false }: { reconnecting?: boolean } = {}): void {
    this.links.delete(vid);
    if (reconnecting) this.connecting.add(vid);
  }

  heard(vid: string, at = this.now()): void {
    this.online.set(vid, { ...this.online.get(vid), lastHeardAt: at });
  }

  mgmtKey(vid: string, deviceId: string): string {
    const k = pairKey(vid, deviceId);
    let key = this.mgmtKeys.get(k);
    if (!key) {
      key = newSecret('mk_');
      this.mgmtKeys.set(k, key);
    }
    return key;
  }

  private changed(): void {
    for (const w of [...this.waiters]) w();
  }

  /** Changes a hold and wakes the long polls waiting on it. */
  update(h: HoldRecord, patch: Partial<HoldRecord>): void {
    Object.assign(h, patch, { at: this.now() });
    this.changed();
  }

  /** Holds whose time ran out become "expired". */
  sweep(): void {
    const now = this.now();
    for (const h of this.holds.values()) if (h.state === 'held' && now >= h.until) this.update(h, { state: 'expired' });
  }

  hold(vid: string, body: Record<string, unknown>): HoldRecord {
    const now = this.now();
    const id = `hold_${this.nextHold++}`;
    for (const older of this.holds.values()) {
      if (older.vid === vid && older.devId === body.devId && older.state === 'held') {
        this.update(older, { state: 'superseded', supersededBy: id });
      }
    }
    const h: HoldRecord = {
      id,
      vid,
      devId: String(body.devId),
      action: body.action as 'open' | 'close',
      state: 'held',
      heldAt: now,
      until: now + this.holdMs,
      at: now,
      body,
    };
    this.holds.set(id, h);
    return h;
  }

  async deliverHeld(vid: string): Promise<void> {
    this.sweep();
    const link = this.links.get(vid);
    if (!link) return;
    const waiting = [...this.holds.values()].filter((h) => h.vid === vid && h.state === 'held').sort((a, b) => a.heldAt - b.heldAt);
    for (const h of waiting) {
      this.update(h, { state: 'sending' });
      try {
        const answer = await link.deliver({ method: 'POST', path: '/api/hub/linktap/valve', body: h.body });
        this.update(h, { state: 'delivered', status: answer.status, answer: answer.text });
      } catch {
        this.update(h, { state: 'failed', notSent: true });
      }
    }
  }

  view(h: HoldRecord): Record<string, unknown> {
    const v: Record<string, unknown> = {
      id: h.id,
      devId: h.devId,
      action: h.action,
      state: h.state,
      until: h.until,
      heldAt: h.heldAt,
      at: h.at,
    };
    if (h.status !== undefined) v.status = h.status;
    if (h.answer !== undefined) v.body = h.answer;
    if (h.notSent) v.notSent = true;
    if (h.supersededBy) v.supersededBy = h.supersededBy;
    return v;
  }

  /** Waits for any hold change, at most `secs` seconds. */
  waitForChange(secs: number): Promise<void> {
    return new Promise((resolve) => {
      const done = () => {
        this.waiters.delete(done);
        clearTimeout(timer);
        resolve();
      };
      const timer = setTimeout(done, secs * 1000);
      this.waiters.add(done);
    });
  }

  reset(): void {
    this.memberKeys.clear();
    this.links.clear();
    this.connecting.clear();
    this.credentials.length = 0;
    this.mgmtKeys.clear();
    this.routerCommands.clear();
    this.webhookSecrets.clear();
    this.online.clear();
    this.holds.clear();
  }
}

function member(state: FakeCloudState, vid: string, ctx: RequestContext, capability?: string) {
  const access = vesselAccess(state.docs.get(`vehicles/${vid}`), ctx.user!.uid);
  if (!access.member) throw refuse.denied();
  if (capability && !access.can(capability)) throw refuse.role();
  return access;
}

const looksJson = (text: string) => /^\s*[[{"]/.test(text) || /^\s*(true|false|null|-?\d)/.test(text);

export function addHubRoutes(router: Router, state: FakeCloudState): FakeCloudHub {
  const hub = new FakeCloudHub(state);

  router.add('GET', '/api/hub/key', (ctx) => {
    const vid = requireText(ctx.query.get('vid'), 'vid', 200);
    member(state, vid, ctx);
    const k = pairKey(vid, ctx.user!.uid);
    let key = hub.memberKeys.get(k);
    if (!key) {
      key = newSecret('hk_');
      hub.memberKeys.set(k, key);
      hub.pushKeys(vid);
    }
    return { json: { key } };
  });

  router.add('POST', '/api/hub/keys/refresh', (ctx) => {
    const vid = requireText(requireObject(ctx.body).vid, 'vid', 200);
    member(state, vid, ctx);
    return { json: { ok: true, pushed: hub.pushKeys(vid) } };
  });

  router.add('POST', '/api/hub/key/rotate', (ctx) => {
    const vid = requireText(requireObject(ctx.body).vid, 'vid', 200);
    member(state, vid, ctx);
    if (hub.rotateOnlineOnly) {
      return { status: 403, json: { reason: 'online_app_only', error: 'Rotate your key from the online app.' } };
    }
    const key = newSecret('hk_');
    hub.memberKeys.set(pairKey(vid, ctx.user!.uid), key);
    return { json: { key, pushed: hub.pushKeys(vid) } };
  });

  router.add('POST', '/api/hub/relay', async (ctx): Promise<Reply> => {
    const b = requireObject(ctx.body);
    const vid = requireText(b.vid, 'vid', 200);
    const method = requireText(b.method, 'method', 10).toUpperCase();
    const path = requireText(b.path, 'path', 2000);
    if (!path.startsWith('/api/hub/')) throw refuse.badRequest('The relay only carries hub API paths.', { field: 'path' });
    member(state, vid, ctx, method === 'GET' ? undefined : 'control_devices');
    const link = hub.links.get(vid);
    if (!link) {
      const command = isRecord(b.body) ? b.body : null;
      if (b.hold === 1 && path === '/api/hub/linktap/valve' && command && typeof command.devId === 'string' && (command.action === 'open' || command.action === 'close')) {
        const h = hub.hold(vid, command);
        return { status: 202, json: { held: true, id: h.id, devId: h.devId, action: h.action, heldAt: h.heldAt, until: h.until } };
      }
      if (hub.connecting.has(vid)) return { status: 503, json: { reason: 'connecting', error: 'The hub is reconnecting.' } };
      return { status: 503, text: NO_HUB_CONNECTED };
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<null>((resolve) => {
      timer = setTimeout(() => resolve(null), hub.relayTimeoutMs);
    });
    let answer: { status: number; text: string } | null;
    try {
      answer = await Promise.race([link.deliver({ method, path, body: b.body }), late]);
    } catch {
      return { status: 503, text: NO_HUB_CONNECTED };
    } finally {
      clearTimeout(timer);
    }
    if (answer === null) return { status: 504, text: 'The hub did not answer in time.' };
    hub.heard(vid);
    if (answer.status === 204) return { status: 204, text: '' };
    return {
      status: answer.status,
      text: answer.text,
      contentType: looksJson(answer.text) ? 'application/json; charset=utf-8' : 'text/plain; charset=utf-8',
    };
  });

  router.add('GET', '/api/hub/held', async (ctx) => {
    const vid = requireText(ctx.query.get('vid'), 'vid', 200);
    member(state, vid, ctx);
    hub.sweep();
    const id = ctx.query.get('id');
    if (id === null) {
      const holds = [...hub.holds.values()].filter((h) => h.vid === vid).map((h) => hub.view(h));
      return { json: { holds } };
    }
    const h = hub.holds.get(id);
    if (!h || h.vid !== vid) return { status: 404, json: { state: 'unknown' } };
    const wait = Math.min(MAX_WAIT_SECS, Math.max(0, Math.floor(Number(ctx.query.get('wait') ?? 0)) || 0));
    if (wait > 0 && isPending(h.state)) {
      const before = h.state;
      const deadline = Date.now() + wait * 1000;
      while (h.state === before && Date.now() < deadline) {
        // A hold runs out at its own time, not only when something else changes.
        const untilExpiry = h.state === 'held' ? Math.max(0, h.until - hub.clockNow()) + 10 : Infinity;
        await hub.waitForChange(Math.min(deadline - Date.now(), untilExpiry) / 1000);
        hub.sweep();
      }
    }
    return { json: hub.view(h) };
  });

  router.add('POST', '/api/hub/held/cancel', (ctx) => {
    const b = requireObject(ctx.body);
    const vid = requireText(b.vid, 'vid', 200);
    const id = requireText(b.id, 'id', 200);
    member(state, vid, ctx, 'control_devices');
    hub.sweep();
    const h = hub.holds.get(id);
    if (!h || h.vid !== vid) return { status: 404, json: { state: 'unknown' } };
    if (h.state !== 'held') return { status: 409, json: { error: 'That command already left the hold.', view: hub.view(h) } };
    hub.update(h, { state: 'cancelled' });
    return { json: { cancelled: true, view: hub.view(h) } };
  });

  router.add('POST', '/api/hub-lite/enroll', (ctx) => {
    const b = requireObject(ctx.body);
    const vid = requireText(b.vid, 'vid', 200);
    const deviceId = requireText(b.deviceId, 'deviceId', 200);
    member(state, vid, ctx, 'add_device');
    return { json: { ok: true, token: hub.mintCredential(vid, deviceId) } };
  });

  router.add('DELETE', '/api/hub-lite/enroll', (ctx) => {
    const vid = requireText(ctx.query.get('vid'), 'vid', 200);
    const deviceId = requireText(ctx.query.get('device'), 'device', 200);
    member(state, vid, ctx, 'add_device');
    for (const c of hub.credentials) if (c.vid === vid && c.deviceId === deviceId) c.revoked = true;
    return { json: { ok: true } };
  });

  router.add('GET', '/api/hub-lite/mgmt-key', (ctx) => {
    const vid = requireText(ctx.query.get('vid'), 'vid', 200);
    const deviceId = requireText(ctx.query.get('device'), 'device', 200);
    member(state, vid, ctx, 'change_settings');
    return { json: { key: hub.mgmtKey(vid, deviceId) } };
  });

  router.add('POST', '/api/hub-lite/command', (ctx) => {
    const b = requireObject(ctx.body);
    const vid = requireText(b.vid, 'vid', 200);
    const deviceId = requireText(b.deviceId, 'deviceId', 200);
    const cmd = requireText(b.cmd, 'cmd', 40);
    member(state, vid, ctx, 'control_devices');
    const k = pairKey(vid, deviceId);
    const queue = hub.routerCommands.get(k) ?? [];
    queue.push(cmd);
    hub.routerCommands.set(k, queue);
    return { json: { ok: true, pending: queue.length } };
  });

  router.add('GET', '/api/webhooksecret', (ctx) => {
    const vid = requireText(ctx.query.get('vid'), 'vid', 200);
    member(state, vid, ctx, 'view_secrets');
    let secret = hub.webhookSecrets.get(vid);
    if (!secret) {
      secret = newSecret('wh_');
      hub.webhookSecrets.set(vid, secret);
    }
    return { json: { secret } };
  });

  router.add('GET', '/api/hub/online', (ctx) => {
    const vid = requireText(ctx.query.get('vid'), 'vid', 200);
    member(state, vid, ctx);
    const info = hub.online.get(vid) ?? {};
    return {
      json: {
        lastHeardAt: info.lastHeardAt ?? null,
        sameNetwork: info.sameNetwork === true,
        ...(info.localApp ? { localApp: info.localApp } : {}),
        hub: { webVersion: info.webVersion ?? null },
      },
    };
  });

  return hub;
}
