// Finding the vessel's hub on the local network: a ping of one address, a sweep of this
// computer and of every /24 it sits on (32 pings in flight at most), and locating the hub
// that serves the active vessel. Reading the answers and ordering them are pure functions
// below; the sweep itself only dials what the pure parts hand it.

import { getActiveVehicleId, isDeviceEnabled, type DeviceRecord } from '../core/store/VehicleManager';
import { DEFAULT_HUB_PORT } from './hubConstants';
import { lanSend } from './hubDoor';
import { hubEnvironment } from './hubEnvironment';
import { isHubHostText } from './hubHosts';
import { setHubHost } from './hubKeyStore';

export { isHubHostText };
import { probeHubOnLan } from './hubApi';
import { isRecord, type HubContext } from './hubContext';

export interface HubCandidate {
  host: string;
  port: number;
  version: string;
  registered: boolean;
  adoptable: boolean;
  configDamaged: boolean;
}

/** A ping answer read as a hub candidate; router agents (`lite`) are not hubs. */
export function candidateFromPing(host: string, port: number, body: unknown): HubCandidate | null {
  if (!isRecord(body) || body.ok !== true || body.lite === true) return null;
  if (typeof body.version !== 'string' || body.version === '') return null;
  return {
    host,
    port,
    version: body.version,
    registered: body.registered === true,
    adoptable: body.adoptable === true,
    configDamaged: body.configDamaged === true,
  };
}

/** Pings in flight at once during a sweep. */
export const SCAN_BATCH = 32;

const DOTTED = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

/** The distinct /24 prefixes ("192.168.8") of well-formed addresses, in order, without 127/8 and 0/8. */
export function scanPrefixes(addresses: readonly unknown[]): string[] {
  const out: string[] = [];
  for (const a of addresses) {
    if (typeof a !== 'string') continue;
    const m = DOTTED.exec(a.trim());
    if (!m) continue;
    const parts = m.slice(1, 5).map(Number);
    if (parts.some((p) => p > 255)) continue;
    if (parts[0] === 127 || parts[0] === 0) continue;
    const prefix = parts.slice(0, 3).join('.');
    if (!out.includes(prefix)) out.push(prefix);
  }
  return out;
}

/** The hosts of one prefix, .1 to .254, in batches of `size`. */
export function prefixBatches(prefix: string, size = SCAN_BATCH): string[][] {
  const batches: string[][] = [];
  for (let first = 1; first <= 254; first += size) {
    const batch: string[] = [];
    for (let n = first; n < first + size && n <= 254; n++) batch.push(`${prefix}.${n}`);
    batches.push(batch);
  }
  return batches;
}

const rank = (c: HubCandidate): number => (c.adoptable ? 0 : c.configDamaged ? 1 : !c.registered ? 2 : 3);

/** One candidate per host (the first), adoptable first, then damaged, unregistered, registered; ties by host. */
export function orderCandidates(found: readonly HubCandidate[]): HubCandidate[] {
  const seen = new Set<string>();
  const unique = found.filter((c) => (seen.has(c.host) ? false : (seen.add(c.host), true)));
  return unique.sort((a, b) => rank(a) - rank(b) || (a.host < b.host ? -1 : a.host > b.host ? 1 : 0));
}

const PING_MS = 1200;

/** The hub answering a ping at `host`, or null (never throws). */
export async function pingHubAt(
  host: string,
  { port = DEFAULT_HUB_PORT, timeoutMs = PING_MS }: { port?: number; timeoutMs?: number } = {},
): Promise<HubCandidate | null> {
  if (!isHubHostText(host) || !Number.isInteger(port) || port < 1 || port > 65535) return null;
  try {
    const raw = await lanSend(`http://${host}:${port}/api/hub/ping`, { method: 'GET', timeoutMs });
    if (raw.status < 200 || raw.status > 299) return null;
    return candidateFromPing(host, port, JSON.parse(raw.text));
  } catch {
    return null;
  }
}

async function localAddresses(): Promise<unknown[]> {
  try {
    const list = await hubEnvironment().invoke<unknown>('local_ipv4s');
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

/** This computer first, then every host of each /24 this computer is on; sorted candidates. */
export async function scanHubs({ port = DEFAULT_HUB_PORT }: { port?: number } = {}): Promise<HubCandidate[]> {
  if (!hubEnvironment().canDialLan()) return [];
  const found: HubCandidate[] = [];
  const local = await pingHubAt('127.0.0.1', { port });
  if (local) found.push(local);
  for (const prefix of scanPrefixes(await localAddresses())) {
    for (const batch of prefixBatches(prefix)) {
      const answers = await Promise.all(batch.map((host) => pingHubAt(host, { port })));
      for (const a of answers) if (a) found.push(a);
    }
  }
  return orderCandidates(found);
}

// ---- The active vessel's hub ----------------------------------------------------------------

const LOCATE_EVERY_MS = 10 * 60_000;
let lastLocate: { vid: string; at: number } | null = null;

/** Forgets the last locate attempt, so the next `locateOwnHub` scans again. */
export function resetHubLocate(): void {
  lastLocate = null;
}

/**
 * The host of the hub that serves the active vessel (stored as the hub host when found), or
 * null. Scans at most once per 10 minutes per vessel, because a scan dials a whole /24.
 */
export async function locateOwnHub({ port = DEFAULT_HUB_PORT }: { port?: number } = {}, ctx: HubContext = {}): Promise<string | null> {
  const vid = ctx.vid ?? getActiveVehicleId();
  if (!vid) return null;
  const now = hubEnvironment().clock.now();
  if (lastLocate && lastLocate.vid === vid && now - lastLocate.at < LOCATE_EVERY_MS) return null;
  lastLocate = { vid, at: now };
  const usable = (await scanHubs({ port })).filter((c) => c.registered && !c.configDamaged);
  usable.sort((a, b) => (a.host === '127.0.0.1' ? -1 : b.host === '127.0.0.1' ? 1 : 0));
  for (const c of usable) {
    const probe = await probeHubOnLan(c.host, c.port, { ...ctx, vid });
    if (probe.reachable && probe.status.vid === vid) {
      setHubHost(c.host);
      return c.host;
    }
  }
  return null;
}

export type VesselHubKind = 'hub' | 'hub-lite' | 'none';

export const isHubRecord = (d: DeviceRecord): boolean =>
  d.hubRole === true || (typeof d.id === 'string' && d.id.startsWith('hub_'));

/** Whether the vessel's devices include a hub, else a router agent acting as one. */
export function vesselHubKind(devices: readonly DeviceRecord[]): VesselHubKind {
  const enabled = devices.filter((d) => isDeviceEnabled(d));
  if (enabled.some(isHubRecord)) return 'hub';
  if (enabled.some((d) => d.type === 'network_device' && d.netAgentEnrolled === true)) return 'hub-lite';
  return 'none';
}
