// The decisions of the GPS source screens, apart from their components: which kinds this
// place can add (and why not), the hub hand-over body and the source record, the found NMEA
// source chosen by itself, and the always-on sources' router lock.

import type { GpsSourceRecord, RouterGpsKindInfo } from '../position/sources';
import { messageOf } from '../../core/base/guards';

export interface GpsPlace {
  /** This device can reach LAN devices (the desktop or mobile app). */
  lanReach: boolean;
  /** Inside the desktop shell (raw sockets). */
  desktopShell: boolean;
  /** The router wizard can take router kinds over. */
  routerHandOver: boolean;
  /** The active vessel has a hub of its own (only then is a hub asked or spoken of). */
  hub: boolean;
}

export const LAN_NEEDS_APP = 'Reading a router on your local network needs the desktop or mobile app.';
export const SOCKET_NEEDS_DESKTOP = 'NMEA network feeds need the desktop app (raw sockets).';
export const MANAGED_ROUTER_TEXT = 'Set up as a managed router — signal, data use, and its GPS feed the vessel.';
export const ROUTER_HAND_OVER_KINDS: readonly string[] = Object.freeze(['cradlepoint', 'peplink', 'starlink']);

/** Whether this device can read a kind itself. */
export function readableHere(kind: RouterGpsKindInfo, place: GpsPlace): boolean {
  return kind.transport === 'lan' ? place.lanReach : place.desktopShell;
}

export type KindChoice = { kind: string; action: 'configure' } | { kind: string; action: 'router-wizard' } | { kind: string; action: 'disabled'; reason: string };

/** What choosing a kind does here: open the router wizard, configure it, or nothing (and why). */
export function kindChoice(kind: RouterGpsKindInfo, place: GpsPlace, hubReadable: (kind: string) => boolean): KindChoice {
  if (place.routerHandOver && ROUTER_HAND_OVER_KINDS.includes(kind.kind)) return { kind: kind.kind, action: 'router-wizard' };
  if (readableHere(kind, place) || (place.hub && hubReadable(kind.kind))) return { kind: kind.kind, action: 'configure' };
  return { kind: kind.kind, action: 'disabled', reason: kind.transport === 'lan' ? LAN_NEEDS_APP : SOCKET_NEEDS_DESKTOP };
}

export const INTERVAL_CHOICES: readonly { sec: number; label: string }[] = Object.freeze([
  { sec: 30, label: '30 seconds' },
  { sec: 60, label: '1 minute' },
  { sec: 120, label: '2 minutes' },
  { sec: 300, label: '5 minutes' },
  { sec: 900, label: '15 minutes' },
]);
export const DEFAULT_INTERVAL_SEC = 120;

export interface GpsSourceDraft {
  kind: RouterGpsKindInfo;
  name: string;
  host: string;
  port: string;
  protocol: 'tcp' | 'udp';
  username: string;
  password: string;
  mode: 'poll' | 'listen';
  intervalSec: number | null;
  /** Handed to the vessel's hub (when it has one and can read the kind) rather than read here. */
  viaHub: boolean;
}

/**
 * Whether the vessel's hub reads a new source of this kind unless the user says otherwise:
 * never without a hub; an NMEA feed is read here whenever this device can (the user may hand
 * it to the hub instead); a router's GPS goes to the hub first, which keeps its sign-in.
 */
export function hubByDefault(kind: RouterGpsKindInfo, place: GpsPlace, hubReadable: (kind: string) => boolean): boolean {
  if (!place.hub || !hubReadable(kind.kind)) return false;
  return kind.kind === 'nmea' ? !readableHere(kind, place) : true;
}

/** Whether the user chooses who reads the source: an NMEA feed both this device and the vessel's hub can read. */
export const readerChoice = (kind: RouterGpsKindInfo, place: GpsPlace, hubReadable: (kind: string) => boolean): boolean =>
  kind.kind === 'nmea' && place.hub && hubReadable(kind.kind) && readableHere(kind, place);

export function newDraft(kind: RouterGpsKindInfo, viaHub = false): GpsSourceDraft {
  return {
    kind,
    name: '',
    host: '',
    port: String(kind.defaultPort),
    protocol: 'tcp',
    username: 'admin',
    password: '',
    mode: 'poll',
    intervalSec: null,
    viaHub,
  };
}

const portOf = (text: string): number | undefined => {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return undefined;
  const n = Number(t);
  return n >= 1 && n <= 65535 ? n : undefined;
};

