// Distances, boxes, web-mercator tiles and polygon tests shared by both routers.

import type { Box, LatLon } from './vocabulary';

export const EARTH_RADIUS_M = 6_371_000;
export const NAUTICAL_MILE_M = 1852;
/** Metres per degree of latitude for the local planar approximations. */
export const M_PER_DEG = 111_194;
/** Metres per degree of latitude for grid cell sizes. */
export const GRID_M_PER_DEG = (Math.PI * EARTH_RADIUS_M) / 180;

const RAD = Math.PI / 180;

export function haversineM(aLat: number, aLon: number, bLat: number, bLon: number): number {
  const dLat = (bLat - aLat) * RAD;
  const dLon = (bLon - aLon) * RAD;
  const s = Math.sin(dLat / 2) ** 2 + Math.cos(aLat * RAD) * Math.cos(bLat * RAD) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_RADIUS_M * Math.asin(Math.min(1, Math.sqrt(s)));
}

export function distanceM(a: LatLon, b: LatLon): number {
  return haversineM(a.lat, a.lon, b.lat, b.lon);
}

export function isPosition(p: unknown): p is LatLon {
  if (!p || typeof p !== 'object') return false;
  const { lat, lon } = p as { lat?: unknown; lon?: unknown };
  return (
    typeof lat === 'number' && typeof lon === 'number' && Number.isFinite(lat) && Number.isFinite(lon) &&
    Math.abs(lat) <= 90 && Math.abs(lon) <= 180
  );
}

/** The box of two points padded by `marginM` on every side (latitudes clamped to ±90). */
export function paddedBox(points: readonly LatLon[], marginM: number): Box {
  let minLat = Infinity, maxLat = -Infinity, minLon = Infinity, maxLon = -Infinity;
  for (const p of points) {
    minLat = Math.min(minLat, p.lat);
    maxLat = Math.max(maxLat, p.lat);
    minLon = Math.min(minLon, p.lon);
    maxLon = Math.max(maxLon, p.lon);
  }
  const dLat = marginM / M_PER_DEG;
  const midLat = (minLat + maxLat) / 2;
  const dLon = marginM / (M_PER_DEG * Math.max(0.05, Math.cos(midLat * RAD)));
  return {
    minLon: minLon - dLon,
    maxLon: maxLon + dLon,
    minLat: Math.max(-90, minLat - dLat),
    maxLat: Math.min(90, maxLat + dLat),
  };
}

export function boxesOverlap(a: Box, b: Box): boolean {
  return a.minLon <= b.maxLon && b.minLon <= a.maxLon && a.minLat <= b.maxLat && b.minLat <= a.maxLat;
}

export function boxIntersection(a: Box, b: Box): Box | null {
  if (!boxesOverlap(a, b)) return null;
  return {
    minLon: Math.max(a.minLon, b.minLon),
    maxLon: Math.min(a.maxLon, b.maxLon),
    minLat: Math.max(a.minLat, b.minLat),
    maxLat: Math.min(a.maxLat, b.maxLat),
  };
}

export function inBox(box: Box, lon: number, lat: number): boolean {
  return lon >= box.minLon && lon <= box.maxLon && lat >= box.minLat && lat <= box.maxLat;
}

export function mergeBoxes(a: Box | null, b: Box | null): Box | null {
  if (!a) return b;
  if (!b) return a;
  return {
    minLon: Math.min(a.minLon, b.minLon),
    maxLon: Math.max(a.maxLon, b.maxLon),
    minLat: Math.min(a.minLat, b.minLat),
    maxLat: Math.max(a.maxLat, b.maxLat),
  };
}

/** A box as a region record ({minLon, maxLon, minLat, maxLat} numbers), or null. */
export function readBox(v: unknown): Box | null {
  if (!v || typeof v !== 'object') return null;
  const { minLon, maxLon, minLat, maxLat } = v as Record<string, unknown>;
  if (![minLon, maxLon, minLat, maxLat].every((n) => typeof n === 'number' && Number.isFinite(n))) return null;
  return { minLon, maxLon, minLat, maxLat } as Box;
}

export function formatBox(b: Box): string {
  return `${b.minLat.toFixed(4)}, ${b.minLon.toFixed(4)} to ${b.maxLat.toFixed(4)}, ${b.maxLon.toFixed(4)}`;
}

// ---- Web-mercator tiles ------------------------------------------------------------------

export function lonToTileX(lon: number, z: number): number {
  return ((lon + 180) / 360) * 2 ** z;
}

