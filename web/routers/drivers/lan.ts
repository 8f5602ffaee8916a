// What every LAN driver shares: the refusal in a build that cannot reach the vessel
// network, one request through the LAN fetch, and the readers that accept the routers'
// numbers as numbers or numeric texts.

import { isPlainObject } from '../../core/base/guards';
import { BROWSER_LAN_UNAVAILABLE } from '../../shell/index';
import { type RouterAnswer, routersEnvironment } from '../routersEnvironment';
import { RouterError } from './types';

export { isPlainObject as isRecord };

export const DRIVER_LIMIT_MS = 8000;

export function requireLan(): void {
  if (!routersEnvironment().common.canDialLan()) throw new RouterError(BROWSER_LAN_UNAVAILABLE);
}

export interface LanRequest {
  method?: 'GET' | 'POST';
  headers?: Record<string, string>;
  body?: string;
  timeoutMs?: number;
}

export async function lanRequest(url: string, req: LanRequest = {}): Promise<RouterAnswer> {
  requireLan();
  return routersEnvironment().common.lanFetch(url, {
    method: req.method ?? 'GET',
    headers: req.headers,
    body: req.body,
    timeoutMs: req.timeoutMs ?? DRIVER_LIMIT_MS,
  });
}

/** The answer's JSON, or undefined when it is not JSON. */
export async function jsonOf(answer: RouterAnswer): Promise<unknown> {
  let text: string;
  try {
    text = await answer.text();
  } catch {
    return undefined;
  }
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** A number, or a numeric text; anything else is absent. */
export function numberOf(v: unknown): number | undefined {
  if (typeof v === 'number') return Number.isFinite(v) ? v : undefined;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v.trim());
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

/** A number only (the Quaybright OS agent sends numbers as numbers). */
export const strictNumberOf = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/** A non-empty text, else absent. */
export const textOf = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

export const recordOf = (v: unknown): Record<string, unknown> => (isPlainObject(v) ? v : {});
export const listOf = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** A base URL: https only for `httpsPort`, the port written unless 80 or 443. */
export function baseUrl(host: unknown, port: unknown, defaultPort: number, scheme: (port: number) => 'http' | 'https'): string {
  const h = typeof host === 'string' ? host.trim() : '';
  if (!h) throw new RouterError('No router address configured.');
  const p = numberOf(port) ?? defaultPort;
  const shown = p === 80 || p === 443 ? '' : `:${p}`;
  return `${scheme(p)}://${h}${shown}`;
}

/** Drops the fields that are undefined, so answers carry only what the router said. */
export function present<T extends Record<string, unknown>>(o: T): T {
  for (const k of Object.keys(o)) if (o[k] === undefined) delete o[k];
  return o;
}