/** The body handing a source to the hub. */
export function hubGpsBody(d: GpsSourceDraft, id: string) {
  const port = portOf(d.port);
  const creds = d.kind.needsCredentials;
  return {
    kind: d.kind.kind,
    host: d.host.trim(),
    ...(port !== undefined ? { port } : {}),
    ...(creds && d.username ? { username: d.username } : {}),
    ...(creds && d.password ? { password: d.password } : {}),
    ...(d.kind.kind === 'nmea' ? { protocol: d.protocol } : {}),
    devId: id,
    enabled: true,
  };
}

/** The source record added to the vessel. */
export function gpsSourceRecord(d: GpsSourceDraft, id: string, viaHub: boolean, canStream: boolean): GpsSourceRecord {
  const host = d.host.trim();
  const port = portOf(d.port);
  return {
    id,
    type: 'gps_source',
    role: 'GPS',
    name: d.name.trim() || d.kind.label,
    gpsSource: d.kind.kind,
    ...(host ? { gpsHost: host } : {}),
    ...(port !== undefined ? { gpsPort: port } : {}),
    ...(d.kind.kind === 'nmea' ? { gpsProtocol: d.protocol } : {}),
    gpsPollSec: Math.max(30, d.intervalSec ?? DEFAULT_INTERVAL_SEC),
    gpsMode: canStream ? d.mode : 'poll',
    gpsViaHub: viaHub,
  } as GpsSourceRecord;
}

export interface FoundNmea {
  protocol: 'tcp' | 'udp';
  host: string;
  port: number;
  sentences: string[];
  fix: { lat: number; lon: number } | null;
}

/** A hub's search answer, entry by entry; entries that are not sources are left out. */
export function parseFoundNmea(list: readonly unknown[]): FoundNmea[] {
  const out: FoundNmea[] = [];
  for (const raw of list) {
    if (!raw || typeof raw !== 'object') continue;
    const r = raw as Record<string, unknown>;
    if (typeof r.host !== 'string' || typeof r.port !== 'number') continue;
    const f = r.fix as Record<string, unknown> | null | undefined;
    out.push({
      protocol: r.protocol === 'udp' ? 'udp' : 'tcp',
      host: r.host,
      port: r.port,
      sentences: Array.isArray(r.sentences) ? r.sentences.filter((s): s is string => typeof s === 'string') : [],
      fix: f && typeof f.lat === 'number' && typeof f.lon === 'number' ? { lat: f.lat, lon: f.lon } : null,
    });
  }
  return out;
}

/** The found source chosen by itself: the only one with a fix. */
export function autoPick(found: readonly FoundNmea[]): FoundNmea | null {
  const withFix = found.filter((f) => f.fix);
  return withFix.length === 1 ? withFix[0] : null;
}

// ---- Router lock --------------------------------------------------------------------------------

export type RouterLock = 'fix' | 'no-fix' | 'unknown';

export function routerLockOf(state: unknown): { lock: RouterLock; ageS: number | null } {
  const s = state && typeof state === 'object' ? (state as Record<string, unknown>) : {};
  const lock: RouterLock = s.gpsFix === 1 || s.gpsFix === '1' ? 'fix' : s.gpsFix === 0 || s.gpsFix === '0' ? 'no-fix' : 'unknown';
  const age = typeof s.gpsFixAgeS === 'number' && s.gpsFixAgeS >= 0 ? s.gpsFixAgeS : null;
  return { lock, ageS: age };
}

export const ROUTER_NO_FIX = 'Router up, no GPS fix';

/** The health card's headline over the always-on sources: none, or a warning. */
export function routerLockHeadline(locks: readonly RouterLock[]): string | null {
  const withoutFix = locks.filter((l) => l === 'no-fix').length;
  const withFix = locks.filter((l) => l === 'fix').length;
  if (withoutFix === 0 || withFix > 1) return null;
  return withFix === 0 ? '⚠️ No always-on GPS source has a fix.' : '⚠️ Only one always-on GPS source has a fix.';
}

// ---- Adding a source ----------------------------------------------------------------------------

export const NEED_ADDRESS = 'Enter the address of the source.';

export interface AddSourceDeps {
  hubGpsConfigure(body: ReturnType<typeof hubGpsBody>): Promise<unknown>;
  writeRouterCredential(id: string, cred: { username?: string; password?: string }): void;
  addDevice(record: GpsSourceRecord): void;
  newId(): string;
  hubReadable(kind: string): boolean;
  /** This device can stream the kind live (the update mode applies). */
  canStreamHere(kind: string): boolean;
}

export type AddSourceResult =
  | { added: false; error: string }
  | { added: true; id: string; viaHub: boolean; handOverFailure: string | null };

