// What the route engine reaches outside itself, passed in as one record so tests hand in
// fakes: the LAN-capable fetch for the API host's tiles and for ENC Direct, the page's plain
// fetch for the vector chart tiles, the two hosts, and the clock for the pacing of ENC
// Direct and the time limits.

import { DEFAULT_WORKER_URL } from '../../core/base/constants';
import { messageOf } from '../../core/base/guards';
import { nativeFetch } from '../../shell';

export interface RouteRequestInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  timeoutMs?: number;
}

export interface RouteResponse {
  ok: boolean;
  status: number;
  text(): Promise<string>;
}

export type RouteFetch = (url: string, init?: RouteRequestInit) => Promise<RouteResponse>;

export interface ChartTileResponse {
  ok: boolean;
  status: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export type ChartTileFetch = (url: string) => Promise<ChartTileResponse>;

/** NOAA's ENC Direct host: a build setting (the content security policy names the same host). */
export const ENC_DIRECT_BASE: string = (
  (typeof import.meta.env?.VITE_QB_NOAA_ENC === 'string' && import.meta.env.VITE_QB_NOAA_ENC.trim()) ||
  'https://encdirect.noaa.gov'
).replace(/\/+$/, '');

/**
 * The host of the product's route tiles (routing graph, land mask, depth, survey bathymetry,
 * vector chart): the API host, unless the build names another (local mode points it at its
 * chart stand-in).
 */
export const ROUTE_TILES_BASE: string = (
  (typeof import.meta.env?.VITE_QB_ROUTE_TILES === 'string' && import.meta.env.VITE_QB_ROUTE_TILES.trim()) ||
  DEFAULT_WORKER_URL
).replace(/\/+$/, '');

export const ENC_HARBOUR_PATH = '/arcgis/rest/services/encdirect/enc_harbour/MapServer';
export const ENC_COASTAL_PATH = '/arcgis/rest/services/encdirect/enc_coastal/MapServer';

export const REQUEST_LIMIT_MS = 45_000;

export interface RouteServices {
  /** Tiles on the API host and ENC Direct queries. */
  fetch: RouteFetch;
  /** The vector chart tiles of the land test. */
  chartFetch: ChartTileFetch;
  /** The API host (no trailing slash). */
  apiBase: string;
  encHarbourUrl: string;
  encCoastalUrl: string;
  sleep(ms: number): Promise<void>;
  now(): number;
  /** The limit of one tile or ENC Direct request. */
  requestLimitMs: number;
}

export function routeServices(over: Partial<RouteServices> = {}): RouteServices {
  return {
    fetch: (url, init) => nativeFetch(url, init ?? {}),
    chartFetch: (url) => globalThis.fetch(url),
    apiBase: ROUTE_TILES_BASE,
    encHarbourUrl: ENC_DIRECT_BASE + ENC_HARBOUR_PATH,
    encCoastalUrl: ENC_DIRECT_BASE + ENC_COASTAL_PATH,
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => Date.now(),
    requestLimitMs: REQUEST_LIMIT_MS,
    ...over,
  };
}

/** Settles with the promise, or rejects "timed out after N ms" first. */
export function withLimit<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms`)), ms);
    promise.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

export class HttpStatusError extends Error {
  constructor(readonly status: number) {
    super(`HTTP ${status}`);
  }
}

/** The body of a successful answer within the limit; an HTTP failure throws `HttpStatusError`. */
export async function fetchText(services: RouteServices, url: string, init: RouteRequestInit = {}, limitMs?: number): Promise<string> {
  const ms = limitMs ?? services.requestLimitMs;
  return withLimit(
    (async () => {
      const res = await services.fetch(url, { ...init, timeoutMs: ms });
      if (!res.ok) throw new HttpStatusError(res.status);
      return res.text();
    })(),
    ms,
  );
}

export async function fetchJson(services: RouteServices, url: string, init: RouteRequestInit = {}, limitMs?: number): Promise<unknown> {
  const text = await fetchText(services, url, init, limitMs);
  try {
    return JSON.parse(text);
  } catch (e) {
    throw new Error(`unparseable JSON (${messageOf(e)})`);
  }
}
