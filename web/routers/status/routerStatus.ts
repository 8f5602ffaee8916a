// What the page knows about a router, turned into status: the report sample the cloud keeps
// for a device (its sensorState document), the hub's state of a router it manages, the
// hub's heartbeat, and the texts the router card, the hub panel and the Systems view show
// (modem and dish headlines, signal grades, GPS health, provenance, the hub's online state).
// Pure: the clock and the thresholds come in as arguments.

import { isPlainObject } from '../../core/base/guards';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { formatAge } from '../../core/store/vesselTime';
import type { GpsHealth, ModemStatus, SimState, WanKind, WanStatus } from '../drivers/types';

const num = (v: unknown): number | undefined => {
  if (typeof v === 'number') return Number.isFinite(v) ? v : undefined;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v.trim());
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
};
const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);
const flag = (v: unknown): 1 | 0 | '1' | '0' | undefined => (v === 1 || v === 0 || v === '1' || v === '0' ? v : undefined);
const isOne = (v: unknown) => v === 1 || v === '1';

function drop<T extends object>(o: T): T {
  for (const k of Object.keys(o) as (keyof T)[]) if (o[k] === undefined) delete o[k];
  return o;
}

// ---- Report samples -------------------------------------------------------------------------

export interface RouterSample {
  /** Epoch ms of the report. */
  ts?: number;
  rsrp?: number;
  rssi?: number;
  sinr?: number;
  mode?: string;
  carrier?: string;
  sim?: string;
  wan?: string;
  /** As sent: 1, 0, "1" or "0". */
  up?: 1 | 0 | '1' | '0';
  dataMb?: number;
  sats?: number;
  agentVersion?: string;
  lockdownReleased?: boolean;
  uptimeS?: number;
  obstructionPct?: number;
  outage?: string;
  latencyMs?: number;
  signalPct?: number;
  alerts?: string[];
  gpsFix?: '1' | '0';
  gpsFixAgeS?: number;
}

function alertsOf(v: unknown): string[] | undefined {
  if (Array.isArray(v)) return v.filter((a): a is string => typeof a === 'string' && a !== '');
  if (typeof v === 'string' && v.trim() !== '') return v.split(',').map((a) => a.trim()).filter(Boolean);
  return undefined;
}

/** The sample a sensorState document gives (fields from its `extra` object when it has one), or null. */
export function normalizeSensorState(doc: unknown): RouterSample | null {
  if (!isPlainObject(doc)) return null;
  const src = isPlainObject(doc.extra) ? doc.extra : doc;
  const times = [doc.ts, doc.updatedAt, src === doc ? undefined : src.ts, doc.at].map(num).filter((t): t is number => t !== undefined);
  const fix = flag(src.gpsFix);
  const sample = drop<RouterSample>({
    rsrp: num(src.rsrp),
    rssi: num(src.rssi),
    sinr: num(src.sinr),
    mode: text(src.mode),
    carrier: text(src.carrier),
    sim: text(src.sim),
    wan: text(src.wan),
    up: flag(src.up),
    dataMb: num(src.dataMb),
    sats: num(src.sats),
    agentVersion: text(src.av) ?? (typeof src.av === 'number' ? String(src.av) : undefined),
    lockdownReleased: isOne(src.released) ? true : undefined,
    uptimeS: num(src.uptime),
    obstructionPct: num(src.obstruction),
    outage: text(src.outage),
    latencyMs: num(src.latency),
    signalPct: num(src.signal),
    alerts: alertsOf(src.alerts),
    gpsFix: fix === undefined ? undefined : isOne(fix) ? '1' : '0',
    gpsFixAgeS: num(src.gpsFixAgeS),
  });
  if (Object.keys(sample).length === 0) return null;
  if (times.length > 0) sample.ts = Math.max(...times);
  return sample;
}

const SIMS: readonly SimState[] = ['ok', 'missing', 'locked', 'unregistered'];
const WANS: readonly WanKind[] = ['lte', 'wired', 'repeater', 'starlink', 'none'];

export function sampleModem(s: RouterSample): ModemStatus {
  return drop<ModemStatus>({
    sim: SIMS.includes(s.sim as SimState) ? (s.sim as SimState) : 'unknown',
    carrier: s.carrier,
    mode: s.mode,
    rsrp: s.rsrp,
    rssi: s.rssi,
    sinr: s.sinr,
    connected: s.up === undefined ? undefined : isOne(s.up),
  });
}

