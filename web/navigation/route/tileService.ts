// The product's tiled JSON services (routing graph, land mask, depth, survey bathymetry) all
// work alike: "/tiles/<name>/meta.json" declares coverage regions, a zoom and a version; the
// tiles of that zoom covering the overlap of each region with the box are fetched one after
// another, a failed tile recorded while the rest go on.

import { boxIntersection, readBox, tileName, tilesCovering, type TileKey } from './geo';
import { messageOf } from '../../core/base/guards';
import { fetchJson, HttpStatusError, type RouteServices } from './services';
import type { Box } from './vocabulary';

export interface TileServiceMeta {
  regions: Box[];
  zoom: number;
  version: number | string;
  raw: Record<string, unknown>;
}

export type TileServiceLoad =
  | { status: 'missing'; httpStatus: number }
  | { status: 'unreachable'; message: string }
  | { status: 'unusable' }
  | { status: 'outside'; meta: TileServiceMeta }
  | {
      status: 'loaded';
      meta: TileServiceMeta;
      regions: Box[];
      tiles: { key: TileKey; body: unknown }[];
      failures: { key: TileKey; message: string }[];
    };

export function readTileMeta(v: unknown): TileServiceMeta | null {
  if (!v || typeof v !== 'object') return null;
  const raw = v as Record<string, unknown>;
  if (typeof raw.zoom !== 'number' || !Number.isInteger(raw.zoom) || raw.zoom < 0 || raw.zoom > 22) return null;
  const regions = Array.isArray(raw.regions) ? raw.regions.map(readBox).filter((b): b is Box => b !== null) : [];
  const version = typeof raw.version === 'number' || typeof raw.version === 'string' ? raw.version : 0;
  return { regions, zoom: raw.zoom, version, raw };
}

export function tileUrl(services: RouteServices, name: string, key: TileKey, version: number | string): string {
  return `${services.apiBase}/tiles/${name}/${tileName(key)}.json?v=${encodeURIComponent(String(version))}`;
}

export async function loadTileService(
  services: RouteServices,
  name: string,
  box: Box,
  limitMs?: number,
): Promise<TileServiceLoad> {
  let metaBody: unknown;
  try {
    metaBody = await fetchJson(services, `${services.apiBase}/tiles/${name}/meta.json`, {}, limitMs);
  } catch (e) {
    // Only an answer that says there is no such service means running without it; a server
    // error or no answer says nothing about what the service would have held.
    if (e instanceof HttpStatusError && (e.status === 404 || e.status === 410)) return { status: 'missing', httpStatus: e.status };
    return { status: 'unreachable', message: messageOf(e) };
  }
  const meta = readTileMeta(metaBody);
  if (!meta) return { status: 'unusable' };
  const regions: Box[] = [];
  const seen = new Set<string>();
  const keys: TileKey[] = [];
  for (const region of meta.regions) {
    const overlap = boxIntersection(region, box);
    if (!overlap) continue;
    regions.push(region);
    for (const key of tilesCovering(overlap, meta.zoom)) {
      const k = tileName(key);
      if (!seen.has(k)) {
        seen.add(k);
        keys.push(key);
      }
    }
  }
  if (!regions.length) return { status: 'outside', meta };
  const tiles: { key: TileKey; body: unknown }[] = [];
  const failures: { key: TileKey; message: string }[] = [];
  for (const key of keys) {
    try {
      tiles.push({ key, body: await fetchJson(services, tileUrl(services, name, key, meta.version), {}, limitMs) });
    } catch (e) {
      failures.push({ key, message: messageOf(e) });
    }
  }
  return { status: 'loaded', meta, regions, tiles, failures };
}
