// Classifying a box of water into a grid of cells: one byte of class and one depth per cell,
// in flat typed arrays. Polygons are filled by scanlines over the cell centres and their
// outlines traced cell by cell, so a polygon costs its edges per row, not a test per cell.

import { GRID_M_PER_DEG, M_PER_DEG, ringsBox, type Rings } from './geo';
import { depthAmong, surveyDepthAt, type WaterModel } from './waterModel';
import { CELL, SEVERITY_BY_INDEX, type Box } from './vocabulary';

export interface Grid {
  bbox: Box;
  cols: number;
  rows: number;
  /** The effective cell size in metres (the smaller side of a cell). */
  cellM: number;
  /** Degrees per cell; row 0 is the southern edge. */
  dLon: number;
  dLat: number;
  classes: Uint8Array;
  /** Charted depth per cell; NaN for none. */
  depths: Float64Array;
  complete: boolean;
  requiredDepthM: number | null;
  log: string[];
}

export interface ClassifyOptions {
  bbox: Box;
  cellM?: number;
  maxCells?: number;
  requiredDepthM?: number | null;
  corridorHalfWidthM?: number;
}

export const DEFAULT_CELL_M = 60;
export const DEFAULT_MAX_CELLS = 1_000_000;
export const DEFAULT_HALF_WIDTH_M = 50;

/** Cells of standoff spread around restrictive cells for a corridor half width. */
export function standoffCells(halfWidthM: number, cellM: number): number {
  return Math.min(4, Math.max(0, Math.round((halfWidthM - cellM / 2) / cellM)));
}

export function gridSize(bbox: Box, cellM: number, maxCells: number) {
  const midLat = (bbox.minLat + bbox.maxLat) / 2;
  const heightM = (bbox.maxLat - bbox.minLat) * GRID_M_PER_DEG;
  const widthM = (bbox.maxLon - bbox.minLon) * GRID_M_PER_DEG * Math.max(0.05, Math.abs(Math.cos((midLat * Math.PI) / 180)));
  let cell = cellM;
  const count = (c: number) => ({ cols: Math.max(1, Math.ceil(widthM / c)), rows: Math.max(1, Math.ceil(heightM / c)) });
  let { cols, rows } = count(cell);
  let coarsened = false;
  for (let i = 0; i < 4 && cols * rows > maxCells; i++) {
    cell *= Math.sqrt((cols * rows) / maxCells) * 1.001;
    ({ cols, rows } = count(cell));
    coarsened = true;
  }
  const effective = Math.min(widthM / cols, heightM / rows) || cell;
  return { cols, rows, cellM: effective, coarsened };
}

// ---- Rasterising ---------------------------------------------------------------------------------

export interface Raster {
  cols: number;
  rows: number;
  bbox: Box;
  dLon: number;
  dLat: number;
}

/** Calls `visit` with each cell index whose centre lies inside the rings (even-odd). */
export function fillRings(g: Raster, rings: Rings, visit: (i: number) => void): void {
  const box = ringsBox(rings);
  if (!box) return;
  const r0 = Math.max(0, Math.ceil((box.minLat - g.bbox.minLat) / g.dLat - 0.5));
  const r1 = Math.min(g.rows - 1, Math.floor((box.maxLat - g.bbox.minLat) / g.dLat - 0.5));
  const xs: number[] = [];
  for (let r = r0; r <= r1; r++) {
    const y = g.bbox.minLat + (r + 0.5) * g.dLat;
    xs.length = 0;
    for (const ring of rings) {
      for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
        const yi = ring[i][1], yj = ring[j][1];
        if (yi > y !== yj > y) xs.push(ring[j][0] + ((y - yj) / (yi - yj)) * (ring[i][0] - ring[j][0]));
      }
    }
    xs.sort((a, b) => a - b);
    for (let k = 0; k + 1 < xs.length; k += 2) {
      const c0 = Math.max(0, Math.ceil((xs[k] - g.bbox.minLon) / g.dLon - 0.5));
      const c1 = Math.min(g.cols - 1, Math.ceil((xs[k + 1] - g.bbox.minLon) / g.dLon - 0.5) - 1);
      for (let c = c0; c <= c1; c++) visit(r * g.cols + c);
    }
  }
}

