// One ENC Direct layer query, with each way it can fail said in one sentence, and the
// serial pacing every sampler and source keeps: one request at a time, 120 ms apart.

import { messageOf } from '../../core/base/guards';
import type { RouteRequestInit, RouteServices } from '../route/services';

/** A failure of the depth sources; the message is what the planner shows. */
export class DepthSourceError extends Error {
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
    this.name = 'DepthSourceError';
  }
}

/** A failure of the charted-danger source. */
export class ChartHazardError extends Error {
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
    this.name = 'ChartHazardError';
  }
}

export const ENC_SPACING_MS = 120;
export const POINT_LIMIT_MS = 15_000;
export const BATCH_LIMIT_MS = 45_000;

/** Runs tasks one after another, each starting at least 120 ms after the previous one started. */
export class EncSerial {
  private tail: Promise<unknown> = Promise.resolve();
  private last = -Infinity;
  constructor(private readonly services: Pick<RouteServices, 'now' | 'sleep'>) {}

  run<T>(task: () => Promise<T>): Promise<T> {
    const next = this.tail.then(async () => {
      const gap = this.last + ENC_SPACING_MS - this.services.now();
      if (gap > 0) await this.services.sleep(gap);
      this.last = this.services.now();
      return task();
    });
    this.tail = next.catch(() => undefined);
    return next;
  }
}

export interface EncFeatureJson {
  attributes: Record<string, unknown>;
  geometry: Record<string, unknown> | null;
}

export interface EncAnswer {
  features: EncFeatureJson[];
  truncated: boolean;
}

type ErrorClass = new (message: string, status?: number) => Error;

/**
 * Sends one query and reads its answer. `what` names the request in a failure
 * ("request" or "batch request").
 */
export async function encQuery(
  services: RouteServices,
  url: string,
  init: RouteRequestInit,
  limitMs: number,
  what: 'request' | 'batch request',
  Err: ErrorClass = DepthSourceError,
  emptyErrorMessage = 'ENC Direct error: unspecified',
): Promise<EncAnswer> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Err(`ENC Direct request timed out after ${limitMs} ms`)), limitMs);
  });
  let status: number;
  let text: string;
  try {
    const res = await Promise.race([services.fetch(url, { ...init, timeoutMs: limitMs }), timeout]);
    status = res.status;
    if (!res.ok) throw new Err(`ENC Direct HTTP ${res.status}`, res.status);
    text = await Promise.race([res.text(), timeout]);
  } catch (e) {
    if (e instanceof Err) throw e;
    throw new Err(`ENC Direct ${what} failed: ${messageOf(e)}`);
  } finally {
    clearTimeout(timer);
  }
  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch (e) {
    throw new Err(`ENC Direct returned unparseable JSON: ${messageOf(e)}`, status);
  }
  if (!body || typeof body !== 'object' || Array.isArray(body)) throw new Err('ENC Direct returned a non-object body', status);
  const o = body as Record<string, unknown>;
  if (o.error && typeof o.error === 'object') {
    const err = o.error as Record<string, unknown>;
    const code = typeof err.code === 'number' ? err.code : undefined;
    const message = typeof err.message === 'string' && err.message ? `ENC Direct error: ${err.message}` : emptyErrorMessage;
    throw new Err(message, code);
  }
  if (!Array.isArray(o.features)) throw new Err('ENC Direct response had no features array', status);
  const features: EncFeatureJson[] = [];
  for (const f of o.features) {
    if (!f || typeof f !== 'object') continue;
    const r = f as Record<string, unknown>;
    features.push({
      attributes: r.attributes && typeof r.attributes === 'object' ? (r.attributes as Record<string, unknown>) : {},
      geometry: r.geometry && typeof r.geometry === 'object' ? (r.geometry as Record<string, unknown>) : null,
    });
  }
  return { features, truncated: o.exceededTransferLimit === true };
}

const f6 = (n: number) => Number(n.toFixed(6));

/** The form of a polyline query over `points` (a single point is sent as a line to itself). */
export function polylineForm(points: readonly { lat: number; lon: number }[], fields: Record<string, string>): string {
  const path = points.map((p) => [f6(p.lon), f6(p.lat)]);
  if (path.length === 1) path.push(path[0]);
  const geometry = JSON.stringify({ paths: [path], spatialReference: { wkid: 4326 } });
  return new URLSearchParams({
    geometry,
    geometryType: 'esriGeometryPolyline',
    inSR: '4326',
    spatialRel: 'esriSpatialRelIntersects',
    f: 'json',
    ...fields,
  }).toString();
}

export const FORM_HEADERS = { 'Content-Type': 'application/x-www-form-urlencoded' };

export function num(v: unknown): number | null {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v))) return Number(v);
  return null;
}
