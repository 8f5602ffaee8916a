// The hub's live GPS answers, read into a fix and a GPS heartbeat. The hub link asks the hub
// (or a router's agent) for them; the position pipeline keeps what they say. Pure: the
// current time is handed in.

import { isPlainObject as isRecord } from '../base/guards';
import type { LiveFix } from './position';

export type { LiveFix } from './position';

/** What the hub or a router agent says about its own GPS. */
export interface GpsHeartbeat {
  /** ms since the epoch, above 0. */
  at: number;
  fixValid: boolean;
  sats?: number;
  hdop?: number;
  fixAgeS?: number;
  distFromCenterM?: number;
  inside?: boolean;
  /** True when the sender says so, or when it has no valid fix. */
  unreliable: boolean;
  /** Signature of the watch settings the sender enforces: 1 to 16 decimal digits, "0" when unknown. */
  sig: string;
}

export interface GpsLiveParse {
  fix: LiveFix | null;
  hb: GpsHeartbeat | null;
}

/** A number from a number or a numeric text; an empty text is missing. */
function num(v: unknown): number | undefined {
  if (typeof v === 'number') return Number.isFinite(v) ? v : undefined;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

function bool(v: unknown): boolean | undefined {
  if (v === true || v === 1 || v === '1' || v === 'true') return true;
  if (v === false || v === 0 || v === '0' || v === 'false') return false;
  return undefined;
}

/** A valid position: both coordinates in range and not the point 0, 0. */
export function validCoordinates(lat: unknown, lon: unknown): { lat: number; lon: number } | null {
  const la = num(lat);
  const lo = num(lon);
  if (la === undefined || lo === undefined) return null;
  if (Math.abs(la) > 90 || Math.abs(lo) > 180) return null;
  if (la === 0 && lo === 0) return null;
  return { lat: la, lon: lo };
}

function parseFix(body: Record<string, unknown>, now: number): LiveFix | null {
  const src = isRecord(body.fix) ? body.fix : 'lat' in body ? body : null;
  if (!src) return null;
  const coords = validCoordinates(src.lat, src.lon);
  if (!coords) return null;
  const fix: LiveFix = { ...coords, at: num(src.at) ?? num(src.ts) ?? now };
  const acc = num(src.acc);
  if (acc !== undefined && acc >= 0) fix.acc = acc;
  return fix;
}

const SIG = /^\d{1,16}$/;

/**
 * A heartbeat object; `now` stamps one without `at` (pass undefined to refuse those, as
 * the cloud's health documents must carry their own time).
 */
export function parseGpsHeartbeat(src: unknown, now?: number): GpsHeartbeat | null {
  if (!isRecord(src)) return null;
  const at = num(src.at) ?? now;
  if (at === undefined || !(at > 0)) return null;
  const fixValid = bool(src.fixValid) ?? false;
  const hb: GpsHeartbeat = {
    at,
    fixValid,
    unreliable: bool(src.unreliable) === true || !fixValid,
    sig: '0',
  };
  for (const field of ['sats', 'hdop', 'fixAgeS', 'distFromCenterM'] as const) {
    const n = num(src[field]);
    if (n !== undefined) hb[field] = n;
  }
  const inside = bool(src.inside);
  if (inside !== undefined) hb.inside = inside;
  const sigText = src.sig ?? src.anchorsig;
  const sig = typeof sigText === 'number' && Number.isInteger(sigText) && sigText >= 0 ? String(sigText) : sigText;
  if (typeof sig === 'string' && SIG.test(sig)) hb.sig = sig;
  return hb;
}

/** One live GPS answer: its fix (from `fix`, or the body itself when it has `lat`) and heartbeat. */
export function parseGpsLive(body: unknown, now: number): GpsLiveParse {
  if (!isRecord(body)) return { fix: null, hb: null };
  const hbSource = isRecord(body.hb) ? body.hb : body.heartbeat;
  return { fix: parseFix(body, now), hb: parseGpsHeartbeat(hbSource, now) };
}