/** Fractional grid position of a point. */
export function toGrid(g: Raster, lon: number, lat: number): [number, number] {
  return [(lon - g.bbox.minLon) / g.dLon, (lat - g.bbox.minLat) / g.dLat];
}

/**
 * Every cell a straight line passes through, from the first to the last, walked cell by
 * cell; cells outside the grid are skipped.
 */
export function traceLine(g: Raster, x0: number, y0: number, x1: number, y1: number, visit: (i: number) => void): void {
  let cx = Math.floor(x0), cy = Math.floor(y0);
  const ex = Math.floor(x1), ey = Math.floor(y1);
  const dx = x1 - x0, dy = y1 - y0;
  const sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
  const tdx = dx !== 0 ? Math.abs(1 / dx) : Infinity;
  const tdy = dy !== 0 ? Math.abs(1 / dy) : Infinity;
  let tx = dx !== 0 ? (dx > 0 ? cx + 1 - x0 : x0 - cx) * tdx : Infinity;
  let ty = dy !== 0 ? (dy > 0 ? cy + 1 - y0 : y0 - cy) * tdy : Infinity;
  const steps = Math.abs(ex - cx) + Math.abs(ey - cy);
  for (let n = 0; ; n++) {
    if (cx >= 0 && cy >= 0 && cx < g.cols && cy < g.rows) visit(cy * g.cols + cx);
    if (n >= steps) break;
    if (tx < ty) {
      tx += tdx;
      cx += sx;
    } else {
      ty += tdy;
      cy += sy;
    }
  }
}

export function traceRings(g: Raster, parts: number[][][], visit: (i: number) => void): void {
  for (const ring of parts) {
    if (ring.length === 1) {
      const [x, y] = toGrid(g, ring[0][0], ring[0][1]);
      traceLine(g, x, y, x, y, visit);
      continue;
    }
    for (let i = 1; i < ring.length; i++) {
      const [x0, y0] = toGrid(g, ring[i - 1][0], ring[i - 1][1]);
      const [x1, y1] = toGrid(g, ring[i][0], ring[i][1]);
      traceLine(g, x0, y0, x1, y1, visit);
    }
  }
}

// ---- Classification ---------------------------------------------------------------------------------

const LAND = 1, UNSURVEYED = 2, DANGER = 4, SHALLOW = 8;

