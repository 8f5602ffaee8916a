// The geometry of a tile's history chart: a 240 × 64 box, a line and the area under it in
// one path each, the range labels and the point nearest the pointer. Pure.

import type { HistoryPoint } from './readingHistory';

export const CHART_WIDTH = 240;
export const CHART_HEIGHT = 64;
const PAD = 3;
const INNER_W = 234;
const INNER_H = 58;

export interface ChartPoint {
  x: number;
  y: number;
  t: number;
  v: number;
}

export interface ChartGeometry {
  points: ChartPoint[];
  /** The line through the points. */
  line: string;
  /** The line closed along the bottom of the box, for the filled area. */
  area: string;
  last: ChartPoint;
  flat: boolean;
  /** The highest and lowest reading with the unit; null on a flat line. */
  maxLabel: string | null;
  minLabel: string | null;
  startTime: number;
}

/** Two decimals at most: 3.14159 → "3.14", 2 → "2". */
export const defaultChartFormat = (v: number): string => String(Math.round(v * 100) / 100);

const fmt = (n: number): string => String(Math.round(n * 100) / 100);

export function chartGeometry(
  input: readonly HistoryPoint[],
  unit = '',
  format: (v: number) => string = defaultChartFormat,
): ChartGeometry | null {
  if (input.length < 2) return null;
  const pts = input;
  const values = pts.map((p) => p.v);
  let lo = Math.min(...values);
  let hi = Math.max(...values);
  // Flat is judged on the readings themselves: the widened range below is never that narrow.
  const flat = hi - lo < 1e-9;
  const maxLabel = flat ? null : `${format(hi)}${unit}`;
  const minLabel = flat ? null : `${format(lo)}${unit}`;
  const mid = (lo + hi) / 2;
  const minSpan = Math.max(0.000001, Math.abs(mid) * 0.01);
  if (hi - lo < minSpan) {
    lo = mid - minSpan / 2;
    hi = mid + minSpan / 2;
  }
  const t0 = pts[0].t;
  const span = pts[pts.length - 1].t - t0;
  const allEqual = pts.every((p) => p.t === t0);
  const n = pts.length;
  const points = pts.map((p, i) => {
    const f = allEqual || span <= 0 ? i / (n - 1) : (p.t - t0) / span;
    const x = PAD + f * INNER_W;
    const y = flat ? CHART_HEIGHT / 2 : PAD + (1 - (p.v - lo) / (hi - lo)) * INNER_H;
    return { x, y, t: p.t, v: p.v };
  });
  const line = points.map((p, i) => `${i === 0 ? 'M' : 'L'}${fmt(p.x)} ${fmt(p.y)}`).join(' ');
  const first = points[0];
  const last = points[points.length - 1];
  const area = `${line} L${fmt(last.x)} ${CHART_HEIGHT} L${fmt(first.x)} ${CHART_HEIGHT} Z`;
  return { points, line, area, last, flat, maxLabel, minLabel, startTime: t0 };
}

/** The index of the point whose x is nearest the pointer's x in box units. */
export function nearestPointIndex(points: readonly ChartPoint[], pointerX: number): number {
  let best = 0;
  for (let i = 1; i < points.length; i++) {
    if (Math.abs(points[i].x - pointerX) < Math.abs(points[best].x - pointerX)) best = i;
  }
  return best;
}

/** "{value}{unit} · {time}" for the pointed point. */
export const pointLabel = (p: ChartPoint, unit: string, format: (v: number) => string, clock: (ms: number) => string): string =>
  `${format(p.v)}${unit} · ${clock(p.t)}`;