export function latToTileY(lat: number, z: number): number {
  const clamped = Math.max(-85.05112878, Math.min(85.05112878, lat));
  const r = clamped * RAD;
  return ((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * 2 ** z;
}

export function tileXToLon(x: number, z: number): number {
  return (x / 2 ** z) * 360 - 180;
}

export function tileYToLat(y: number, z: number): number {
  const n = Math.PI - (2 * Math.PI * y) / 2 ** z;
  return Math.atan(Math.sinh(n)) / RAD;
}

export interface TileKey {
  z: number;
  x: number;
  y: number;
}

/** The tiles at zoom `z` that cover a box. */
export function tilesCovering(box: Box, z: number): TileKey[] {
  const n = 2 ** z;
  const clampT = (t: number) => Math.max(0, Math.min(n - 1, Math.floor(t)));
  const x0 = clampT(lonToTileX(box.minLon, z)), x1 = clampT(lonToTileX(box.maxLon, z));
  const y0 = clampT(latToTileY(box.maxLat, z)), y1 = clampT(latToTileY(box.minLat, z));
  const out: TileKey[] = [];
  for (let x = x0; x <= x1; x++) for (let y = y0; y <= y1; y++) out.push({ z, x, y });
  return out;
}

export function tileCount(box: Box, z: number): number {
  const n = 2 ** z;
  const clampT = (t: number) => Math.max(0, Math.min(n - 1, Math.floor(t)));
  const w = clampT(lonToTileX(box.maxLon, z)) - clampT(lonToTileX(box.minLon, z)) + 1;
  const h = clampT(latToTileY(box.minLat, z)) - clampT(latToTileY(box.maxLat, z)) + 1;
  return w * h;
}

export const tileName = (t: TileKey): string => `${t.z}/${t.x}/${t.y}`;

export function tileBox(t: TileKey): Box {
  return { minLon: tileXToLon(t.x, t.z), maxLon: tileXToLon(t.x + 1, t.z), minLat: tileYToLat(t.y + 1, t.z), maxLat: tileYToLat(t.y, t.z) };
}

// ---- Polygons ----------------------------------------------------------------------------------

/** A polygon as rings of [lon, lat]; holes and several outer rings by the even-odd rule. */
export type Rings = number[][][];

export function ringsContain(rings: Rings, lon: number, lat: number): boolean {
  let inside = false;
  for (const ring of rings) {
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
      const yi = ring[i][1], yj = ring[j][1];
      if (yi > lat !== yj > lat) {
        const x = ring[j][0] + ((lat - yj) / (yi - yj)) * (ring[i][0] - ring[j][0]);
        if (lon < x) inside = !inside;
      }
    }
  }
  return inside;
}

export function ringsBox(rings: Rings): Box | null {
  let minLon = Infinity, maxLon = -Infinity, minLat = Infinity, maxLat = -Infinity;
  for (const ring of rings)
    for (const p of ring) {
      if (p[0] < minLon) minLon = p[0];
      if (p[0] > maxLon) maxLon = p[0];
      if (p[1] < minLat) minLat = p[1];
      if (p[1] > maxLat) maxLat = p[1];
    }
  return Number.isFinite(minLon) ? { minLon, maxLon, minLat, maxLat } : null;
}

/** Rings of finite [lon, lat] pairs with at least 3 points; null when none are usable. */
export function readRings(v: unknown): Rings | null {
  if (!Array.isArray(v)) return null;
  const out: Rings = [];
  for (const ring of v) {
    if (!Array.isArray(ring)) continue;
    const pts: number[][] = [];
    for (const p of ring) {
      if (Array.isArray(p) && typeof p[0] === 'number' && typeof p[1] === 'number' && Number.isFinite(p[0]) && Number.isFinite(p[1]))
        pts.push([p[0], p[1]]);
    }
    if (pts.length >= 3) out.push(pts);
  }
  return out.length ? out : null;
}

/** Metres from a point to a segment on a local plane around the point. */
export function pointSegmentM(p: LatLon, a: LatLon, b: LatLon): number {
  const kx = M_PER_DEG * Math.cos(p.lat * RAD);
  const ax = (a.lon - p.lon) * kx, ay = (a.lat - p.lat) * M_PER_DEG;
  const bx = (b.lon - p.lon) * kx, by = (b.lat - p.lat) * M_PER_DEG;
  const dx = bx - ax, dy = by - ay;
  const len2 = dx * dx + dy * dy;
  const t = len2 > 0 ? Math.max(0, Math.min(1, -(ax * dx + ay * dy) / len2)) : 0;
  return Math.hypot(ax + t * dx, ay + t * dy);
}

/** Points every `stepM` or less along a straight line, both ends included. */
export function samplesAlong(a: LatLon, b: LatLon, stepM: number): LatLon[] {
  const n = Math.max(1, Math.ceil(distanceM(a, b) / stepM));
  const out: LatLon[] = [];
  for (let i = 0; i <= n; i++) out.push({ lat: a.lat + ((b.lat - a.lat) * i) / n, lon: a.lon + ((b.lon - a.lon) * i) / n });
  return out;
}

export const km1 = (m: number): string => (m / 1000).toFixed(1);
export const nm = (m: number, digits = 1): string => (m / NAUTICAL_MILE_M).toFixed(digits);
