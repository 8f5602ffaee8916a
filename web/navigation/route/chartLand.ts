// Land as the product's vector chart draws it: the zoom-14 tiles of a box, decoded once, and
// a test answering whether a point lies on an `lndare` polygon that no `depare` polygon of a
// higher band covers. Piers, breakwalls and spits the routing graph's sources are too coarse
// to hold show up here.

import { VectorTile } from '@mapbox/vector-tile';
import { PbfReader } from 'pbf';

import { lonToTileX, latToTileY, tileCount, tilesCovering } from './geo';
import { indexRings, type PolygonTest } from './polygonIndex';
import type { RouteServices } from './services';
import type { Box } from './vocabulary';
import { messageOf } from '../../core/base/guards';

export const CHART_LAND_ZOOM = 14;
export const CHART_LAND_MAX_TILES = 48;

/** One polygon of a decoded tile, in tile units; plain data, so a worker can be handed it. */
export interface ChartTilePolygon {
  rings: number[][][];
  band: number;
}

export interface ChartLandTile {
  /** "x/y" at zoom 14. */
  key: string;
  extent: number;
  land: ChartTilePolygon[];
  depth: ChartTilePolygon[];
}

/** Whether the chart shows land at a point; `tiles` is what it was made from. */
export interface ChartLandTest {
  (lon: number, lat: number): boolean;
  tiles?: ChartLandTile[];
}

function polygonsOf(tile: VectorTile, name: string): ChartTilePolygon[] {
  const layer = tile.layers[name];
  if (!layer) return [];
  const out: ChartTilePolygon[] = [];
  for (let i = 0; i < layer.length; i++) {
    const f = layer.feature(i);
    if (f.type !== 3) continue;
    const rings = f.loadGeometry().map((ring) => ring.map((p) => [p.x, p.y]));
    const band = typeof f.properties.band === 'number' ? f.properties.band : 4;
    out.push({ rings, band });
  }
  return out;
}

interface IndexedPolygon {
  band: number;
  minX: number;
  maxX: number;
  minY: number;
  maxY: number;
  contains: PolygonTest;
}

function indexed(p: ChartTilePolygon): IndexedPolygon {
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
  for (const r of p.rings)
    for (const q of r) {
      minX = Math.min(minX, q[0]);
      maxX = Math.max(maxX, q[0]);
      minY = Math.min(minY, q[1]);
      maxY = Math.max(maxY, q[1]);
    }
  return { band: p.band, minX, maxX, minY, maxY, contains: indexRings(p.rings) };
}

const within = (p: IndexedPolygon, x: number, y: number) => x >= p.minX && x <= p.maxX && y >= p.minY && y <= p.maxY && p.contains(x, y);

/**
 * The land test over decoded tiles: land where an `lndare` polygon contains the point,
 * unless a `depare` polygon of a higher band than that land also does.
 */
export function chartLandFromTiles(tiles: readonly ChartLandTile[]): ChartLandTest {
  const z = CHART_LAND_ZOOM;
  const byKey = new Map(tiles.map((t) => [t.key, { extent: t.extent, land: t.land.map(indexed), depth: t.depth.map(indexed) }]));
  const test: ChartLandTest = (lon, lat) => {
    const fx = lonToTileX(lon, z), fy = latToTileY(lat, z);
    const tx = Math.floor(fx), ty = Math.floor(fy);
    const tile = byKey.get(`${tx}/${ty}`);
    if (!tile) return false;
    const x = (fx - tx) * tile.extent, y = (fy - ty) * tile.extent;
    let landBand = -Infinity;
    for (const p of tile.land) if (p.band > landBand && within(p, x, y)) landBand = p.band;
    if (landBand === -Infinity) return false;
    for (const p of tile.depth) if (p.band > landBand && within(p, x, y)) return false;
    return true;
  };
  test.tiles = [...tiles];
  return test;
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
  const tiles: ChartLandTile[] = [];
  for (const t of tilesCovering(box, z)) {
    const name = `chart tile ${z}/${t.x}/${t.y}`;
    let bytes: ArrayBuffer;
    try {
      const res = await services.chartFetch(`${services.apiBase}/tiles/chart/${z}/${t.x}/${t.y}.mvt`);
      if (res.status === 404 || res.status === 204) continue;
      if (!res.ok) return { test: null, failure: `${name}: FAILED — HTTP ${res.status}` };
      bytes = await res.arrayBuffer();
    } catch (e) {
      return { test: null, failure: `${name}: FAILED — ${messageOf(e)}` };
    }
    if (bytes.byteLength === 0) continue;
    try {
      const vt = new VectorTile(new PbfReader(new Uint8Array(bytes)));
      const extent = vt.layers.lndare?.extent ?? vt.layers.depare?.extent ?? 4096;
      tiles.push({ key: `${t.x}/${t.y}`, extent, land: polygonsOf(vt, 'lndare'), depth: polygonsOf(vt, 'depare') });
    } catch (e) {
      return { test: null, failure: `${name}: UNUSABLE — ${messageOf(e)}` };
    }
  }
  return { test: chartLandFromTiles(tiles), failure: null };
}
