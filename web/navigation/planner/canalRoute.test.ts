// Routes along the fake lake's Erie Canal lane, which crosses −76.32 (Three Rivers): the
// canal note gives the figures of the section the route uses, and canal water the chart has
// no depth for is judged by the operator's figures without being called charted.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { CANAL_LAT, lakeWorld, startFakeCharts, type FakeCharts } from '../../../tests/fakes/charts';
import { TEST_LIMIT_MS } from '../../../tests/limits';
import { planRouteLegs } from '../route/planRoute';
import { ROUTE_VERDICT_TEXT } from '../route/vocabulary';
import { chartServices } from '../testing/chartServices';
import { routedLines } from './routeView';

let fake: FakeCharts;
beforeAll(async () => {
  fake = await startFakeCharts({ world: lakeWorld() });
});
afterAll(() => fake.close());

const fmt = (m: number) => `${(m / 1852).toFixed(1)} nm`;
const at = (lon: number) => ({ id: `c${lon}`, name: '', lat: CANAL_LAT, lon });

describe('a route on the Erie Canal', () => {
  it.each([
    { where: 'west of −76.32', from: -76.44, to: -76.34, labels: 'Erie Canal (west of Three Rivers)', depth: 9, bridge: 'Lowest fixed bridge 15.5 ft', height: ' Your vessel height (19.5 ft) does not clear it.' },
    { where: 'east of −76.32', from: -76.3, to: -76.21, labels: 'Erie Canal (Waterford–Oswego)', depth: 11, bridge: 'Lowest fixed bridge at least 21 ft', height: ' Your vessel height (19.5 ft) is 1.5 ft under it on the published figure.' },
    { where: 'across −76.32', from: -76.4, to: -76.25, labels: 'Erie Canal (Waterford–Oswego) and the Erie Canal (west of Three Rivers)', depth: 9, bridge: 'Lowest fixed bridge 15.5 ft', height: ' Your vessel height (19.5 ft) does not clear it.' },
  ])('$where', async ({ from, to, labels, depth, bridge, height }) => {
    const plan = (await planRouteLegs([at(from), at(to)], {
      draftM: 1.6,
      keelClearanceM: 0.4,
      allowUnsurveyed: true,
      // The approaches' own time budget is not what this test is about.
      gapJudgeBudgetMs: TEST_LIMIT_MS,
      services: chartServices(fake.url, { sleep: async () => {} }),
    }))!;
    const r = plan.combined!;
    expect(r.routedBy).toBe('graph');
    expect(r.canalDistanceM).toBeGreaterThan(5000);
    // The lane carries no charted depth: usable by the operator's figure, not charted deep enough.
    expect(r.distanceByVerdict.clear).toBe(0);
    expect(r.segments.every((s) => s.verdict === 'unknown')).toBe(true);
    const text = routedLines(plan, r, 19.5 * 0.3048, fmt, 'https://canals.example/').map((l) => ('text' in l ? l.text : l.before));
    expect(text.some((t) => t.endsWith(ROUTE_VERDICT_TEXT.clear))).toBe(false);
    const note = text.findIndex((t) => t.includes(' of this path runs in the '));
    expect(text[note]).toMatch(new RegExp(`^\\d+\\.\\d nm of this path runs in the ${labels.replace(/[()]/g, '\\$&')}\\. A canal is a maintained channel`));
    expect(text[note + 1]).toBe(`Controlling depth ${depth} ft on the shallowest part of your route. That is what it holds today, not the ${depth === 9 && labels.includes(' and ') ? 'depths' : 'depth'} it is designed for.`);
    expect(text[note + 2].startsWith(`${bridge} — measure your air draft, not your mast.`)).toBe(true);
    expect(text[note + 2].endsWith(height)).toBe(true);
  });
});
