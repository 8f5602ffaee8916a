// Positions out of routers' local API answers (Cradlepoint NCOS, Peplink, the legacy
// GL.iNet 3.x firmware). Pure: the drivers' session reads and their GPS source reads take
// their fixes from the same answers.

import { isPlainObject } from '../../core/base/guards';
import { toFix, type Fix } from '../../core/store/vehicleLocation';

/** A number from a number or a numeric text; an empty text is missing. */
function num(v: unknown): number | undefined {
  if (typeof v === 'number') return Number.isFinite(v) ? v : undefined;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

/**
 * A coordinate as a number, a numeric text or {degree, minute, second}: the sign is the
 * degree's (a negative zero counts as negative), a missing minute or second counts 0.
 */
export function routerCoordinate(v: unknown): number | undefined {
  if (!isPlainObject(v)) return num(v);
  const degree = num(v.degree);
  if (degree === undefined) return undefined;
  const magnitude = Math.abs(degree) + Math.abs(num(v.minute) ?? 0) / 60 + Math.abs(num(v.second) ?? 0) / 3600;
  const negative = degree < 0 || Object.is(degree, -0);
  return negative ? -magnitude : magnitude;
}

function fixOf(o: Record<string, unknown>, lonNames: readonly string[], latNames: readonly string[]): Fix | null {
  const latRaw = latNames.map((k) => o[k]).find((v) => v !== undefined);
  const lonRaw = lonNames.map((k) => o[k]).find((v) => v !== undefined);
  return toFix(routerCoordinate(latRaw), routerCoordinate(lonRaw), num(o.accuracy));
}

/** The first of the paths that is present (an object), else the body itself. */
function firstPresent(body: unknown, paths: readonly (readonly string[])[]): Record<string, unknown> | null {
  for (const path of paths) {
    let at: unknown = body;
    for (const k of path) at = isPlainObject(at) ? at[k] : undefined;
    if (isPlainObject(at)) return at;
  }
  return isPlainObject(body) ? body : null;
}

const LAT = ['latitude', 'lat'] as const;
const LON = ['longitude', 'lon', 'lng'] as const;

/** Cradlepoint `/api/status/gps`: the first present of `data.fix`, `fix`, `data`, the answer. */
export function cradlepointFixOf(body: unknown): Fix | null {
  const o = firstPresent(body, [['data', 'fix'], ['fix'], ['data']]);
  return o ? fixOf(o, LON, LAT) : null;
}

/** Whether a Peplink answer says the request was refused (`stat` "fail"). */
export const peplinkRefused = (body: unknown): boolean => isPlainObject(body) && body.stat === 'fail';

/** Peplink `/api/info.location`: the first present of `response.location`, `response`, `location`, the answer. */
export function peplinkFixOf(body: unknown): Fix | null {
  const o = firstPresent(body, [['response', 'location'], ['response'], ['location']]);
  return o ? fixOf(o, LON, LAT) : null;
}

/** GL.iNet 3.x `/api/router/gps/get`: the first of `result.info`, `result`, `info`, `data`, the answer that yields a fix. */
export function glinetLegacyFixOf(body: unknown): Fix | null {
  const candidates: unknown[] = [];
  const r = isPlainObject(body) ? body : {};
  candidates.push(isPlainObject(r.result) ? r.result.info : undefined, r.result, r.info, r.data, body);
  for (const c of candidates) {
    if (!isPlainObject(c)) continue;
    const fix = toFix(num(c.lat ?? c.latitude), num(c.lng ?? c.lon ?? c.longitude), num(c.accuracy));
    if (fix) return fix;
  }
  return null;
}
