// The hub API as the page uses it: one function per route, each through the door choice
// (hubDoor.ts) unless it says otherwise, answering the fields the page relies on.

import { isHubServed } from '../core/cloud/cloudEnvironment';
import { parseGpsLive, type GpsLiveParse } from '../core/store/gpsLiveFeed';
import { HUB_LITE_LAN_ONLY } from './hubConstants';
import { isRecord, type HubContext, type HubLiteTarget } from './hubContext';
import {
  hubCall,
  hubLanCall,
  hubLiteRequest,
  hubSetupCall,
  lanSend,
  LAN_DOOR_LIMIT_MS,
  type HubCallOptions,
  type RouterRecordLike,
} from './hubDoor';
import { hubEnvironment } from './hubEnvironment';
import { isHubHostText } from './hubHosts';
import { messageOf } from '../core/base/guards';
import { LanUnreachableError, type HubDoor } from './hubErrors';
import { heldNow, parseHeldAck, type HeldAck } from './hubHeld';
import { hubKeyOrNull } from './hubKeyFetch';
import { forgetHubKey, hubBaseUrl, hubPort, staleHubVessels } from './hubKeyStore';

const body = async (path: string, opts: HubCallOptions = {}, ctx: HubContext = {}): Promise<unknown> =>
  (await hubCall(path, opts, ctx)).body;

const asRecord = (v: unknown): Record<string, unknown> => (isRecord(v) ? v : {});
const listOf = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

// ---- Presence and identity ------------------------------------------------------------------

const PING_LIMIT_MS = 5000;

/** What the hub on this computer says of itself; each flag true only when it says so. */
export interface HubPing {
  present: boolean;
  registered: boolean;
  /** Unclaimed and within its set-up window: it will take a vessel now. */
  adoptable: boolean;
  configDamaged: boolean;
}

/** Whether a hub answers on this computer, and whether it is signed to a vessel. Never throws. */
export async function hubPing(): Promise<HubPing> {
  const none = { present: false, registered: false, adoptable: false, configDamaged: false };
  if (!hubEnvironment().canDialLan()) return none;
  try {
    const raw = await lanSend(`http://127.0.0.1:${hubPort()}/api/hub/ping`, { method: 'GET', timeoutMs: PING_LIMIT_MS });
    if (raw.status < 200 || raw.status > 299) return none;
    const b = asRecord(JSON.parse(raw.text));
    if (b.ok !== true) return none;
    return { present: true, registered: b.registered === true, adoptable: b.adoptable === true, configDamaged: b.configDamaged === true };
  } catch {
    return none;
  }
}

export async function hubIdentity(host?: string): Promise<string> {
  const b = asRecord(await hubSetupCall('/api/hub/identity', {}, host));
  if (typeof b.hubId !== 'string' || b.hubId === '') throw new Error('The hub did not return an id.');
  return b.hubId;
}

export interface HubBootstrapBody {
  vid: string;
  name: string;
  token: string;
  heartbeatSecs: number;
}

export function hubBootstrap(request: HubBootstrapBody, host?: string): Promise<unknown> {
  return hubSetupCall('/api/hub/bootstrap', { method: 'POST', body: request }, host);
}

// ---- Status ---------------------------------------------------------------------------------

export interface HubStatus {
  hubId?: string;
  name?: string;
  vid?: string;
  /** false = reporting paused. */
  enabled?: boolean;
  version?: string;
  platform?: string;
  heartbeatSecs?: number;
  keysSynced?: number;
  capabilities?: string[];
  lite?: boolean;
  shellyIngestArmed?: boolean;
  updateAvailable?: string;
  webUiEnabled?: boolean;
  httpPort?: number;
  [field: string]: unknown;
}

export async function hubStatus(ctx: HubContext = {}): Promise<HubStatus> {
  return asRecord(await body('/api/hub/status', {}, ctx)) as HubStatus;
}

export type HubProbe =
  /** `door`: the way the answer came (the hub's LAN door or the cloud relay). */
  | { reachable: true; status: HubStatus; door?: HubDoor }
  | { reachable: false; error: string; failure: unknown };

export async function probeHub(ctx: HubContext = {}): Promise<HubProbe> {
  try {
    const answer = await hubCall('/api/hub/status', {}, ctx);
    return { reachable: true, status: asRecord(answer.body) as HubStatus, door: answer.door };
  } catch (e) {
    return { reachable: false, error: messageOf(e), failure: e };
  }
}

/** The hub at a given LAN address, asked with this account's key (one fresh key after a 401). */
export async function probeHubOnLan(
  host: string,
  port: number,
  ctx: HubContext = {},
): Promise<{ reachable: true; status: HubStatus } | { reachable: false }> {
  const no = { reachable: false } as const;
  const h = String(host ?? '').trim();
  if (!hubEnvironment().canDialLan() || !isHubHostText(h) || !Number.isInteger(port) || port < 1 || port > 65535) return no;
  const key = await hubKeyOrNull(ctx);
  if (!key) return no;
  const send = (k: string) =>
    lanSend(`http://${h}:${port}/api/hub/status`, { method: 'GET', headers: { 'x-mgtl-key': k }, timeoutMs: LAN_DOOR_LIMIT_MS });
  try {
    let raw = await send(key);
    if (raw.status === 401) {
      const fresh = await hubKeyOrNull(ctx, true);
      if (fresh) raw = await send(fresh);
    }
    if (raw.status < 200 || raw.status > 299) return no;
    return { reachable: true, status: asRecord(JSON.parse(raw.text)) as HubStatus };
  } catch {
    return no;
  }
}

