// A small Mapbox Vector Tile writer for the fake chart tiles: polygon layers with numeric
// properties, in the tile's own 4096-unit grid.

import { PbfWriter } from 'pbf';

export interface MvtPolygon {
  /** Rings in tile units (0..4096, y down). */
  rings: number[][][];
  properties: Record<string, number>;
}

export const MVT_EXTENT = 4096;

const zigzag = (n: number) => (n << 1) ^ (n >> 31);

function geometry(rings: number[][][]): number[] {
  const out: number[] = [];
  let cx = 0, cy = 0;
  for (const ring of rings) {
    const pts = ring.map((p) => [Math.round(p[0]), Math.round(p[1])]);
    if (pts.length > 1 && pts[0][0] === pts[pts.length - 1][0] && pts[0][1] === pts[pts.length - 1][1]) pts.pop();
    if (pts.length < 3) continue;
    out.push((1 & 0x7) | (1 << 3));
    out.push(zigzag(pts[0][0] - cx), zigzag(pts[0][1] - cy));
    [cx, cy] = pts[0];
    out.push((2 & 0x7) | ((pts.length - 1) << 3));
    for (let i = 1; i < pts.length; i++) {
      out.push(zigzag(pts[i][0] - cx), zigzag(pts[i][1] - cy));
      [cx, cy] = pts[i];
    }
    out.push(7 | (1 << 3));
  }
  return out;
}

/** One tile holding the named polygon layers. */
export function writeMvt(layers: Record<string, MvtPolygon[]>): Uint8Array {
  const pbf = new PbfWriter();
  for (const [name, polygons] of Object.entries(layers)) {
    pbf.writeMessage(3, (_: unknown, p: PbfWriter) => {
      p.writeVarintField(15, 2);
      p.writeStringField(1, name);
      const keys: string[] = [];
      const values: number[] = [];
      polygons.forEach((poly, id) => {
        const tags: number[] = [];
        for (const [k, v] of Object.entries(poly.properties)) {
          let ki = keys.indexOf(k);
          if (ki < 0) ki = keys.push(k) - 1;
          let vi = values.indexOf(v);
          if (vi < 0) vi = values.push(v) - 1;
          tags.push(ki, vi);
        }
        p.writeMessage(2, (_: unknown, f: PbfWriter) => {
          f.writeVarintField(1, id + 1);
          if (tags.length) f.writePackedVarint(2, tags);
          f.writeVarintField(3, 3);
          f.writePackedVarint(4, geometry(poly.rings));
        }, null);
      });
      for (const k of keys) p.writeStringField(3, k);
      for (const v of values) p.writeMessage(4, (_: unknown, vp: PbfWriter) => vp.writeDoubleField(3, v), null);
      p.writeVarintField(5, MVT_EXTENT);
    }, null);
  }
  return pbf.finish();
}
