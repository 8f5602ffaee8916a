// The card's flow chart: the last flow points drawn on a canvas sized to its element. The
// geometry comes from flowChart.ts; this only paints it.

import { useEffect, useRef } from 'react';

import { flowChartGeometry } from '../flowChart';

export interface FlowChartProps {
  /** Speeds in the display unit per minute, oldest first. */
  speeds: readonly number[];
  height?: number;
}

export function FlowChart({ speeds, height = 140 }: FlowChartProps) {
  const ref = useRef<HTMLCanvasElement | null>(null);
  useEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    const width = canvas.clientWidth || canvas.parentElement?.clientWidth || 300;
    canvas.width = width;
    canvas.height = height;
    let ctx: CanvasRenderingContext2D | null = null;
    try {
      ctx = canvas.getContext('2d');
    } catch {
      ctx = null;
    }
    if (!ctx) return;
    const g = flowChartGeometry(speeds, width, height);
    ctx.clearRect(0, 0, width, height);
    ctx.font = '12px sans-serif';
    if (g.kind === 'empty') {
      ctx.fillStyle = '#59716c';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(g.text, g.x, g.y);
      return;
    }
    ctx.strokeStyle = 'rgba(11, 31, 30, 0.12)';
    ctx.fillStyle = '#59716c';
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    for (const line of g.grid) {
      ctx.beginPath();
      ctx.moveTo(40, line.y);
      ctx.lineTo(width - 20, line.y);
      ctx.stroke();
      ctx.fillText(line.value.toFixed(1), 34, line.y);
    }
    ctx.beginPath();
    g.fill.forEach((p, i) => (i === 0 ? ctx!.moveTo(p.x, p.y) : ctx!.lineTo(p.x, p.y)));
    ctx.closePath();
    ctx.fillStyle = 'rgba(44, 110, 143, 0.12)';
    ctx.fill();
    ctx.beginPath();
    g.line.forEach((p, i) => (i === 0 ? ctx!.moveTo(p.x, p.y) : ctx!.lineTo(p.x, p.y)));
    ctx.strokeStyle = '#2c6e8f';
    ctx.lineWidth = 2;
    ctx.stroke();
    ctx.beginPath();
    ctx.arc(g.dot.x, g.dot.y, g.dot.r, 0, Math.PI * 2);
    ctx.fillStyle = '#2c6e8f';
    ctx.fill();
  }, [speeds, height]);

  const empty = speeds.length < 2;
  return (
    <canvas
      ref={ref}
      role="img"
      aria-label={empty ? 'Awaiting flow rate data logs...' : `Flow over the last ${speeds.length} readings`}
      style={{ width: '100%', height, display: 'block' }}
    />
  );
}
