// Point-in-polygon against a detailed outline without walking every edge: the polygon's
// edges are bucketed into horizontal bands, and a point is tested by the even-odd rule
// against the edges of its own band only. A 5,000-vertex shoreline then costs a few dozen
// edge tests per point instead of 5,000, which is what lets a grid of 800,000 cells be
// classified against it in well under a second. Pure.

/** Rings of [x, y]; the last point may repeat the first. */
export type PlainRings = readonly (readonly (readonly number[])[])[];

/** A test answering whether (x, y) lies inside the rings (even-odd, holes honoured). */
export type PolygonTest = (x: number, y: number) => boolean;

const EDGES_PER_BAND = 4;
const MAX_BANDS = 4096;

export function indexRings(rings: PlainRings): PolygonTest {
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity, edges = 0;
  for (const ring of rings) {
    for (const p of ring) {
      if (p[0] < minX) minX = p[0];
      if (p[0] > maxX) maxX = p[0];
      if (p[1] < minY) minY = p[1];
      if (p[1] > maxY) maxY = p[1];
    }
    edges += ring.length;
  }
  if (!(maxY > minY)) return () => false;
  const bands = Math.max(1, Math.min(MAX_BANDS, Math.ceil(edges / EDGES_PER_BAND)));
  const height = (maxY - minY) / bands;
  const bandOf = (y: number) => Math.min(bands - 1, Math.max(0, Math.floor((y - minY) / height)));

  // Each edge once per band it spans, as (x0, y0, x1, y1) in one flat array per band.
  const counts = new Int32Array(bands + 1);
  const eachEdge = (fn: (x0: number, y0: number, x1: number, y1: number) => void) => {
    for (const ring of rings)
      for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
        const yi = ring[i][1], yj = ring[j][1];
        if (yi !== yj) fn(ring[j][0], yj, ring[i][0], yi);
      }
  };
  eachEdge((_x0, y0, _x1, y1) => {
    for (let b = bandOf(Math.min(y0, y1)), last = bandOf(Math.max(y0, y1)); b <= last; b++) counts[b + 1]++;
  });
  for (let b = 0; b < bands; b++) counts[b + 1] += counts[b];
  const coords = new Float64Array(counts[bands] * 4);
  const fill = counts.slice(0, bands);
  eachEdge((x0, y0, x1, y1) => {
    for (let b = bandOf(Math.min(y0, y1)), last = bandOf(Math.max(y0, y1)); b <= last; b++) {
      const k = fill[b]++ * 4;
      coords[k] = x0;
      coords[k + 1] = y0;
      coords[k + 2] = x1;
      coords[k + 3] = y1;
    }
  });

  return (x, y) => {
    // An edge can only be crossed by a point whose y lies within the edge's own span.
    if (!(y >= minY && y < maxY) || x >= maxX) return false;
    const b = bandOf(y);
    let inside = false;
    for (let k = counts[b] * 4, end = counts[b + 1] * 4; k < end; k += 4) {
      const x0 = coords[k], y0 = coords[k + 1], x1 = coords[k + 2], y1 = coords[k + 3];
      if (y1 > y !== y0 > y && x < x0 + ((y - y0) / (y1 - y0)) * (x1 - x0)) inside = !inside;
    }
    return inside;
  };
}

const indexes = new WeakMap<PlainRings, PolygonTest>();

/**
 * Whether rings that are tested again and again (depth areas, land) contain a point: the
 * rings are indexed on their first test and the index kept as long as the rings live.
 */
export function ringsContainIndexed(rings: PlainRings, x: number, y: number): boolean {
  let test = indexes.get(rings);
  if (!test) indexes.set(rings, (test = indexRings(rings)));
  return test(x, y);
}
