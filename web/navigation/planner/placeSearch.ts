// Place search over a public Photon geocoder (OpenStreetMap data). The service asks its users
// for at most one request a second and an identifying User-Agent: requests reserve slots
// 1 s apart, answers are cached, and the User-Agent goes out through the desktop shell's
// native fetch (a browser's fetch may not set it).

import { isDesktopShell, nativeFetch } from '../../shell';
import { messageOf } from '../../core/base/guards';
import { newPlaceId } from '../route/tripRoute';

/** The place search service: a build setting. */
export const PLACE_SEARCH_URL: string = (
  (typeof import.meta.env?.VITE_QB_PLACE_SEARCH_URL === 'string' && import.meta.env.VITE_QB_PLACE_SEARCH_URL.trim()) ||
  'https://photon.komoot.io/api'
).replace(/\/+$/, '');

/** The User-Agent the service sees: a build setting. */
export const PLACE_SEARCH_USER_AGENT: string =
  (typeof import.meta.env?.VITE_QB_PLACE_SEARCH_USER_AGENT === 'string' && import.meta.env.VITE_QB_PLACE_SEARCH_USER_AGENT.trim()) ||
  'Quaybright (https://quorbit.com)';

export const MIN_QUERY_CHARS = 3;
export const PLACE_SEARCH_LIMIT = 6;
export const PLACE_SEARCH_SPACING_MS = 1000;
export const PLACE_SEARCH_TIMEOUT_MS = 8000;
const CACHE_SIZE = 200;

export interface Place {
  id: string;
  label: string;
  address: string;
  lat: number;
  lon: number;
  kind: string;
  osmKey: string;
  osmValue: string;
  countryCode: string;
}

export class PlaceSearchError extends Error {
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
    this.name = 'PlaceSearchError';
  }
}

export interface PlaceFetchResponse {
  ok: boolean;
  status: number;
  text(): Promise<string>;
}

export type PlaceFetch = (url: string, init: { headers: Record<string, string>; timeoutMs: number }) => Promise<PlaceFetchResponse>;

export interface PlaceSearchDeps {
  fetch: PlaceFetch;
  url: string;
  userAgent: string;
  now(): number;
  sleep(ms: number): Promise<void>;
  timeoutMs?: number;
}

export interface PlaceSearchOptions {
  bias?: { lat: number; lon: number } | null;
  limit?: number;
}

export type PlaceSearch = (query: string, options?: PlaceSearchOptions) => Promise<Place[]>;

export const normaliseQuery = (q: string): string => q.trim().replace(/\s+/g, ' ');

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');

/** The places of a Photon answer; features without a usable position are skipped. */
export function placesOf(features: readonly unknown[]): Place[] {
  const out: Place[] = [];
  for (const f of features) {
    if (!f || typeof f !== 'object') continue;
    const g = (f as { geometry?: { coordinates?: unknown } }).geometry;
    const c = Array.isArray(g?.coordinates) ? g.coordinates : null;
    const lon = c && typeof c[0] === 'number' ? c[0] : NaN, lat = c && typeof c[1] === 'number' ? c[1] : NaN;
    if (!Number.isFinite(lat) || !Number.isFinite(lon) || Math.abs(lat) > 90 || Math.abs(lon) > 180) continue;
    const p = ((f as { properties?: unknown }).properties ?? {}) as Record<string, unknown>;
    const name = text(p.name);
    const street = [text(p.housenumber), text(p.street)].filter(Boolean).join(' ');
    const address = [name ? street : '', text(p.city), text(p.state), text(p.country)].filter(Boolean).join(', ');
    out.push({
      id: `${text(p.osm_type)}${text(p.osm_id)}#${out.length}`,
      label: name || street,
      address,
      lat,
      lon,
      kind: text(p.type),
      osmKey: text(p.osm_key),
      osmValue: text(p.osm_value),
      countryCode: text(p.countrycode),
    });
  }
  return out;
}

