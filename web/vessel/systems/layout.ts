// The dashboard's layout per vessel on this device: the tiles' order, the hidden ones and
// the double-width ones, and the chosen history range. The operations are pure; only the
// read and write helpers touch web storage, and both treat unreadable text as empty.

import { isPlainObject } from '../../core/base/guards';
import { getWebStorage, readKey, writeKey, type StorageLike } from '../../core/base/webStorage';

export interface DashLayout {
  order: string[];
  hidden: string[];
  wide: string[];
}

export const LAYOUT_KEY = 'lt_dash_layout';
export const RANGE_KEY = 'lt_dash_range';

export const emptyLayout = (): DashLayout => ({ order: [], hidden: [], wide: [] });

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

function readAll(storage: StorageLike): Record<string, unknown> {
  const raw = readKey(LAYOUT_KEY, storage);
  if (!raw) return {};
  try {
    const parsed = JSON.parse(raw) as unknown;
    return isPlainObject(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

export function readLayout(vid: string, storage: StorageLike = getWebStorage()): DashLayout {
  const all = readAll(storage);
  const mine = Object.hasOwn(all, vid) ? all[vid] : undefined;
  if (!isPlainObject(mine)) return emptyLayout();
  return { order: texts(mine.order), hidden: texts(mine.hidden), wide: texts(mine.wide) };
}

export function writeLayout(vid: string, layout: DashLayout, storage: StorageLike = getWebStorage()): void {
  const all = readAll(storage);
  all[vid] = { order: [...layout.order], hidden: [...layout.hidden], wide: [...layout.wide] };
  writeKey(LAYOUT_KEY, JSON.stringify(all), storage);
}

/** Drops this vessel's layout; other vessels' layouts stay. */
export function resetLayout(vid: string, storage: StorageLike = getWebStorage()): void {
  const all = readAll(storage);
  if (!Object.hasOwn(all, vid)) return;
  delete all[vid];
  writeKey(LAYOUT_KEY, JSON.stringify(all), storage);
}

/** The stored order's ids that still exist, then the remaining ids in their natural order. */
export function orderTiles(ids: readonly string[], layout: DashLayout): string[] {
  const existing = new Set(ids);
  const seen = new Set<string>();
  const out: string[] = [];
  for (const id of layout.order) {
    if (existing.has(id) && !seen.has(id)) {
      seen.add(id);
      out.push(id);
    }
  }
  for (const id of ids) if (!seen.has(id)) out.push(id);
  return out;
}

const toggled = (list: readonly string[], id: string): string[] =>
  list.includes(id) ? list.filter((x) => x !== id) : [...list, id];

export const toggleHidden = (layout: DashLayout, id: string): DashLayout => ({ ...layout, hidden: toggled(layout.hidden, id) });
export const toggleWide = (layout: DashLayout, id: string): DashLayout => ({ ...layout, wide: toggled(layout.wide, id) });

/** The grid column span of a tile: double when wide and the grid has room for it. */
export const gridSpan = (layout: DashLayout, id: string, columns: number): string | undefined =>
  layout.wide.includes(id) && columns >= 2 ? 'span 2' : undefined;

/** The visible tiles in their order. */
export const visibleTiles = (ids: readonly string[], layout: DashLayout): string[] =>
  orderTiles(ids, layout).filter((id) => !layout.hidden.includes(id));

/**
 * Swaps a tile with its visible neighbour one step earlier (-1) or later (+1); hidden tiles
 * keep their places. A tile that is not visible, or has no neighbour that way, is unchanged.
 */
export function moveTile(ids: readonly string[], layout: DashLayout, id: string, step: -1 | 1): DashLayout {
  const ordered = orderTiles(ids, layout);
  const visible = ordered.filter((x) => !layout.hidden.includes(x));
  const at = visible.indexOf(id);
  const other = at < 0 ? undefined : visible[at + step];
  if (other === undefined) return layout;
  const i = ordered.indexOf(id);
  const j = ordered.indexOf(other);
  const order = [...ordered];
  order[i] = other;
  order[j] = id;
  return { ...layout, order };
}

export type DashRange = '1h' | '6h' | '24h' | 'all';

export const RANGES: readonly { key: DashRange; label: string; ms: number }[] = Object.freeze([
  { key: '1h', label: '1 h', ms: 60 * 60_000 },
  { key: '6h', label: '6 h', ms: 6 * 60 * 60_000 },
  { key: '24h', label: '24 h', ms: 24 * 60 * 60_000 },
  { key: 'all', label: '48 h', ms: 48 * 60 * 60_000 },
]);

/** A stored range; anything other than the four keys reads as "all". */
export function parseRange(value: unknown): DashRange {
  return RANGES.find((r) => r.key === value)?.key ?? 'all';
}

export const rangeInfo = (key: DashRange) => RANGES.find((r) => r.key === key) ?? RANGES[RANGES.length - 1];

export const readRange = (storage: StorageLike = getWebStorage()): DashRange => parseRange(readKey(RANGE_KEY, storage));

export function writeRange(range: DashRange, storage: StorageLike = getWebStorage()): void {
  writeKey(RANGE_KEY, range, storage);
}