export function classifyGrid(model: WaterModel, options: ClassifyOptions): Grid {
  const bbox = options.bbox;
  const requestedCell = options.cellM ?? DEFAULT_CELL_M;
  const required = options.requiredDepthM ?? null;
  const halfWidth = options.corridorHalfWidthM ?? DEFAULT_HALF_WIDTH_M;
  const size = gridSize(bbox, requestedCell, options.maxCells ?? DEFAULT_MAX_CELLS);
  const { cols, rows, cellM } = size;
  const n = cols * rows;
  const g: Raster = { cols, rows, bbox, dLon: (bbox.maxLon - bbox.minLon) / cols, dLat: (bbox.maxLat - bbox.minLat) / rows };
  const log: string[] = [];
  log.push(
    `grid: ${cols} × ${rows} = ${n} cell(s) at ${Math.round(cellM)} m` +
      (size.coarsened
        ? ` — COARSENED from the requested ${requestedCell} m to stay under the cell cap; any channel narrower than ${Math.round(cellM)} m cannot be represented at this size`
        : ''),
  );

  // Charted depth: the highest band wins, equal bands keep the smaller depth.
  const depths = new Float64Array(n).fill(Number.NaN);
  const bands = new Float64Array(n).fill(-Infinity);
  for (const area of model.depthAreas) {
    const d = area.drval1;
    if (d === null) continue;
    fillRings(g, area.rings, (i) => {
      if (area.band > bands[i] || (area.band === bands[i] && d < depths[i])) {
        bands[i] = area.band;
        depths[i] = d;
      }
    });
  }

  const flags = new Uint8Array(n);
  const mark = (bit: number) => (i: number) => {
    flags[i] |= bit;
  };
  for (const rings of model.landAreas) {
    fillRings(g, rings, mark(LAND));
    traceRings(g, rings, mark(LAND));
  }
  if (model.landMask) {
    const inRegion = new Uint8Array(n);
    const water = new Uint8Array(n);
    for (const r of model.landMask.regions) {
      fillRings(g, [[[r.minLon, r.minLat], [r.maxLon, r.minLat], [r.maxLon, r.maxLat], [r.minLon, r.maxLat]]], (i) => {
        inRegion[i] = 1;
      });
    }
    for (const rings of model.landMask.water) fillRings(g, rings, (i) => { water[i] = 1; });
    for (let i = 0; i < n; i++) if (inRegion[i] && !water[i]) flags[i] |= LAND;
  }
  for (const rings of model.unsurveyedAreas) {
    fillRings(g, rings, mark(UNSURVEYED));
    traceRings(g, rings, mark(UNSURVEYED));
  }
  for (const h of model.hazards) if (h.parts.length) traceRings(g, h.parts, mark(DANGER));
  if (required !== null) {
    for (const area of model.depthAreas) {
      if (area.drval1 === null || area.drval1 > required) continue;
      traceRings(g, area.rings, (i) => {
        if (area.band >= bands[i]) flags[i] |= SHALLOW;
      });
    }
  }

  const classes = new Uint8Array(n);
  for (let i = 0; i < n; i++) {
    const f = flags[i];
    if (f & LAND) classes[i] = CELL.land;
    else if (f & DANGER) classes[i] = CELL.hazard;
    else if (f & SHALLOW) classes[i] = CELL.shallow;
    else if (f & UNSURVEYED) classes[i] = CELL.unknown;
    else if (required === null || Number.isNaN(depths[i])) classes[i] = CELL.unknown;
    else classes[i] = depths[i] > required ? CELL.passable : CELL.shallow;
  }

  if (required !== null && model.bathymetry) {
    let opened = 0, closed = 0;
    for (let r = 0; r < rows; r++) {
      const lat = bbox.minLat + (r + 0.5) * g.dLat;
      for (let c = 0; c < cols; c++) {
        const i = r * cols + c;
        if (classes[i] !== CELL.unknown) continue;
        const s = surveyDepthAt(model.bathymetry, lat, bbox.minLon + (c + 0.5) * g.dLon);
        if (s === null) continue;
        if (s > required) {
          classes[i] = CELL.survey;
          opened++;
        } else {
          classes[i] = CELL.shallow;
          closed++;
        }
      }
    }
    log.push(
      `survey bathymetry: ${opened} cell(s) opened as MARKED survey water (not charted) and ${closed} closed as shallower than this boat needs — consulted only where the chart is silent`,
    );
  }

  const spread = standoffCells(halfWidth, cellM);
  if (spread > 0) applyStandoff(classes, cols, rows, spread);
  log.push(
    `standoff applied around restrictive cells: ${Math.round(spread * cellM + cellM / 2)} m (${spread} cell(s) of spread plus half a cell of edge marking; requested ${Math.round(halfWidth)} m)`,
  );

  if (required !== null && model.lanes.length) openLanes(model, g, classes, depths, flags, required, cellM, log);

  const count = new Array(7).fill(0);
  for (let i = 0; i < n; i++) count[classes[i]]++;
  log.push(
    `cells: ${count[CELL.passable]} charted deeper than needed, ${count[CELL.shallow]} charted shallower, ` +
      `${count[CELL.hazard] + count[CELL.caution]} with a charted danger, ${count[CELL.land]} land, ${count[CELL.unknown] + count[CELL.survey]} with nothing charted`,
  );
  if (required === null)
    log.push('no usable draft, so no depth comparison was possible: every water cell is UNKNOWN and no cell is charted deeper than the boat needs');
  if (!model.complete)
    log.push('INCOMPLETE: part of this box went unanswered, so cells shown as having nothing charted may be water nobody asked about');

  return { bbox, cols, rows, cellM, dLon: g.dLon, dLat: g.dLat, classes, depths, complete: model.complete, requiredDepthM: required, log };
}

