// A sensor's recent values as a line, with dashed lines at the thresholds that fall in its
// range; the geometry is sensorCardModel's.

import { CARD_TEXTS, SPARK_HEIGHT, SPARK_WIDTH, sparklineGeometry } from '../sensorCardModel';

export interface TrendSparklineProps {
  points: readonly number[];
  color: string;
  min?: number;
  max?: number;
  thresholds?: readonly { v: number; color: string }[];
}

export function TrendSparkline({ points, color, min, max, thresholds }: TrendSparklineProps) {
  const g = sparklineGeometry(points, { min, max, thresholds });
  if (!g) return <div className="sensor-trend-collecting">{CARD_TEXTS.collecting}</div>;
  return (
    <svg viewBox={`0 0 ${SPARK_WIDTH} ${SPARK_HEIGHT}`} width="100%" height={SPARK_HEIGHT} role="img" aria-label="trend">
      {g.lines.map((l, i) => (
        <line key={i} x1={5} x2={255} y1={l.y} y2={l.y} stroke={l.color} strokeDasharray="4 3" strokeWidth={1} data-threshold="" />
      ))}
      <polyline
        fill="none"
        stroke={color}
        strokeWidth={2}
        points={g.points.map((p) => `${p.x.toFixed(1)},${p.y.toFixed(1)}`).join(' ')}
      />
    </svg>
  );
}
