// The float plan: the published copy of a route in the cloud (`vehicles/<vid>/floatPlan/
// current`) and the friends it is shared with (`vehicles/<vid>/floatPlanShares/<uid>`, each
// share ending at its own `expiresAt`). Every call answers an outcome instead of throwing,
// so the panel can say what happened.

import { cloudGetDoc, cloudQuery } from '../../core/cloud/cloudRead';
import { cloudWrite, type CloudCallOptions } from '../../core/cloud/cloudClient';
import { messageOf } from '../../core/base/guards';
import { readRoute, type TripRoute } from '../route/tripRoute';
import type { Outcome } from '../../core/base/result';

export type CloudOutcome = Outcome;

const MAX_PLAN_WAYPOINTS = 500;

export const floatPlanPath = (vid: string) => `vehicles/${vid}/floatPlan/current`;
export const floatPlanSharesPath = (vid: string) => `vehicles/${vid}/floatPlanShares`;

async function call(path: string, body: unknown, method: 'PUT' | 'DELETE' | 'POST', options?: CloudCallOptions): Promise<CloudOutcome> {
  try {
    await cloudWrite(path, body, method, options);
    return { ok: true };
  } catch (e) {
    return { ok: false, error: messageOf(e) };
  }
}

export function floatPlanBody(vid: string, route: TripRoute): Record<string, unknown> {
  const body: Record<string, unknown> = { vid, id: route.id };
  if (route.name !== '') body.name = route.name;
  body.waypoints = route.waypoints.map((w) => ({ id: w.id, ...(w.name !== '' ? { name: w.name } : {}), lat: w.lat, lon: w.lon }));
  body.plannedSpeedKts = route.plannedSpeedKts;
  body.departAt = route.departAt === null ? null : Math.round(route.departAt);
  return body;
}

export async function publishFloatPlan(vid: string, route: TripRoute, options?: CloudCallOptions): Promise<CloudOutcome> {
  if (!vid) return { ok: false, error: 'No vessel' };
  const n = route.waypoints.length;
  if (n < 1 || n > MAX_PLAN_WAYPOINTS) return { ok: false, error: `A float plan holds 1 to ${MAX_PLAN_WAYPOINTS} waypoints` };
  return call('/api/floatplan', floatPlanBody(vid, route), 'PUT', options);
}

/** The outcome is the panel's to show; callers that do not care may ignore it. */
export async function withdrawFloatPlan(vid: string, options?: CloudCallOptions): Promise<CloudOutcome> {
  if (!vid) return { ok: false, error: 'No vessel' };
  return call('/api/floatplan', { vid }, 'DELETE', options);
}

export interface PublishedFloatPlan {
  route: TripRoute;
  updatedAt: number | null;
}

/** The published plan, null when there is none; throws when the cloud could not be read. */
export async function readFloatPlan(vid: string, options?: CloudCallOptions): Promise<PublishedFloatPlan | null> {
  const snap = await cloudGetDoc(floatPlanPath(vid), options);
  const data = snap.data();
  if (!data) return null;
  const route = readRoute(data);
  if (!route) return null;
  return { route, updatedAt: typeof data.updatedAt === 'number' ? data.updatedAt : null };
}

export interface FloatPlanShare {
  friendUid: string;
  startedAt: number | null;
  expiresAt: number | null;
  createdBy: string | null;
  email: string | null;
}

export async function shareFloatPlan(
  vid: string,
  friendUid: string,
  email: string | null,
  expiresAt: number,
  now: number = Date.now(),
  options?: CloudCallOptions,
): Promise<CloudOutcome> {
  if (!vid || !friendUid) return { ok: false, error: 'No vessel or friend' };
  if (!Number.isFinite(expiresAt) || expiresAt <= now) return { ok: false, error: 'The expiry is not in the future' };
  return call('/api/floatplan/share', { vid, friendUid, ...(email ? { email } : {}), expiresAt: Math.round(expiresAt) }, 'PUT', options);
}

export async function unshareFloatPlan(vid: string, friendUid: string, options?: CloudCallOptions): Promise<CloudOutcome> {
  return call('/api/floatplan/share', { vid, friendUid }, 'DELETE', options);
}

export async function pruneFloatPlanShares(vid: string, options?: CloudCallOptions): Promise<CloudOutcome> {
  return call('/api/floatplan/shares/prune', { vid }, 'POST', options);
}

const numOrNull = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const textOrNull = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);

/** The shares, newest first; throws when the cloud could not be read. */
export async function listFloatPlanShares(vid: string, options?: CloudCallOptions): Promise<FloatPlanShare[]> {
  const snap = await cloudQuery({ collection: floatPlanSharesPath(vid) }, options);
  const shares = snap.docs.map((d): FloatPlanShare => {
    const data = d.data() ?? {};
    return {
      friendUid: d.id,
      startedAt: numOrNull(data.startedAt),
      expiresAt: numOrNull(data.expiresAt),
      createdBy: textOrNull(data.createdBy),
      email: textOrNull(data.email),
    };
  });
  return shares.sort((a, b) => (b.startedAt ?? 0) - (a.startedAt ?? 0));
}

export function isFloatPlanActive(share: Pick<FloatPlanShare, 'expiresAt'>, now: number): boolean {
  return share.expiresAt !== null && share.expiresAt > now;
}

export const HOUR_MS = 3_600_000;

/** The share durations a float plan offers: the location-sharing list without the open-ended one. */
export const FLOAT_PLAN_DURATIONS: readonly { label: string; ms: number }[] = Object.freeze([
  { label: '1 hour', ms: HOUR_MS },
  { label: '2 hours', ms: 2 * HOUR_MS },
  { label: '6 hours', ms: 6 * HOUR_MS },
  { label: '24 hours', ms: 24 * HOUR_MS },
  { label: '2 days', ms: 48 * HOUR_MS },
  { label: '1 week', ms: 7 * 24 * HOUR_MS },
  { label: '1 month', ms: 30 * 24 * HOUR_MS },
  { label: '3 months', ms: 90 * 24 * HOUR_MS },
  { label: '1 year', ms: 365 * 24 * HOUR_MS },
]);

export const DEFAULT_FLOAT_PLAN_MS = 24 * HOUR_MS;

/** The expiry of a share started now: between 1 hour and 1 year from now. */
export function floatPlanExpiry(now: number, durationMs: number): number {
  const d = Number.isFinite(durationMs) ? durationMs : DEFAULT_FLOAT_PLAN_MS;
  return now + Math.min(365 * 24 * HOUR_MS, Math.max(HOUR_MS, d));
}
