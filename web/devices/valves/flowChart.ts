// The flow chart's geometry: where the last flow points, the grid lines and the marker go
// on a canvas of a given size. Pure; FlowChart.tsx only draws what this computes.

export const FLOW_CHART_MARGIN = Object.freeze({ left: 40, right: 20, top: 10, bottom: 10 });
export const FLOW_CHART_MIN_SCALE = 10;
export const FLOW_CHART_DOT_RADIUS = 5;
export const FLOW_CHART_EMPTY_TEXT = 'Awaiting flow rate data logs...';

export interface ChartPoint {
  x: number;
  y: number;
}

export type FlowChartGeometry =
  | { kind: 'empty'; text: string; x: number; y: number }
  | {
      kind: 'chart';
      /** The top of the vertical scale, in the display unit per minute. */
      scaleMax: number;
      grid: { y: number; value: number }[];
      line: ChartPoint[];
      /** The line closed down to the baseline, for the tint below it. */
      fill: ChartPoint[];
      dot: ChartPoint & { r: number };
    };

/** `speeds` are already in the display unit; the oldest comes first. */
export function flowChartGeometry(speeds: readonly number[], width: number, height: number): FlowChartGeometry {
  if (speeds.length < 2) return { kind: 'empty', text: FLOW_CHART_EMPTY_TEXT, x: width / 2, y: height / 2 };
  const m = FLOW_CHART_MARGIN;
  const clean = speeds.map((s) => (Number.isFinite(s) && s > 0 ? s : 0));
  const scaleMax = Math.max(FLOW_CHART_MIN_SCALE, 1.2 * Math.max(...clean));
  const left = m.left;
  const right = width - m.right;
  const top = m.top;
  const bottom = height - m.bottom;
  const yOf = (v: number) => bottom - (v / scaleMax) * (bottom - top);
  const step = (right - left) / (clean.length - 1);
  const line = clean.map((v, i) => ({ x: left + i * step, y: yOf(v) }));
  const grid = [0.25, 0.5, 0.75].map((f) => ({ y: yOf(scaleMax * f), value: scaleMax * f }));
  const fill = [...line, { x: right, y: bottom }, { x: left, y: bottom }];
  const last = line[line.length - 1];
  return { kind: 'chart', scaleMax, grid, line, fill, dot: { ...last, r: FLOW_CHART_DOT_RADIUS } };
}