export function sampleWan(s: RouterSample): WanStatus {
  const wan = WANS.includes(s.wan as WanKind) ? (s.wan as WanKind) : 'none';
  return { wan, up: s.up !== undefined ? isOne(s.up) : wan !== 'none' };
}

export const isDishSample = (s: RouterSample | null | undefined): boolean => s?.wan === 'starlink';

/** The sample a hub-managed router's state gives (none when the hub reports an error). */
export function hubRouterSample(state: unknown): RouterSample | null {
  if (!isPlainObject(state) || state.error) return null;
  const w = isPlainObject(state.wan) ? state.wan : { wan: state.wan, up: state.up };
  const up = w.up === true || isOne(w.up) ? '1' : w.up === false || w.up === 0 || w.up === '0' ? '0' : undefined;
  const base = drop<RouterSample>({ wan: text(w.wan), up });
  const ts = num(state.okAtMs);
  if (isPlainObject(state.dish) && !isPlainObject(state.modem)) {
    const d = state.dish;
    return drop<RouterSample>({
      ...base,
      ts,
      uptimeS: num(d.uptimeS),
      obstructionPct: num(d.obstructionPct),
      outage: text(d.outage),
      latencyMs: num(d.latencyMs),
      signalPct: num(d.signalPct),
      alerts: alertsOf(d.alerts),
    });
  }
  if (isPlainObject(state.modem)) {
    const m = state.modem;
    const bytes = (num(m.txBytes) ?? 0) + (num(m.rxBytes) ?? 0);
    return drop<RouterSample>({
      ...base,
      ts,
      rsrp: num(m.rsrp),
      rssi: num(m.rssi),
      sinr: num(m.sinr),
      mode: text(m.mode),
      carrier: text(m.carrier),
      sim: text(m.sim),
      dataMb: num(m.txBytes) !== undefined || num(m.rxBytes) !== undefined ? Math.floor(bytes / 1_048_576) : undefined,
    });
  }
  return Object.keys(base).length ? base : null;
}

// ---- Texts ------------------------------------------------------------------------------

export function uplinkLabel(kind: unknown): string {
  switch (kind) {
    case 'wired':
      return 'wired';
    case 'repeater':
      return 'Wi\u2011Fi';
    case 'lte':
      return 'cellular';
    case 'starlink':
      return 'Starlink';
    default:
      return 'none';
  }
}

export type SignalLevel = 'excellent' | 'good' | 'fair' | 'poor' | 'bad';

export function signalGrade(rsrp: number): { level: SignalLevel; label: string } {
  if (rsrp >= -80) return { level: 'excellent', label: 'excellent' };
  if (rsrp >= -90) return { level: 'good', label: 'good' };
  if (rsrp >= -100) return { level: 'fair', label: 'fair' };
  if (rsrp >= -110) return { level: 'poor', label: 'poor' };
  return { level: 'bad', label: 'very weak' };
}

export const signalText = (rsrp: number): string => `signal ${signalGrade(rsrp).label} (${rsrp} dBm)`;

export interface Headline {
  icon: string;
  title: string;
  detail: string;
  /** The state is healthy. */
  ok: boolean;
}

export function modemHeadline(modem: ModemStatus | null | undefined): Headline | null {
  if (!modem) return null;
  if (modem.sim === 'unknown' && modem.connected === undefined) return null;
  if (modem.sim === 'missing') return { icon: '⚠️', title: 'No SIM detected', detail: 'insert an activated SIM to use cellular', ok: false };
  if (modem.sim === 'locked') return { icon: '🔒', title: 'SIM locked', detail: 'the SIM needs its PIN before the modem can connect', ok: false };
  if (modem.sim === 'unregistered') {
    return { icon: '⚠️', title: 'Not registered', detail: "the SIM isn't registered on a network — check activation and coverage", ok: false };
  }
  if (modem.connected === false) {
    return { icon: '⚠️', title: 'No data connection', detail: 'registered but not connected — check the APN settings', ok: false };
  }
  const title = [modem.carrier, modem.mode].filter(Boolean).join(' · ') || 'Connected';
  return { icon: '✅', title, detail: modem.rsrp !== undefined ? signalText(modem.rsrp) : 'connected', ok: true };
}

export interface GpsHealthText {
  ok: boolean;
  icon: string;
  title: string;
  detail: string;
  canEnableGps?: boolean;
}

