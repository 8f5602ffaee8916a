// The metadata of the product's chart and survey tiles on the API host: read once per page
// load, past the cache, and checked field by field (an unusable answer turns those layers
// off rather than drawing from a half-read record).

import { DEFAULT_SURVEY_LABEL } from './mapTexts';

export interface ChartMeta {
  maxZoom: number;
  /** Appended to the tile addresses so a new chart is not served from the cache. */
  version: number | null;
}

export interface SurveyMeta {
  minZoom: number;
  maxZoom: number;
  bounds: [number, number, number, number];
  version: number;
  /** Tile keys of zoom 9 ("9/x/y") the survey covers. */
  covered: ReadonlySet<string>;
  label: string;
  /** The survey's dashed edge: polylines of [lon, lat]. */
  edge: number[][][];
}

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function parseChartMeta(raw: unknown): ChartMeta | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (!isNum(r.maxZoom)) return null;
  return { maxZoom: r.maxZoom, version: isNum(r.numTiles) ? r.numTiles : null };
}

const isLonLat = (p: unknown): p is number[] => Array.isArray(p) && p.length >= 2 && isNum(p[0]) && isNum(p[1]);

export function parseSurveyMeta(raw: unknown): SurveyMeta | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (!isNum(r.minZoom) || !isNum(r.maxZoom) || !Array.isArray(r.covered)) return null;
  if (!Array.isArray(r.bounds) || r.bounds.length !== 4 || !r.bounds.every(isNum)) return null;
  const edge = Array.isArray(r.edge)
    ? r.edge.filter((line): line is number[][] => Array.isArray(line) && line.length >= 2 && line.every(isLonLat))
    : [];
  return {
    minZoom: r.minZoom,
    maxZoom: r.maxZoom,
    bounds: r.bounds as [number, number, number, number],
    version: isNum(r.version) ? r.version : 0,
    covered: new Set(r.covered.filter((k): k is string => typeof k === 'string')),
    label: typeof r.label === 'string' ? r.label : DEFAULT_SURVEY_LABEL,
    edge: edge.map((line) => line.map((p) => [p[0], p[1]])),
  };
}

export type JsonFetch = (url: string) => Promise<unknown>;

async function fetchJsonNoCache(url: string): Promise<unknown> {
  const res = await fetch(url, { cache: 'no-store' });
  if (!res.ok) throw new Error(`${url}: ${res.status}`);
  return res.json();
}

const once = new Map<string, Promise<unknown>>();

/** A JSON document fetched at most once per page load; a failure reads as null. */
export function fetchOncePerLoad(url: string, fetchJson: JsonFetch = fetchJsonNoCache): Promise<unknown> {
  let p = once.get(url);
  if (!p) {
    p = fetchJson(url).catch(() => null);
    once.set(url, p);
  }
  return p;
}

/** Forgets what was fetched (tests). */
export function forgetFetchedMapDocuments(): void {
  once.clear();
}