/** Restrictive classes by rank (0: none): shallow, hazard, land. */
const RESTRICTIVE_RANK = Uint8Array.from([0, 0, 1, 2, 3, 0, 0]);
const RANK_CLASS = [0, CELL.shallow, CELL.hazard, CELL.land];

/** Spreads shallow, hazard and land over a square of `spread` cells, the more severe winning. */
function applyStandoff(classes: Uint8Array, cols: number, rows: number, spread: number): void {
  const n = cols * rows;
  const rank = new Uint8Array(n);
  for (let i = 0; i < n; i++) rank[i] = RESTRICTIVE_RANK[classes[i]];
  // A square maximum filter, one direction at a time.
  const across = new Uint8Array(n);
  for (let r = 0; r < rows; r++) {
    const base = r * cols;
    for (let c = 0; c < cols; c++) {
      let m = 0;
      const c0 = Math.max(0, c - spread), c1 = Math.min(cols - 1, c + spread);
      for (let k = c0; k <= c1 && m < 3; k++) if (rank[base + k] > m) m = rank[base + k];
      across[base + c] = m;
    }
  }
  for (let c = 0; c < cols; c++) {
    for (let r = 0; r < rows; r++) {
      let m = 0;
      const r0 = Math.max(0, r - spread), r1 = Math.min(rows - 1, r + spread);
      for (let k = r0; k <= r1 && m < 3; k++) if (across[k * cols + c] > m) m = across[k * cols + c];
      if (m === 0) continue;
      const i = r * cols + c;
      const cls = RANK_CLASS[m];
      if (SEVERITY_BY_INDEX[cls] > SEVERITY_BY_INDEX[classes[i]]) classes[i] = cls;
    }
  }
}

function laneDepth(model: WaterModel, points: number[][]): number | null {
  let samples = 0, inArea = 0, min = Infinity;
  for (let i = 1; i < points.length; i++) {
    const [lon0, lat0] = points[i - 1], [lon1, lat1] = points[i];
    const len = Math.hypot((lon1 - lon0) * M_PER_DEG * Math.cos((lat0 * Math.PI) / 180), (lat1 - lat0) * M_PER_DEG);
    const k = Math.max(1, Math.ceil(len / 25));
    for (let j = i === 1 ? 0 : 1; j <= k; j++) {
      const lon = lon0 + ((lon1 - lon0) * j) / k, lat = lat0 + ((lat1 - lat0) * j) / k;
      samples++;
      const d = depthAmong(model.depthAreas, lat, lon);
      if (d === null) continue;
      inArea++;
      if (d < min) min = d;
    }
  }
  return samples > 0 && inArea / samples >= 0.8 ? min : null;
}