/** A host is needed unless the source is NMEA over UDP (which listens on its port). */
export const hostRequired = (d: GpsSourceDraft) => d.kind.needsHost && !(d.kind.kind === 'nmea' && d.protocol === 'udp');

/**
 * Adds a source: handed to the hub first where the hub can read it; when the hub does not
 * take it, this device reads it instead if it can, and otherwise nothing is added.
 */
export async function addGpsSource(d: GpsSourceDraft, place: GpsPlace, deps: AddSourceDeps): Promise<AddSourceResult> {
  if (hostRequired(d) && !d.host.trim()) return { added: false, error: NEED_ADDRESS };
  const id = deps.newId();
  let viaHub = false;
  let reason: string | null = null;
  const tried = d.viaHub && place.hub && deps.hubReadable(d.kind.kind);
  if (tried) {
    try {
      await deps.hubGpsConfigure(hubGpsBody(d, id));
      viaHub = true;
    } catch (e) {
      reason = messageOf(e, 'the hub could not be reached');
    }
  }
  if (!viaHub && !readableHere(d.kind, place)) {
    if (!tried) return { added: false, error: d.kind.transport === 'lan' ? LAN_NEEDS_APP : SOCKET_NEEDS_DESKTOP };
    return {
      added: false,
      error: `Couldn't hand this to the vessel's hub${reason ? ` (${reason})` : ''}. From here the hub must read it; add it from the desktop app instead.`,
    };
  }
  if (d.kind.needsCredentials && !viaHub) deps.writeRouterCredential(id, { username: d.username, password: d.password });
  // The update mode is this device's way of reading; a source handed to the hub (or polled
  // here because the hub refused it) is polled.
  deps.addDevice(gpsSourceRecord(d, id, viaHub, deps.canStreamHere(d.kind.kind) && !d.viaHub));
  return { added: true, id, viaHub, handOverFailure: tried && !viaHub ? reason : null };
}

// ---- What the dialog says -----------------------------------------------------------------

const ADJUST = 'Adjust it any time in Settings → Devices → Configuration.';

/** Where the feed comes from, as the user set it: "at 192.168.1.20:10110 over TCP". */
function feedPlace(d: GpsSourceDraft): string {
  const host = d.host.trim();
  const port = portOf(d.port) ?? d.kind.defaultPort;
  if (d.protocol === 'tcp') return `at ${host}:${port} over TCP`;
  return host ? `from ${host} on UDP port ${port}` : `from the first sender heard on UDP port ${port}`;
}

/** The completion step's account of what was set up, for the source as added. */
export function completionText(d: GpsSourceDraft, viaHub: boolean, canStream: boolean): string {
  const nmea = d.kind.kind === 'nmea';
  if (viaHub && nmea)
    return `Your hub reads the NMEA feed ${feedPlace(d)} from now on — even when no phone is aboard — and shares the position to the cloud for the rest of your crew. ${ADJUST}`;
  if (viaHub)
    return `Your hub has the router sign-in and will read the position from now on — even when no phone is aboard — and share it to the cloud for the rest of your crew. ${ADJUST}`;
  if (nmea) {
    const interval = INTERVAL_CHOICES.find((c) => c.sec === (d.intervalSec ?? DEFAULT_INTERVAL_SEC))?.label ?? `${Math.max(30, d.intervalSec ?? DEFAULT_INTERVAL_SEC)} seconds`;
    const how = canStream && !d.viaHub && d.mode === 'listen' ? 'continuously' : `every ${interval}`;
    return `This computer reads the NMEA feed ${feedPlace(d)} ${how} while the app is open, keeps this vessel's position updated from it, and shares it to the cloud for the rest of your crew. ${ADJUST}`;
  }
  return `The app will keep this vessel's position updated from it while the app is open, and share it to the cloud for the rest of your crew. ${ADJUST}`;
}

/** The first step's words: who reads an NMEA feed here, naming a hub only where the vessel has one. */
export function sourceIntro(place: GpsPlace): string {
  const nmea = place.desktopShell
    ? place.hub
      ? 'an NMEA feed is read by this computer, or by the vessel’s hub if you choose it'
      : 'an NMEA feed is read by this computer'
    : place.hub
      ? 'an NMEA feed is read by the vessel’s hub'
      : 'an NMEA feed needs the desktop app';
  return `Where should this vessel's position come from? A router's GPS is set up through the router itself — it becomes a managed router — and ${nmea}. The position shows on the Dashboard, for other members, and drives the anchor alarm and Away Mode's vessel moved alarm.`;
}
