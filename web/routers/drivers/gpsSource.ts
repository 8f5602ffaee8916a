// What the routers' GPS source reads share. A GPS source is a device record of its own
// (address, port and sign-in kept apart from any router record), read on a poll with one
// request and no session: the base address from its host and port, HTTP Basic from its
// sign-in, and the JSON of one answer within a shorter limit than a driver's session calls.

import { routersEnvironment } from '../routersEnvironment';
import type { RouterCredential } from './types';

/** A GPS source record's fields the readers use. */
export interface GpsSourceFields {
  gpsHost?: unknown;
  gpsPort?: unknown;
}

const SOURCE_LIMIT_MS = 5_000;

export const NO_ROUTER_ADDRESS = 'No router address configured.';

/** A GPS source's base address: HTTPS on 443, else plain HTTP; the port written unless 80 or 443. */
export function gpsSourceBase(host: unknown, port: unknown, defaultPort: number): string {
  const h = typeof host === 'string' ? host.trim() : '';
  if (!h) throw new Error(NO_ROUTER_ADDRESS);
  const p = typeof port === 'number' && port > 0 ? port : defaultPort;
  const scheme = p === 443 ? 'https' : 'http';
  return `${scheme}://${h}${p === 80 || p === 443 ? '' : `:${p}`}`;
}

function base64Utf8(text: string): string {
  let binary = '';
  for (const b of new TextEncoder().encode(text)) binary += String.fromCharCode(b);
  return btoa(binary);
}

/** HTTP Basic from the source's sign-in (user "admin" unless given); none without a password. */
export function gpsSourceBasicAuth(credential: RouterCredential): Record<string, string> {
  if (!credential.password) return {};
  return { Authorization: `Basic ${base64Utf8(`${credential.username || 'admin'}:${credential.password}`)}` };
}

/** One request to a GPS source: its JSON (null when it is not JSON); a non-2xx answer is "HTTP <status>". */
export async function gpsSourceJson(
  url: string,
  init: { method?: 'GET' | 'POST'; headers?: Record<string, string>; body?: string } = {},
): Promise<unknown> {
  const res = await routersEnvironment().common.lanFetch(url, {
    method: init.method ?? 'GET',
    headers: init.headers,
    body: init.body,
    timeoutMs: SOURCE_LIMIT_MS,
  });
  if (res.status < 200 || res.status > 299) throw new Error(`HTTP ${res.status}`);
  const text = await res.text();
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}