export function createPlaceSearch(deps: PlaceSearchDeps): PlaceSearch {
  const cache = new Map<string, Place[]>();
  let nextSlot = -Infinity;
  const timeoutMs = deps.timeoutMs ?? PLACE_SEARCH_TIMEOUT_MS;

  const request = async (url: string): Promise<PlaceFetchResponse> => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new PlaceSearchError(`Photon request timed out after ${timeoutMs} ms`)), timeoutMs);
    });
    try {
      return await Promise.race([deps.fetch(url, { headers: { 'User-Agent': deps.userAgent }, timeoutMs }), timeout]);
    } catch (e) {
      if (e instanceof PlaceSearchError) throw e;
      throw new PlaceSearchError(`Photon request failed: ${messageOf(e)}`);
    } finally {
      clearTimeout(timer);
    }
  };

  return async (query, options = {}) => {
    const q = normaliseQuery(query);
    if (q.length < MIN_QUERY_CHARS) throw new PlaceSearchError(`Query must be at least ${MIN_QUERY_CHARS} characters after trimming`);
    const limit = options.limit ?? PLACE_SEARCH_LIMIT;
    const bias = options.bias && Number.isFinite(options.bias.lat) && Number.isFinite(options.bias.lon) ? options.bias : null;
    const key = [q.toLowerCase(), bias ? `${bias.lat.toFixed(2)},${bias.lon.toFixed(2)}` : '-', limit].join('|');
    const hit = cache.get(key);
    if (hit) return hit;

    const params = new URLSearchParams({ q, limit: String(limit) });
    if (bias) {
      params.set('lat', String(bias.lat));
      params.set('lon', String(bias.lon));
      params.set('zoom', '12');
      params.set('location_bias_scale', '0.4');
    }
    // Each request takes the later of now and one second after the previous one's slot.
    const slot = Math.max(deps.now(), nextSlot + PLACE_SEARCH_SPACING_MS);
    nextSlot = slot;
    const wait = slot - deps.now();
    if (wait > 0) await deps.sleep(wait);

    const res = await request(`${deps.url}?${params.toString()}`);
    if (!res.ok) throw new PlaceSearchError(`Photon HTTP ${res.status}`, res.status);
    let body: unknown;
    try {
      body = JSON.parse(await res.text());
    } catch (e) {
      throw new PlaceSearchError(`Photon returned unparseable JSON: ${messageOf(e)}`, res.status);
    }
    if (!body || typeof body !== 'object' || Array.isArray(body)) throw new PlaceSearchError('Photon returned a non-object body', res.status);
    const o = body as Record<string, unknown>;
    if (!Array.isArray(o.features)) {
      if (typeof o.message === 'string' && o.message) throw new PlaceSearchError(`Photon error: ${o.message}`, res.status);
      throw new PlaceSearchError('Photon response had no features array', res.status);
    }
    const places = placesOf(o.features);
    cache.set(key, places);
    if (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value as string);
    return places;
  };
}

/** The page's fetch for the geocoder: the shell's native fetch (with the User-Agent) where there is one. */
const defaultPlaceFetch: PlaceFetch = async (url, init) => {
  if (isDesktopShell()) return nativeFetch(url, { headers: init.headers, timeoutMs: init.timeoutMs });
  const res = await globalThis.fetch(url, { signal: AbortSignal.timeout(init.timeoutMs) });
  return { ok: res.ok, status: res.status, text: () => res.text() };
};

let shared: PlaceSearch | null = null;

/** The page's one place search, so the one-request-a-second spacing holds across fields. */
export const placeSearch: PlaceSearch = (query, options) => {
  shared ??= createPlaceSearch({
    fetch: defaultPlaceFetch,
    url: PLACE_SEARCH_URL,
    userAgent: PLACE_SEARCH_USER_AGENT,
    now: () => Date.now(),
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  });
  return shared(query, options);
};

export interface ChosenPlace {
  id: string;
  name: string;
  lat: number;
  lon: number;
}

export function chosenPlace(place: Place, makeId: () => string = newPlaceId): ChosenPlace {
  return { id: makeId(), name: place.label, lat: place.lat, lon: place.lon };
}

// ---- Suggestions as the field runs them -------------------------------------------------------

export type SuggestionState =
  | { kind: 'idle' }
  | { kind: 'searching'; query: string }
  | { kind: 'results'; query: string; places: Place[] }
  | { kind: 'failed'; query: string; message: string };

export interface SuggestionRunner {
  /** The field's text changed. */
  input(text: string): void;
  dispose(): void;
}

/**
 * Runs a search 350 ms after typing stops, from 3 characters on; an answer that arrives after
 * a newer search started is dropped.
 */
export function createSuggestionRunner(
  search: PlaceSearch,
  options: { bias?: () => { lat: number; lon: number } | null; delayMs?: number },
  onState: (s: SuggestionState) => void,
): SuggestionRunner {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let generation = 0;
  const delayMs = options.delayMs ?? 350;
  return {
    input(textIn) {
      clearTimeout(timer);
      const gen = ++generation;
      const q = normaliseQuery(textIn);
      if (q.length < MIN_QUERY_CHARS) {
        onState({ kind: 'idle' });
        return;
      }
      timer = setTimeout(() => {
        onState({ kind: 'searching', query: q });
        search(q, { bias: options.bias?.() ?? null }).then(
          (places) => gen === generation && onState({ kind: 'results', query: q, places }),
          (e: unknown) => gen === generation && onState({ kind: 'failed', query: q, message: messageOf(e) }),
        );
      }, delayMs);
    },
    dispose() {
      clearTimeout(timer);
      generation++;
    },
  };
}