export function gpsHealthText(health: GpsHealth): GpsHealthText {
  switch (health.state) {
    case 'fix':
      return {
        ok: true,
        icon: '✅',
        title: 'GPS working',
        detail: health.sats ? `position fixed using ${health.sats} satellites` : 'position fixed',
      };
    case 'acquiring':
      return {
        ok: false,
        icon: '🛰️',
        title: 'GPS acquiring',
        detail: `${health.sats ? `${health.sats} satellites in view, ` : ''}waiting for a position — this can take a few minutes with a clear view of the sky`,
      };
    case 'off':
      return {
        ok: false,
        icon: '⚪',
        title: 'GPS is switched off',
        detail: "the modem's GPS receiver isn't running — turn it on to use this router for position",
        canEnableGps: true,
      };
    default:
      return {
        ok: false,
        icon: '📡',
        title: 'No GPS signal',
        detail:
          'the receiver is on but sees no satellites at all. Either the GPS antenna is disconnected, or this router model has no GPS antenna port — some do not. A USB GPS dongle, this phone, or an NMEA feed can supply position instead',
      };
  }
}

export function usbGpsText(): GpsHealthText {
  return {
    ok: true,
    icon: '🛰️',
    title: 'USB GPS receiver',
    detail: "position comes from the USB receiver through the router's own reports — the modem's built-in GPS is not used",
  };
}

export const agentVersionLabel = (version: string): string => (/^\d/.test(version) ? `v${version}` : version);

export function starlinkHeadline(s: RouterSample): Headline | null {
  if (s.outage) return { icon: '⚠️', title: `Starlink outage — ${s.outage}`, detail: 'the dish reports no service right now', ok: false };
  if (s.up === undefined) return null;
  if (!isOne(s.up)) return { icon: '⚠️', title: 'Starlink down', detail: 'the dish is not connected', ok: false };
  const parts = [
    s.latencyMs !== undefined ? `latency ${Math.round(s.latencyMs)} ms` : null,
    s.obstructionPct !== undefined ? `obstruction ${Math.round(s.obstructionPct)}%` : null,
    s.signalPct !== undefined ? `signal ${Math.round(s.signalPct)}%` : null,
  ].filter(Boolean);
  return { icon: '✅', title: 'Starlink online', detail: parts.length ? parts.join(' · ') : 'connected', ok: true };
}

/** "<n> min" under an hour, "<n> h" under 48 hours, else "<n> d" (rounded). */
export const formatDurationShort = (ms: number): string => formatAge(ms);

/** A cloud sample older than this (185 minutes) but not yet stale is a late check-in. */
export const LATE_CHECK_IN_MS = 11_100_000;

export type StatusSource = 'router' | 'hub';

export interface Provenance {
  text: string;
  stale: boolean;
  late: boolean;
}

export function statusProvenance(
  live: boolean,
  sample: RouterSample | null | undefined,
  now: number,
  source: StatusSource,
  thresholdMs: number,
): Provenance | null {
  const who = source === 'hub' ? 'the hub' : 'the router';
  if (live) return { text: source === 'hub' ? 'Read by the hub just now' : 'Read from the router just now', stale: false, late: false };
  if (!sample) return null;
  if (sample.ts === undefined) return { text: `Last reported by ${who}`, stale: false, late: false };
  const age = now - sample.ts;
  const stale = age > thresholdMs;
  const late = !stale && age > LATE_CHECK_IN_MS;
  if (late) return { text: `Late check-in — not heard from ${who} for ${formatDurationShort(age)}`, stale, late };
  return { text: `Reported by ${who} ${formatDurationShort(age)} ago`, stale, late };
}

export interface RouterStatusView {
  dish: boolean;
  modem: ModemStatus | null;
  wan: WanStatus | null;
  headline: Headline | null;
  signal: string | null;
  summary: string | null;
  notConnected: boolean;
  provenance: Provenance | null;
}

export interface LiveRead {
  sample?: RouterSample | null;
  modem?: ModemStatus | null;
  wan?: WanStatus | null;
}

