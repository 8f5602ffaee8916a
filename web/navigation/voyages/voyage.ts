// A recorded voyage's arithmetic and text forms: its statistics, the packed form its fixes
// travel in, its id and the distance, speed and duration texts. Pure: no storage, clock or
// cloud here, so every rule is tested with tables.

import { haversineMetres } from '../../core/store/gpsSmart';
import { randomId } from '../../core/base/secureRandom';
import { readKey } from '../../core/base/webStorage';

export interface VoyageFix {
  /** ms since the epoch. */
  ts: number;
  lat: number;
  lon: number;
}

export interface VoyageStats {
  fixCount: number;
  distanceM: number;
  maxSpeedMps: number;
  avgSpeedMps: number;
  durationMs: number;
}

/** Legs shorter than this count for distance only: a GPS jitter over one second is no speed. */
export const MIN_SPEED_GAP_MS = 5_000;

export function voyageStats(fixes: readonly VoyageFix[]): VoyageStats {
  const fixCount = fixes.length;
  if (fixCount < 2) return { fixCount, distanceM: 0, maxSpeedMps: 0, avgSpeedMps: 0, durationMs: 0 };
  let distanceM = 0;
  let maxSpeedMps = 0;
  for (let i = 1; i < fixCount; i++) {
    const a = fixes[i - 1];
    const b = fixes[i];
    const leg = haversineMetres(a, b);
    distanceM += leg;
    const dt = b.ts - a.ts;
    if (dt >= MIN_SPEED_GAP_MS) maxSpeedMps = Math.max(maxSpeedMps, leg / (dt / 1000));
  }
  const durationMs = fixes[fixCount - 1].ts - fixes[0].ts;
  const avgSpeedMps = durationMs > 0 ? distanceM / (durationMs / 1000) : 0;
  return { fixCount, distanceM, maxSpeedMps, avgSpeedMps, durationMs };
}

/** [ts, lat, lon, ts, lat, lon, …] */
export function packFixes(fixes: readonly VoyageFix[]): number[] {
  const out: number[] = [];
  for (const f of fixes) out.push(f.ts, f.lat, f.lon);
  return out;
}

/** Whole triples only; a triple with a non-number, a latitude past ±90 or a longitude past ±180 is skipped. */
export function unpackFixes(packed: unknown): VoyageFix[] {
  if (!Array.isArray(packed)) return [];
  const out: VoyageFix[] = [];
  for (let i = 0; i + 2 < packed.length; i += 3) {
    const ts = Number(packed[i]);
    const lat = Number(packed[i + 1]);
    const lon = Number(packed[i + 2]);
    if (!Number.isFinite(ts) || !Number.isFinite(lat) || !Number.isFinite(lon)) continue;
    if (Math.abs(lat) > 90 || Math.abs(lon) > 180) continue;
    out.push({ ts, lat, lon });
  }
  return out;
}

const VOYAGE_ID = /^\d{13}_[a-z0-9]{6}$/;

/** The start time as 13 digits, "_" and 6 random characters: ids sort by start time. */
export function newVoyageId(ms: number, random: (n: number) => string = randomId): string {
  const whole = Math.max(0, Math.floor(Number.isFinite(ms) ? ms : 0));
  return `${String(whole).padStart(13, '0')}_${random(6)}`;
}

export const isVoyageId = (v: unknown): v is string => typeof v === 'string' && VOYAGE_ID.test(v);

export const METRES_PER_MILE = 1609.344;

/** The vessel's unit system (`lt_unit`); imperial unless set otherwise. */
export function vesselUnit(): string {
  return readKey('lt_unit') ?? 'imperial';
}

export function formatVoyageDistance(m: number, unit: string = vesselUnit()): string {
  return unit === 'imperial' ? `${(m / METRES_PER_MILE).toFixed(1)} mi` : `${(m / 1000).toFixed(1)} km`;
}

export function formatVoyageSpeed(mps: number, unit: string = vesselUnit()): string {
  return unit === 'imperial' ? `${((mps * 3600) / METRES_PER_MILE).toFixed(1)} mph` : `${(mps * 3.6).toFixed(1)} km/h`;
}

export function formatElapsed(ms: number): string {
  const s = Math.max(0, Math.floor((Number.isFinite(ms) ? ms : 0) / 1000));
  if (s < 60) return `${s} s`;
  const min = Math.floor(s / 60);
  if (min < 60) return `${min} m`;
  const h = Math.floor(min / 60);
  if (h >= 24) return `${Math.floor(h / 24)} d ${h % 24} h`;
  return `${h} h ${min % 60} m`;
}