const hasCapability = (status: HubStatus | null | undefined, capability: string): boolean =>
  Array.isArray(status?.capabilities) && status!.capabilities!.includes(capability);

export const hubWiresSensors = (status: HubStatus | null | undefined) => hasCapability(status, 'sensors');
export const hubManagesRouters = (status: HubStatus | null | undefined) => hasCapability(status, 'routers');
export const hubDiscoversGps = (status: HubStatus | null | undefined) => hasCapability(status, 'gps_discover');

// ---- Settings and upkeep --------------------------------------------------------------------

export async function hubLogs(ctx: HubContext = {}): Promise<{ path: string; lines: string }> {
  const b = asRecord(await body('/api/hub/logs', {}, ctx));
  const text = (v: unknown) => (v === undefined || v === null ? '' : String(v));
  return { path: text(b.path), lines: Array.isArray(b.lines) ? b.lines.map(String).join('\n') : text(b.lines) };
}

export interface HubConfigFields {
  name?: string;
  heartbeatSecs?: number;
  webUiEnabled?: boolean;
  shellySecret?: string;
}

export async function hubConfigure(fields: HubConfigFields, ctx: HubContext = {}): Promise<Record<string, unknown>> {
  return asRecord(await body('/api/hub/config', { method: 'POST', body: fields }, ctx));
}

export async function hubSetToken(token: string, ctx: HubContext = {}): Promise<void> {
  await hubCall('/api/hub/token', { method: 'POST', body: { token } }, ctx);
}

export async function hubClear(ctx: HubContext = {}): Promise<void> {
  await hubCall('/api/hub/clear', { method: 'POST' }, ctx);
}

/** Asks the hub to install its newest version (a 404 means it is too old to update itself). */
export async function hubSelfUpdate(ctx: HubContext = {}): Promise<void> {
  await hubCall('/api/hub/update', { method: 'POST' }, ctx);
}

/** Asks the hub to reload the vessel's settings from the cloud (the watch settings changed). */
export async function hubRefresh(ctx: HubContext = {}): Promise<void> {
  await hubCall('/api/hub/refresh', { method: 'POST', body: {} }, ctx);
}

// ---- Sensors, routers, GPS ------------------------------------------------------------------

export async function hubSensors(ctx: HubContext = {}): Promise<unknown[]> {
  return listOf(asRecord(await body('/api/hub/sensors', {}, ctx)).sensors);
}

export function hubSensorWire(request: Record<string, unknown>, ctx: HubContext = {}): Promise<unknown> {
  return body('/api/hub/sensors', { method: 'POST', body: { ...request, action: 'wire' } }, ctx);
}

export async function hubSensorCancel(id: string, ctx: HubContext = {}): Promise<void> {
  await hubCall('/api/hub/sensors', { method: 'POST', body: { action: 'cancel', id } }, ctx);
}

export async function hubRouters(ctx: HubContext = {}): Promise<unknown[]> {
  return listOf(asRecord(await body('/api/hub/routers', {}, ctx)).routers);
}

export type HubRouterActionName = 'probe' | 'add' | 'refresh' | 'password' | 'gps' | 'apn' | 'reboot' | 'remove';

export function hubRouterAction(
  action: { action: HubRouterActionName; id?: string; [field: string]: unknown },
  ctx: HubContext = {},
): Promise<unknown> {
  return body('/api/hub/routers', { method: 'POST', body: action }, ctx);
}

export interface HubGpsConfig {
  kind: string;
  host?: string;
  port?: number;
  username?: string;
  password?: string;
  protocol?: 'tcp' | 'udp';
  devId?: string;
  enabled?: boolean;
}

export async function hubGpsConfigure(
  config: HubGpsConfig,
  ctx: HubContext = {},
): Promise<{ host?: unknown; port?: unknown; username?: unknown; hasPassword?: unknown }> {
  return asRecord(asRecord(await body('/api/hub/gps', { method: 'POST', body: config }, ctx)).gps);
}

export async function hubGpsDiscover(ctx: HubContext = {}): Promise<unknown[]> {
  return listOf(asRecord(await body('/api/hub/gps/discover', { method: 'POST', body: {}, timeoutMs: 20_000 }, ctx)).sources);
}

export type HubGpsLiveResult =
  | ({ kind: 'data' } & GpsLiveParse)
  | { kind: 'empty' }
  | { kind: 'unsupported' }
  | { kind: 'refused' }
  | { kind: 'unreachable' }
  | { kind: 'no-lan' };