export function routerStatusView(
  cloudSample: RouterSample | null | undefined,
  now: number,
  source: StatusSource,
  live: LiveRead | null | undefined,
  thresholdMs: number,
): RouterStatusView {
  const isLive = !!live && !!(live.sample || live.modem || live.wan);
  const sample = (isLive ? live!.sample : null) ?? cloudSample ?? null;
  const provenance = statusProvenance(isLive, isLive ? (live!.sample ?? null) : sample, now, source, thresholdMs);
  const dish = isDishSample(sample);
  const modem = dish ? null : ((isLive ? live!.modem : null) ?? (sample ? sampleModem(sample) : null));
  const wan = (isLive ? live!.wan : null) ?? (sample ? sampleWan(sample) : null);
  if (!isLive && provenance?.stale) {
    return {
      dish,
      modem,
      wan,
      headline: { icon: '⚠️', title: 'Not connected', detail: '', ok: false },
      signal: null,
      summary: 'Not connected',
      notConnected: true,
      provenance,
    };
  }
  const headline = dish && sample ? starlinkHeadline(sample) : modemHeadline(modem);
  const signal = !dish && headline?.ok && modem?.rsrp !== undefined ? signalText(modem.rsrp) : null;
  const summary = headline ? (headline.detail ? `${headline.title} — ${headline.detail}` : headline.title) : null;
  return { dish, modem, wan, headline, signal, summary, notConnected: false, provenance };
}

export const isHubDevice = (record: { hubRole?: unknown; id?: unknown }): boolean =>
  record.hubRole === true || (typeof record.id === 'string' && record.id.startsWith('hub_'));

/** "HUB" for a hub, "HUB-LITE" for a router whose agent is enrolled, else null. */
export function routerBadge(record: { hubRole?: unknown; id?: unknown; netAgentEnrolled?: unknown }): string | null {
  if (isHubDevice(record)) return 'HUB';
  if (record.netAgentEnrolled === true) return 'HUB-LITE';
  return null;
}

export function splitNetworkDevices(devices: readonly DeviceRecord[]): { hubs: DeviceRecord[]; routers: DeviceRecord[] } {
  const net = devices.filter((d) => d.type === 'network_device' && d.enabled !== false);
  return { hubs: net.filter(isHubDevice), routers: net.filter((d) => !isHubDevice(d)) };
}

// ---- The hub's heartbeat ----------------------------------------------------------------

export interface HubHeartbeat {
  at?: number;
  version?: string;
  platform?: string;
  name?: string;
  updateAvailable?: string;
}

export function parseHubHeartbeat(doc: unknown): HubHeartbeat | null {
  if (!isPlainObject(doc)) return null;
  const heartbeat = drop<HubHeartbeat>({
    at: num(doc.at) ?? num(doc.ts),
    version: text(doc.ver),
    platform: text(doc.platform),
    name: text(doc.name),
    updateAvailable: text(doc.update),
  });
  return heartbeat.at === undefined && heartbeat.version === undefined ? null : heartbeat;
}

/** The heartbeat moved forward to a later sighting on the LAN (or made of one). */
export function mergeLanSeen(heartbeat: HubHeartbeat | null, seenAt: number | null | undefined): HubHeartbeat | null {
  if (seenAt == null) return heartbeat;
  if (!heartbeat) return { at: seenAt };
  return heartbeat.at === undefined || seenAt > heartbeat.at ? { ...heartbeat, at: seenAt } : heartbeat;
}

export const HUB_LATE_MS = 300_000;

export interface HubOnlineStatus {
  online: boolean;
  stale: boolean;
  late: boolean;
  /** ms since the heartbeat, when there is one with a time. */
  age: number | null;
  headline: string | null;
  version: string | null;
  platform: string | null;
}

export function hubOnlineStatus(heartbeat: HubHeartbeat | null, now: number, seenOnLan: boolean, thresholdMs: number): HubOnlineStatus {
  const age = heartbeat?.at !== undefined ? now - heartbeat.at : null;
  const stale = age !== null && age > thresholdMs;
  const fresh = age !== null && !stale;
  const late = !seenOnLan && fresh && age! > HUB_LATE_MS;
  let headline: string | null = null;
  if (seenOnLan) headline = '✅ Online';
  else if (late) headline = `⏳ Late check-in — not heard for ${formatDurationShort(age!)}`;
  else if (fresh) headline = '✅ Online — reporting to the cloud';
  else if (stale) headline = '⚠️ Not connected';
  return {
    online: seenOnLan || fresh,
    stale,
    late,
    age,
    headline,
    version: heartbeat?.version ?? null,
    platform: heartbeat?.platform ?? null,
  };
}
