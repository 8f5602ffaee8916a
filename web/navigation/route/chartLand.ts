// Land as the product's vector chart draws it: the zoom-14 tiles of a box, decoded once, and
// a test answering whether a point lies on an `lndare` polygon that no `depare` polygon of a
// higher band covers. Piers, breakwalls and spits the routing graph's sources are too coarse
// to hold show up here.

import { VectorTile } from '@mapbox/vector-tile';
import { PbfReader } from 'pbf';

import { lonToTileX, latToTileY, tileCount, tilesCovering } from './geo';
import type { RouteServices } from './services';
import type { Box } from './vocabulary';

export const CHART_LAND_ZOOM = 14;
export const CHART_LAND_MAX_TILES = 48;

interface TilePolygon {
  rings: { x: number; y: number }[][];
  band: number;
  minX: number;
  maxX: number;
  minY: number;
  maxY: number;
}

interface DecodedTile {
  extent: number;
  land: TilePolygon[];
  depth: TilePolygon[];
}

export type ChartLandTest = (lon: number, lat: number) => boolean;

function polygonsOf(tile: VectorTile, name: string): TilePolygon[] {
  const layer = tile.layers[name];
  if (!layer) return [];
  const out: TilePolygon[] = [];
  for (let i = 0; i < layer.length; i++) {
    const f = layer.feature(i);
    if (f.type !== 3) continue;
    const rings = f.loadGeometry().map((ring) => ring.map((p) => ({ x: p.x, y: p.y })));
    const band = typeof f.properties.band === 'number' ? f.properties.band : 4;
    let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
    for (const r of rings)
      for (const p of r) {
        minX = Math.min(minX, p.x);
        maxX = Math.max(maxX, p.x);
        minY = Math.min(minY, p.y);
        maxY = Math.max(maxY, p.y);
      }
    out.push({ rings, band, minX, maxX, minY, maxY });
  }
  return out;
}

function contains(poly: TilePolygon, x: number, y: number): boolean {
  if (x < poly.minX || x > poly.maxX || y < poly.minY || y > poly.maxY) return false;
  let inside = false;
  for (const ring of poly.rings) {
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
      const yi = ring[i].y, yj = ring[j].y;
      if (yi > y !== yj > y && x < ring[j].x + ((y - yj) / (yi - yj)) * (ring[i].x - ring[j].x)) inside = !inside;
    }
  }
  return inside;
}

/**
 * A land test over the box's chart tiles, or null when the box needs more than 48 tiles or a
 * tile failed with anything but 404 or 204 (which, like an empty body, mean no data there).
 */
export async function chartLandTest(box: Box, services: RouteServices): Promise<ChartLandTest | null> {
  return (await readChartLand(box, services)).test;
}

/**
 * The land test and, apart, why it could not be made: a box of more than 48 tiles is no test
 * and no failure (the check is not attempted), a tile that failed or could not be decoded is
 * a failure (the check was attempted and did not happen).
 */
export async function readChartLand(box: Box, services: RouteServices): Promise<{ test: ChartLandTest | null; failure: string | null }> {
  const z = CHART_LAND_ZOOM;
  if (tileCount(box, z) > CHART_LAND_MAX_TILES) return { test: null, failure: null };
  const tiles = new Map<string, DecodedTile>();
  for (const t of tilesCovering(box, z)) {
    const name = `chart tile ${z}/${t.x}/${t.y}`;
    let bytes: ArrayBuffer;
    try {
      const res = await services.chartFetch(`${services.apiBase}/tiles/chart/${z}/${t.x}/${t.y}.mvt`);
      if (res.status === 404 || res.status === 204) continue;
      if (!res.ok) return { test: null, failure: `${name}: FAILED — HTTP ${res.status}` };
      bytes = await res.arrayBuffer();
    } catch (e) {
      return { test: null, failure: `${name}: FAILED — ${e instanceof Error ? e.message : String(e)}` };
    }
    if (bytes.byteLength === 0) continue;
    try {
      const vt = new VectorTile(new PbfReader(new Uint8Array(bytes)));
      const extent = vt.layers.lndare?.extent ?? vt.layers.depare?.extent ?? 4096;
      tiles.set(`${t.x}/${t.y}`, { extent, land: polygonsOf(vt, 'lndare'), depth: polygonsOf(vt, 'depare') });
    } catch (e) {
      return { test: null, failure: `${name}: UNUSABLE — ${e instanceof Error ? e.message : String(e)}` };
    }
  }
  const test: ChartLandTest = (lon, lat) => {
    const fx = lonToTileX(lon, z), fy = latToTileY(lat, z);
    const tx = Math.floor(fx), ty = Math.floor(fy);
    const tile = tiles.get(`${tx}/${ty}`);
    if (!tile) return false;
    const x = (fx - tx) * tile.extent, y = (fy - ty) * tile.extent;
    let landBand = -Infinity;
    for (const p of tile.land) if (p.band > landBand && contains(p, x, y)) landBand = p.band;
    if (landBand === -Infinity) return false;
    for (const p of tile.depth) if (p.band > landBand && contains(p, x, y)) return false;
    return true;
  };
  return { test, failure: null };
}
