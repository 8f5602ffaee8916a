// Where the depth check reads charted depths: ENC Direct's depth-area layer (a point query
// per position, or one polyline query per chunk of up to 1,000 positions) behind one cache,
// and the product's depth tiles; the planner asks the tiles first and ENC Direct only for
// the points the tiles failed.

import { latToTileY, lonToTileX, ringsContain, readRings, tileName, type TileKey } from '../route/geo';
import { readTileMeta, tileUrl } from '../route/tileService';
import { messageOf } from '../../core/base/guards';
import { fetchJson, HttpStatusError, routeServices, type RouteServices } from '../route/services';
import { depthAmong, parseDepthTile, type DepthArea } from '../route/waterModel';
import type { LatLon } from '../route/vocabulary';
import { BATCH_LIMIT_MS, DepthSourceError, EncSerial, encQuery, FORM_HEADERS, num, POINT_LIMIT_MS, polylineForm } from './encQuery';

export interface DepthAnswer {
  depthM: number | null;
  failed: boolean;
  error: string | null;
}

export type PointSampler = (lat: number, lon: number) => Promise<number | null>;
export type BatchSampler = (points: readonly LatLon[]) => Promise<DepthAnswer[]>;

export const DEPTH_CACHE_SIZE = 5000;
export const BATCH_CHUNK = 1000;
/** Truncated answers are split in halves this many times before their points fail. */
export const BATCH_SPLIT_DEPTH = 4;
export const DEPTH_TILE_LIMIT_MS = 20_000;

const DEPTH_LAYER = 227;
const TRUNCATED = 'ENC Direct truncated the depth-area result (exceededTransferLimit) and it could not be split further';
const ANTIMERIDIAN = 'ENC Direct returned a depth area spanning the antimeridian; refusing to attribute it locally';

export const positionKey = (lat: number, lon: number) => `${lat.toFixed(6)},${lon.toFixed(6)}`;

const answered = (depthM: number | null): DepthAnswer => ({ depthM, failed: false, error: null });
const failedWith = (error: string): DepthAnswer => ({ depthM: null, failed: true, error });

function smallestDrval1(features: readonly { attributes: Record<string, unknown> }[]): number | null {
  let best: number | null = null;
  for (const f of features) {
    const d = num(f.attributes.DRVAL1);
    if (d !== null && (best === null || d < best)) best = d;
  }
  return best;
}

/** The point and batch samplers over ENC Direct's depth areas, sharing one cache of 5,000 positions. */
export function encDepthSamplers(services: RouteServices = routeServices()): { sampler: PointSampler; batchSampler: BatchSampler } {
  const cache = new Map<string, number | null>();
  const serial = new EncSerial(services);
  const url = `${services.encHarbourUrl}/${DEPTH_LAYER}/query`;
  const remember = (key: string, depth: number | null) => {
    cache.delete(key);
    cache.set(key, depth);
    while (cache.size > DEPTH_CACHE_SIZE) cache.delete(cache.keys().next().value as string);
  };

  const sampler: PointSampler = async (lat, lon) => {
    if (!Number.isFinite(lat) || !Number.isFinite(lon)) throw new DepthSourceError(`Non-finite position (${lat}, ${lon})`);
    const key = positionKey(lat, lon);
    if (cache.has(key)) return cache.get(key) ?? null;
    const params = new URLSearchParams({
      geometry: `${lon},${lat}`,
      geometryType: 'esriGeometryPoint',
      inSR: '4326',
      spatialRel: 'esriSpatialRelIntersects',
      outFields: 'DRVAL1,DRVAL2',
      returnGeometry: 'false',
      f: 'json',
    });
    const answer = await serial.run(() => encQuery(services, `${url}?${params.toString()}`, { method: 'GET' }, POINT_LIMIT_MS, 'request'));
    const depth = smallestDrval1(answer.features);
    remember(key, depth);
    return depth;
  };

  const queryChunk = async (points: LatLon[], depth: number, out: Map<string, DepthAnswer>): Promise<void> => {
    let answer;
    try {
      answer = await serial.run(() =>
        encQuery(
          services,
          url,
          {
            method: 'POST',
            headers: FORM_HEADERS,
            body: polylineForm(points, { outFields: 'DRVAL1,DRVAL2', returnGeometry: 'true', geometryPrecision: '6' }),
          },
          BATCH_LIMIT_MS,
          'batch request',
        ),
      );
    } catch (e) {
      for (const p of points) out.set(positionKey(p.lat, p.lon), failedWith(messageOf(e)));
      return;
    }
    if (answer.truncated) {
      if (depth < BATCH_SPLIT_DEPTH && points.length > 1) {
        const half = Math.ceil(points.length / 2);
        await queryChunk(points.slice(0, half), depth + 1, out);
        await queryChunk(points.slice(half), depth + 1, out);
      } else for (const p of points) out.set(positionKey(p.lat, p.lon), failedWith(TRUNCATED));
      return;
    }
    const areas: { rings: number[][][]; d1: number }[] = [];
    for (const f of answer.features) {
      const rings = f.geometry ? readRings(f.geometry.rings) : null;
      const d1 = num(f.attributes.DRVAL1);
      if (!rings || d1 === null) continue;
      let minLon = Infinity, maxLon = -Infinity;
      for (const ring of rings) for (const [x] of ring) (minLon = Math.min(minLon, x)), (maxLon = Math.max(maxLon, x));
      if (maxLon - minLon > 180) {
        for (const p of points) out.set(positionKey(p.lat, p.lon), failedWith(ANTIMERIDIAN));
        return;
      }
      areas.push({ rings, d1 });
    }
    for (const p of points) {
      let best: number | null = null;
      for (const a of areas) if (ringsContain(a.rings, p.lon, p.lat) && (best === null || a.d1 < best)) best = a.d1;
      const key = positionKey(p.lat, p.lon);
      remember(key, best);
      out.set(key, answered(best));
    }
  };

  const batchSampler: BatchSampler = async (points) => {
    const out = new Map<string, DepthAnswer>();
    const asked: LatLon[] = [];
    for (const p of points) {
      if (!Number.isFinite(p.lat) || !Number.isFinite(p.lon)) continue;
      const key = positionKey(p.lat, p.lon);
      if (out.has(key)) continue;
      if (cache.has(key)) out.set(key, answered(cache.get(key) ?? null));
      else {
        out.set(key, failedWith('not asked'));
        asked.push(p);
      }
    }
    for (let i = 0; i < asked.length; i += BATCH_CHUNK) await queryChunk(asked.slice(i, i + BATCH_CHUNK), 0, out);
    return points.map((p) =>
      !Number.isFinite(p.lat) || !Number.isFinite(p.lon)
        ? failedWith(`Non-finite position (${p.lat}, ${p.lon})`)
        : (out.get(positionKey(p.lat, p.lon)) as DepthAnswer),
    );
  };

  return { sampler, batchSampler };
}

