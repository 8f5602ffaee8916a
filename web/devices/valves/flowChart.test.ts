import { describe, expect, it } from 'vitest';

import { flowChartGeometry } from './flowChart';

describe('the flow chart geometry', () => {
  it.each([[[]], [[4]]])('fewer than two points shows the waiting text centred (%j)', (speeds) => {
    expect(flowChartGeometry(speeds, 300, 100)).toEqual({ kind: 'empty', text: 'Awaiting flow rate data logs...', x: 150, y: 50 });
  });

  it('scales to the larger of 10 and 1.2 × the fastest point, between the margins', () => {
    const g = flowChartGeometry([0, 5, 20], 300, 110);
    if (g.kind !== 'chart') throw new Error('no chart');
    expect(g.scaleMax).toBe(24);
    expect(g.line).toEqual([
      { x: 40, y: 100 },
      { x: 160, y: 100 - (5 / 24) * 90 },
      { x: 280, y: 100 - (20 / 24) * 90 },
    ]);
    expect(g.grid.map((l) => l.value)).toEqual([6, 12, 18]);
    expect(g.grid.map((l) => l.y)).toEqual([77.5, 55, 32.5]);
    expect(g.dot).toEqual({ x: 280, y: 25, r: 5 });
    expect(g.fill.slice(-2)).toEqual([{ x: 280, y: 100 }, { x: 40, y: 100 }]);
  });

  it('slow flows keep a scale of 10', () => {
    const g = flowChartGeometry([1, 2], 100, 40);
    expect(g.kind === 'chart' && g.scaleMax).toBe(10);
  });
});
