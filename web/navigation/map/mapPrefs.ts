// The map's device-local preferences: which base view and which overlays, stored as one
// JSON record under `lt_map_view`. Older copies kept three keys; they are read once,
// carried over and removed.

import { getWebStorage, type StorageLike } from '../../core/base/webStorage';

export type MapViewId = 'chart' | 'hybrid' | 'satellite' | 'street' | 'relief';

export interface MapView {
  id: MapViewId;
  label: string;
  /** The attribution the view starts from. */
  attribution: string;
}

export const MAP_VIEWS: readonly MapView[] = Object.freeze([
  { id: 'chart', label: 'Chart', attribution: '© OpenStreetMap · NOAA' },
  { id: 'hybrid', label: 'Hybrid', attribution: 'USGS/USDA imagery · © OpenStreetMap · NOAA' },
  { id: 'satellite', label: 'Satellite', attribution: 'USGS/USDA imagery' },
  { id: 'street', label: 'Street', attribution: '© OpenStreetMap' },
  { id: 'relief', label: 'Relief', attribution: '© OpenStreetMap · NOAA NCEI' },
]);

/** The views in which the product's chart is drawn. */
export function isChartView(view: MapViewId): boolean {
  return view === 'chart' || view === 'hybrid';
}

export interface MapPrefs {
  view: MapViewId;
  /** The USACE inland river charts on top. */
  ienc: boolean;
  seamarks: boolean;
  /** Percent, 30..100. */
  reliefOpacity: number;
}

export const MAP_PREFS_KEY = 'lt_map_view';
export const LEGACY_MAP_BASE_KEY = 'lt_map_base';
export const LEGACY_MAP_OVERLAYS_KEY = 'lt_map_overlays';
export const LEGACY_MAP_NOAA_KEY = 'lt_map_noaa_charts';

export const DEFAULT_MAP_PREFS: Readonly<MapPrefs> = Object.freeze({
  view: 'hybrid',
  ienc: false,
  seamarks: true,
  reliefOpacity: 100,
});

export function clampReliefOpacity(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return DEFAULT_MAP_PREFS.reliefOpacity;
  return Math.min(100, Math.max(30, Math.round(value)));
}

/** A stored record read field by field: anything unknown falls back to its default. */
export function normaliseMapPrefs(raw: unknown): MapPrefs {
  const r = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const view = MAP_VIEWS.some((v) => v.id === r.view) ? (r.view as MapViewId) : DEFAULT_MAP_PREFS.view;
  return {
    view,
    ienc: typeof r.ienc === 'boolean' ? r.ienc : DEFAULT_MAP_PREFS.ienc,
    seamarks: typeof r.seamarks === 'boolean' ? r.seamarks : DEFAULT_MAP_PREFS.seamarks,
    reliefOpacity: clampReliefOpacity(r.reliefOpacity),
  };
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The preferences an older copy's three keys meant. */
function fromLegacy(base: string | null, overlaysText: string | null, noaa: string | null): MapPrefs {
  const list = parseJson(overlaysText);
  const overlays = Array.isArray(list) ? list.filter((x): x is string => typeof x === 'string') : [];
  let view: MapViewId = 'chart';
  if (noaa === '0') view = overlays.includes('bathy') ? 'relief' : base === 'imagery' ? 'satellite' : 'street';
  return { ...DEFAULT_MAP_PREFS, view, ienc: overlays.includes('ienc') };
}

export function writeMapPrefs(prefs: MapPrefs, storage: StorageLike = getWebStorage()): void {
  try {
    storage.setItem(MAP_PREFS_KEY, JSON.stringify(normaliseMapPrefs(prefs)));
  } catch {
    // A full or refused storage keeps the choice for this page only.
  }
}

/** The stored preferences; an older copy's keys are carried over (and removed) on the way. */
export function readMapPrefs(storage: StorageLike = getWebStorage()): MapPrefs {
  const stored = storage.getItem(MAP_PREFS_KEY);
  if (stored !== null) return normaliseMapPrefs(parseJson(stored));
  const base = storage.getItem(LEGACY_MAP_BASE_KEY);
  const overlays = storage.getItem(LEGACY_MAP_OVERLAYS_KEY);
  const noaa = storage.getItem(LEGACY_MAP_NOAA_KEY);
  if (base === null && overlays === null && noaa === null) return { ...DEFAULT_MAP_PREFS };
  const prefs = fromLegacy(base, overlays, noaa);
  writeMapPrefs(prefs, storage);
  for (const key of [LEGACY_MAP_BASE_KEY, LEGACY_MAP_OVERLAYS_KEY, LEGACY_MAP_NOAA_KEY]) storage.removeItem(key);
  return prefs;
}