function openLanes(
  model: WaterModel,
  g: Raster,
  classes: Uint8Array,
  depths: Float64Array,
  flags: Uint8Array,
  required: number,
  cellM: number,
  log: string[],
): void {
  let deep = 0, opened = 0, nearDanger = 0;
  const dangerPoints = model.hazards.flatMap((h) => h.vertices);
  for (const lane of model.lanes) {
    const d = laneDepth(model, lane.points);
    if (d === null || d <= required) continue;
    deep++;
    for (let i = 1; i < lane.points.length; i++) {
      const a = lane.points[i - 1], b = lane.points[i];
      const near = segmentNearDanger(a, b, dangerPoints);
      if (near) nearDanger++;
      const len = Math.hypot((b[0] - a[0]) * M_PER_DEG * Math.cos((a[1] * Math.PI) / 180), (b[1] - a[1]) * M_PER_DEG);
      const k = Math.max(1, Math.ceil(len / (cellM / 2)));
      let prevC = -1, prevR = -1;
      const open = (c: number, r: number) => {
        if (c < 0 || r < 0 || c >= g.cols || r >= g.rows) return;
        const idx = r * g.cols + c;
        const cls = near || flags[idx] & DANGER ? CELL.caution : CELL.passable;
        if (classes[idx] !== cls) opened++;
        classes[idx] = cls;
        if (!(depths[idx] >= d)) depths[idx] = d;
      };
      for (let j = 0; j <= k; j++) {
        const [x, y] = toGrid(g, a[0] + ((b[0] - a[0]) * j) / k, a[1] + ((b[1] - a[1]) * j) / k);
        const c = Math.floor(x), r = Math.floor(y);
        if (c === prevC && r === prevR) continue;
        if (prevC >= 0 && c !== prevC && r !== prevR) {
          // A diagonal step opens the less severe corner too, so the lane stays 4-connected.
          const i1 = prevR * g.cols + c, i2 = r * g.cols + prevC;
          const inside = (ci: number, ri: number) => ci >= 0 && ri >= 0 && ci < g.cols && ri < g.rows;
          const s1 = inside(c, prevR) ? SEVERITY_BY_INDEX[classes[i1]] : Infinity;
          const s2 = inside(prevC, r) ? SEVERITY_BY_INDEX[classes[i2]] : Infinity;
          if (s1 <= s2) open(c, prevR);
          else open(prevC, r);
        }
        open(c, r);
        prevC = c;
        prevR = r;
      }
    }
  }
  log.push(
    `channel centerlines: ${deep} of ${model.lanes.length} lane(s) charted deep enough for this boat; ${opened} cell(s) opened along them` +
      (nearDanger ? `; ${nearDanger} segment(s) pass within 50 m of a charted danger and are opened only as MARKED caution water` : ''),
  );
}

function segmentNearDanger(a: number[], b: number[], dangers: number[][]): boolean {
  const lat = (a[1] + b[1]) / 2;
  const kx = M_PER_DEG * Math.cos((lat * Math.PI) / 180);
  const pad = 100 / M_PER_DEG, padLon = 100 / kx;
  const minLon = Math.min(a[0], b[0]) - padLon, maxLon = Math.max(a[0], b[0]) + padLon;
  const minLat = Math.min(a[1], b[1]) - pad, maxLat = Math.max(a[1], b[1]) + pad;
  for (const p of dangers) {
    if (p[0] < minLon || p[0] > maxLon || p[1] < minLat || p[1] > maxLat) continue;
    const ax = (a[0] - p[0]) * kx, ay = (a[1] - p[1]) * M_PER_DEG;
    const bx = (b[0] - p[0]) * kx, by = (b[1] - p[1]) * M_PER_DEG;
    const dx = bx - ax, dy = by - ay;
    const len2 = dx * dx + dy * dy;
    const t = len2 > 0 ? Math.max(0, Math.min(1, -(ax * dx + ay * dy) / len2)) : 0;
    if (Math.hypot(ax + t * dx, ay + t * dy) <= 50) return true;
  }
  return false;
}

/** The class index and depth of the cell holding a point, or null outside the grid. */
export function cellAt(grid: Grid, lat: number, lon: number): number | null {
  const c = Math.floor((lon - grid.bbox.minLon) / grid.dLon);
  const r = Math.floor((lat - grid.bbox.minLat) / grid.dLat);
  if (c < 0 || r < 0 || c >= grid.cols || r >= grid.rows) {
    // The box's own north and east edges belong to the last cells.
    if (lat === grid.bbox.maxLat || lon === grid.bbox.maxLon) {
      const cc = Math.min(grid.cols - 1, c), rr = Math.min(grid.rows - 1, r);
      if (cc >= 0 && rr >= 0) return rr * grid.cols + cc;
    }
    return null;
  }
  return r * grid.cols + c;
}

