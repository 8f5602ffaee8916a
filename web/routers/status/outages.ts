// The outage log of a vessel's uplinks as the cloud keeps it: the uptime of a range and the
// state changes of each device, and the rules the outage history shows them by.

import { isPlainObject } from '../../core/base/guards';
import { readKey } from '../../core/base/webStorage';
import { cloudWrite, type CloudCallOptions } from '../../core/cloud/cloudClient';

export const OUTAGE_RANGE_KEY = 'lt_outage_range';
export const OUTAGE_MIN_MINS_KEY = 'sh_outage_min_mins';

export const OUTAGE_RANGES = Object.freeze([
  { key: '24h', label: '24 h' },
  { key: '7d', label: '7 d' },
  { key: '30d', label: '30 d' },
] as const);

export type OutageRange = (typeof OUTAGE_RANGES)[number]['key'];

export function readOutageRange(value: unknown = readKey(OUTAGE_RANGE_KEY)): OutageRange {
  return OUTAGE_RANGES.some((r) => r.key === value) ? (value as OutageRange) : '24h';
}

/** Minutes an outage must last to count: default 10, else rounded and clamped to 1..1440. */
export function outageMinMinutes(value: unknown = readKey(OUTAGE_MIN_MINS_KEY)): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n) || n <= 0) return 10;
  return Math.min(1440, Math.max(1, Math.round(n)));
}

export interface OutageEdge {
  device: string;
  state: string;
  atMs: number;
  heldMs: number;
  ongoing: boolean;
}

export interface OutageLog {
  uptime: Record<string, { uptime: number | null }>;
  edges: OutageEdge[];
  priorEdges: OutageEdge[];
  truncated: boolean;
}

function edgesOf(v: unknown): OutageEdge[] {
  if (!Array.isArray(v)) return [];
  return v.filter(isPlainObject).map((e) => ({
    device: String(e.device ?? ''),
    state: String(e.state ?? ''),
    atMs: typeof e.atMs === 'number' ? e.atMs : 0,
    heldMs: typeof e.heldMs === 'number' ? e.heldMs : 0,
    ongoing: e.ongoing === true,
  }));
}

export async function fetchOutageLog(vid: string, range: OutageRange, opts: CloudCallOptions = {}): Promise<OutageLog> {
  const answer = await cloudWrite(`/api/vessel/wan-state-log?vid=${encodeURIComponent(vid)}&window=${range}`, undefined, 'GET', opts);
  const a = isPlainObject(answer) ? answer : {};
  const uptime: OutageLog['uptime'] = {};
  if (isPlainObject(a.uptime)) {
    for (const [id, u] of Object.entries(a.uptime)) {
      uptime[id] = { uptime: isPlainObject(u) && typeof u.uptime === 'number' ? u.uptime : null };
    }
  }
  return { uptime, edges: edgesOf(a.edges), priorEdges: edgesOf(a.priorEdges), truncated: a.truncated === true };
}

/** This device's down and unreadable edges, newest first. */
export function deviceOutages(log: OutageLog, deviceId: string): OutageEdge[] {
  return [...log.edges, ...log.priorEdges]
    .filter((e) => e.device === deviceId && (e.state === 'down' || e.state === 'unreadable'))
    .sort((a, b) => b.atMs - a.atMs);
}

/** "99.5% up", or null when the range has no uptime for the device. */
export function uptimeText(log: OutageLog, deviceId: string): string | null {
  const u = log.uptime[deviceId]?.uptime;
  return typeof u === 'number' ? `${(u * 100).toFixed(1)}% up` : null;
}