/** A batch sampler over the product's depth tiles; each tile is fetched once per sampler. */
export function depthTileSampler(services: RouteServices = routeServices()): BatchSampler {
  const tiles = new Map<string, DepthArea[] | string>();
  return async (points) => {
    let meta;
    try {
      meta = readTileMeta(await fetchJson(services, `${services.apiBase}/tiles/depth/meta.json`, {}, DEPTH_TILE_LIMIT_MS));
      if (!meta) throw new Error('unusable metadata');
    } catch (e) {
      const error = e instanceof HttpStatusError ? `depth tile meta: HTTP ${e.status}` : `depth tile meta: ${messageOf(e)}`;
      return points.map(() => failedWith(error));
    }
    const m = meta;
    const out: DepthAnswer[] = [];
    for (const p of points) {
      const inRegion = m.regions.some((r) => p.lon >= r.minLon && p.lon <= r.maxLon && p.lat >= r.minLat && p.lat <= r.maxLat);
      if (!inRegion) {
        out.push(failedWith('depth tiles were not consulted'));
        continue;
      }
      const n = 2 ** m.zoom;
      const clampT = (t: number) => Math.max(0, Math.min(n - 1, Math.floor(t)));
      const key: TileKey = { z: m.zoom, x: clampT(lonToTileX(p.lon, m.zoom)), y: clampT(latToTileY(p.lat, m.zoom)) };
      const name = tileName(key);
      if (!tiles.has(name)) {
        try {
          tiles.set(name, parseDepthTile(await fetchJson(services, tileUrl(services, 'depth', key, m.version), {}, DEPTH_TILE_LIMIT_MS)).areas);
        } catch (e) {
          tiles.set(name, e instanceof HttpStatusError ? `depth tile ${name}: HTTP ${e.status}` : `depth tile ${name}: ${messageOf(e)}`);
        }
      }
      const tile = tiles.get(name)!;
      out.push(typeof tile === 'string' ? failedWith(tile) : answered(depthAmong(tile, p.lat, p.lon)));
    }
    return out;
  };
}

/** The first sampler's answers, with the second asked only for the points the first failed. */
export function withFallback(first: BatchSampler, second: BatchSampler): BatchSampler {
  return async (points) => {
    const answers = await first(points);
    const again = answers.map((a, i) => (a.failed ? i : -1)).filter((i) => i >= 0);
    if (!again.length) return answers;
    const second_ = await second(again.map((i) => points[i]));
    const out = answers.slice();
    again.forEach((i, k) => (out[i] = second_[k]));
    return out;
  };
}

/** The planner's depths: the tiles, then ENC Direct for what they failed. */
export function plannerDepthSampler(services: RouteServices = routeServices()): { sampler: PointSampler; batchSampler: BatchSampler } {
  const enc = encDepthSamplers(services);
  return { sampler: enc.sampler, batchSampler: withFallback(depthTileSampler(services), enc.batchSampler) };
}
