// The fetch that reaches devices on the vessel network (Shelly, routers, the hub's LAN
// door, GPS sources). The desktop web view may not speak plain HTTP, so such URLs go
// through the guarded native `lan_http_request`; failures are reworded into one sentence
// that names the device's address and the time waited instead of a socket error.

import { hasShellIpc, invokeNative } from './bridge';
import { shellEnvironment } from './environment';
import { shellHttpFetch } from './httpPlugin';
import { headerLookup, lanResponse, type LanResponse } from './lanResponse';
import { mobileDataText, mobileHttp, mobileRequest, type RequestOptions } from './mobileShell';

export interface NativeFetchOptions extends RequestOptions {
  timeoutMs?: number | null;
}

/** The native side's answer to `lan_http_request`. */
export interface LanHttpResponse {
  status: number;
  body: string;
  /** Lower-case header name to value. */
  headers: Record<string, string>;
}

export type { LanResponse } from './lanResponse';

const DEFAULT_DEVICE_LIMIT_MS = 8000;

function lanFailure(url: string, failure: unknown): Error {
  return new Error(friendlyLanError(url, failure), { cause: failure });
}

export async function nativeFetch(url: string, options: NativeFetchOptions = {}): Promise<LanResponse> {
  const { timeoutMs, ...request } = options;

  const plugin = mobileHttp();
  if (plugin) {
    let res;
    try {
      res = await mobileRequest(plugin, url, request, timeoutMs ?? DEFAULT_DEVICE_LIMIT_MS);
    } catch (failure) {
      throw lanFailure(url, failure);
    }
    return lanResponse(res.status, mobileDataText(res.data), headerLookup(res.headers));
  }

  if (hasShellIpc()) {
    if (/^http:\/\//i.test(url)) {
      let res: LanHttpResponse;
      try {
        res = await invokeNative<LanHttpResponse>('lan_http_request', {
          url,
          method: request.method || 'GET',
          headers: request.headers ?? null,
          body: request.body ?? null,
          timeoutMs: timeoutMs ?? null,
        });
      } catch (failure) {
        throw lanFailure(url, failure);
      }
      return lanResponse(res.status, res.body, headerLookup(res.headers));
    }
    const env = shellEnvironment();
    const limited = timeoutMs != null && env.timeoutSignal != null;
    return shellHttpFetch(url, {
      ...request,
      timeoutMs: limited ? timeoutMs : null,
      signal: limited ? env.timeoutSignal!(timeoutMs) : undefined,
    });
  }

  // A browser or a hub-served copy: the page's own fetch, with no limit of ours.
  const res = await shellEnvironment().fetch(url, request);
  const withLookup = res as Response & Partial<Pick<LanResponse, 'getHeader'>>;
  if (typeof withLookup.getHeader !== 'function') {
    withLookup.getHeader = (name: string) => res.headers.get(name);
  }
  return withLookup as Response & LanResponse;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error == null) return '';
  const member = (error as { message?: unknown }).message;
  return String(member ?? error);
}

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return '';
  }
}

const AFTER_MS = /\s*\bafter\s+(\d+)\s*ms/i;

function formatDuration(ms: number): string {
  if (!Number.isFinite(ms) || ms < 0) return '';
  if (ms >= 60000) {
    const minutes = Math.round(ms / 60000);
    return `${minutes} ${minutes === 1 ? 'minute' : 'minutes'}`;
  }
  const seconds = Math.max(1, Math.round(ms / 1000));
  return `${seconds} ${seconds === 1 ? 'second' : 'seconds'}`;
}

const UNREACHABLE = [
  'failed to connect',
  'econnrefused',
  'connection refused',
  'connect timed out',
  'unable to resolve host',
  'no route to host',
  'ehostunreach',
  'enetunreach',
  'network is unreachable',
  // The HTTP client's own wording when no connection could be made at all.
  'error sending request for url',
];

const TIMED_OUT = /sockettimeout|\btimed?\s?out/i;

/** One sentence for a failed device request, naming the device's address and the time waited. */
export function friendlyLanError(url: string, error: unknown): string {
  const message = messageOf(error);
  const host = hostOf(url);
  const after = AFTER_MS.exec(message);
  const duration = after ? formatDuration(Number(after[1])) : '';
  const lower = message.toLowerCase();

  if (UNREACHABLE.some((phrase) => lower.includes(phrase))) {
    return `Couldn’t reach${host ? ` ${host}` : ''}${duration ? ` — no answer in ${duration}` : ''}.`;
  }
  if (TIMED_OUT.test(message)) {
    return `${host || 'The device'} didn’t answer${duration ? ` in ${duration}` : ' in time'}.`;
  }
  const rest = message.replace(AFTER_MS, duration ? ` after ${duration}` : '').trim();
  return rest || `Couldn’t reach${host ? ` ${host}` : ''}.`;
}