/** One long poll of the live GPS feed of the hub, or of a router agent given as `hubLite`. */
export async function hubGpsLive(
  { since, waitSecs = 0 }: { since?: number; waitSecs?: number } = {},
  ctx: HubContext = {},
): Promise<HubGpsLiveResult> {
  const query = new URLSearchParams();
  if (since) query.set('since', String(since));
  if (waitSecs) query.set('wait', String(waitSecs));
  const q = query.toString() ? `?${query}` : '';
  const result = await hubLanCall(
    `/api/hub/gps/live${q}`,
    { litePath: `/cgi-bin/gps${q}`, timeoutMs: waitSecs * 1000 + 10_000 },
    ctx,
  );
  if (result.kind === 'no-lan') return result;
  if (result.kind === 'unreachable') return { kind: 'unreachable' };
  if (result.status === 204) return { kind: 'empty' };
  if (result.status === 404) return { kind: 'unsupported' };
  if (result.status === 401 || result.status === 403) return { kind: 'refused' };
  if (result.status < 200 || result.status > 299) return { kind: 'unreachable' };
  return { kind: 'data', ...parseGpsLive(result.body, hubEnvironment().clock.now()) };
}

// ---- Valves ---------------------------------------------------------------------------------

/** The hub's valve-state document (LAN doors only; a long poll when `waitSecs` is given). */
export async function hubValveState(
  { since, waitSecs = 0 }: { since?: string | number | null; waitSecs?: number } = {},
  ctx: HubContext = {},
): Promise<unknown> {
  const query = new URLSearchParams();
  if (since !== undefined && since !== null && since !== '') query.set('since', String(since));
  if (waitSecs) query.set('wait', String(waitSecs));
  const q = query.toString() ? `?${query}` : '';
  const timeoutMs = waitSecs ? waitSecs * 1000 + 15_000 : undefined;
  return body(`/api/hub/linktap/state${q}`, { lanOnly: true, timeoutMs }, ctx);
}

export interface ValveCommand {
  devId: string;
  action: 'open' | 'close';
  [field: string]: unknown;
}

/**
 * Sends a valve command. Answers a held-command acknowledgement when a hold was asked for
 * and the relay held it; null when the command went through at once (or went to a router's
 * agent door).
 */
export async function hubValveCommand(
  command: ValveCommand,
  ctx: HubContext = {},
  { hold = false }: { hold?: boolean } = {},
): Promise<HeldAck | null> {
  if (ctx.hubLite) {
    await hubLiteRequest(ctx.hubLite, '/api/hub/linktap/valve', { method: 'POST', body: command }, ctx);
    return null;
  }
  const answer = await hubCall('/api/hub/linktap/valve', { method: 'POST', body: command, relayHold: hold }, ctx);
  if (!hold || answer.door !== 'relay') return null;
  return parseHeldAck(answer.status, answer.body, command, heldNow());
}

// ---- A hub that still serves a vessel this account no longer has ----------------------------

export type StaleVesselResult =
  | { ok: true; vid: string }
  | { ok: false; reason: 'no-lan' | 'no-key' | 'refused' | 'unreachable'; detail?: string };

export async function hubForgetStaleVessel(vids: readonly string[]): Promise<StaleVesselResult> {
  const env = hubEnvironment();
  if (!env.canDialLan() && !isHubServed()) return { ok: false, reason: 'no-lan' };
  const stale = staleHubVessels(vids);
  if (stale.length === 0) return { ok: false, reason: 'no-key' };
  let refused = false;
  let detail: string | undefined;
  for (const { vid, key } of stale) {
    let raw;
    try {
      raw = await lanSend(`${hubBaseUrl()}/api/hub/clear`, { method: 'POST', headers: { 'x-mgtl-key': key }, timeoutMs: LAN_DOOR_LIMIT_MS });
    } catch (e) {
      if (!(e instanceof LanUnreachableError)) throw e;
      detail = messageOf(e);
      continue;
    }
    if (raw.status === 204 || (raw.status >= 200 && raw.status <= 299)) {
      forgetHubKey(vid);
      return { ok: true, vid };
    }
    refused = true;
    try {
      const e = (JSON.parse(raw.text) as { error?: unknown } | null)?.error;
      if (typeof e === 'string') detail = e;
    } catch {
      // A refusal without JSON leaves the previous detail.
    }
  }
  const out: StaleVesselResult = { ok: false, reason: refused ? 'refused' : 'unreachable' };
  if (detail !== undefined) out.detail = detail;
  return out;
}

// ---- Router agents --------------------------------------------------------------------------

/** The agent door of a router record whose agent holds a cloud credential, else null. */
export function hubLiteTarget(record: RouterRecordLike | null | undefined): HubLiteTarget | null {
  if (!record || record.netAgentEnrolled !== true) return null;
  const id = typeof record.id === 'string' ? record.id : '';
  const host = typeof record.netHost === 'string' ? record.netHost.trim() : '';
  if (!id || !isHubHostText(host)) return null;
  return { deviceId: id, host };
}

export { HUB_LITE_LAN_ONLY };
