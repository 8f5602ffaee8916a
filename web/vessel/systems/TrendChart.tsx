// A tile's history chart: the line and the area under it (fading from the colour), a dot at
// the newest point, the highest and lowest reading beside it (not on a flat line), the first
// point's time and "now" below, and under the pointer the nearest point's value and time.

import { useId, useState, type PointerEvent } from 'react';

import { CHART_HEIGHT, CHART_WIDTH, chartGeometry, defaultChartFormat, nearestPointIndex, pointLabel } from './trendChart';
import type { HistoryPoint } from './readingHistory';

export interface TrendChartProps {
  points: readonly HistoryPoint[];
  colour: string;
  unit?: string;
  format?: (v: number) => string;
  /** Hours and minutes of a moment. */
  clock: (ms: number) => string;
}

export function TrendChart({ points, colour, unit = '', format = defaultChartFormat, clock }: TrendChartProps) {
  const gradient = `trend-fill-${useId().replace(/[^A-Za-z0-9_-]/g, '')}`;
  const [pointed, setPointed] = useState<number | null>(null);
  const g = chartGeometry(points, unit, format);
  if (!g) return null;
  const at = pointed !== null && pointed < g.points.length ? g.points[pointed] : null;

  const onMove = (e: PointerEvent<SVGSVGElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    if (box.width <= 0) return;
    setPointed(nearestPointIndex(g.points, ((e.clientX - box.left) / box.width) * CHART_WIDTH));
  };

  return (
    <div className="trend">
      <div className="trend-row">
        {!g.flat && (
          <div className="trend-gutter">
            <span>{g.maxLabel}</span>
            <span>{g.minLabel}</span>
          </div>
        )}
        <div className="trend-plot">
          <svg
            viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`}
            width="100%"
            height="100%"
            preserveAspectRatio="none"
            role="img"
            aria-label="History"
            onPointerMove={onMove}
            onPointerLeave={() => setPointed(null)}
          >
            <defs>
              <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
                <stop offset="0%" stopColor={colour} stopOpacity={0.32} />
                <stop offset="100%" stopColor={colour} stopOpacity={0} />
              </linearGradient>
            </defs>
            <path d={g.area} fill={`url(#${gradient})`} stroke="none" data-part="area" />
            <path d={g.line} fill="none" stroke={colour} strokeWidth={2} vectorEffect="non-scaling-stroke" data-part="line" />
            <circle className="trend-dot" cx={g.last.x} cy={g.last.y} r={3} style={{ fill: colour }} />
            {at && <line className="trend-cross" x1={at.x} x2={at.x} y1={0} y2={CHART_HEIGHT} vectorEffect="non-scaling-stroke" />}
          </svg>
          {at && (
            <span className="trend-tip" role="status" style={{ left: `${(at.x / CHART_WIDTH) * 100}%`, top: `${(at.y / CHART_HEIGHT) * 100}%` }}>
              {pointLabel(at, unit, format, clock)}
            </span>
          )}
        </div>
      </div>
      <div className="trend-x" style={g.flat ? { marginLeft: 0 } : undefined}>
        <span>{clock(g.startTime)}</span>
        <span>now</span>
      </div>
    </div>
  );
}
