import { afterEach, describe, expect, it } from 'vitest';

import { rectangle, startFakeCharts, type FakeChartWorld, type FakeCharts } from '../../../tests/fakes/charts';
import { chartServices } from '../testing/chartServices';
import { chartLandTest } from './chartLand';

let fake: FakeCharts | null = null;
afterEach(async () => {
  await fake?.close();
  fake = null;
});

// A pier with a hole (a boat basin), and a dredged depth area of a higher band over its tip.
function pier(): FakeChartWorld {
  const outer = rectangle(-76.201, 43.299, -76.199, 43.302)[0];
  const basin = rectangle(-76.2003, 43.2995, -76.1997, 43.3005)[0];
  return {
    enc: { depthAreas: [], landAreas: [], unsurveyed: [], coastalLand: [], dangers: [] },
    chart: {
      lndare: [{ rings: [outer, basin], band: 4 }],
      depare: [
        { rings: rectangle(-76.201, 43.3015, -76.199, 43.302), band: 5 },
        { rings: rectangle(-76.201, 43.299, -76.199, 43.2993), band: 4 },
      ],
    },
  };
}

const box = { minLon: -76.203, maxLon: -76.197, minLat: 43.298, maxLat: 43.303 };

describe('chartLandTest', () => {
  it.each([
    { name: 'the pier', lon: -76.2008, lat: 43.3008, want: true },
    { name: 'the basin inside it (a hole)', lon: -76.2, lat: 43.3, want: false },
    { name: 'the tip under a depth area of a higher band', lon: -76.2008, lat: 43.3018, want: false },
    { name: 'the root under a depth area of the same band', lon: -76.2008, lat: 43.2991, want: true },
    { name: 'open water off the pier', lon: -76.2025, lat: 43.3, want: false },
  ])('$name → $want', async ({ lon, lat, want }) => {
    fake = await startFakeCharts({ world: pier() });
    const test = (await chartLandTest(box, chartServices(fake.url)))!;
    expect(test(lon, lat)).toBe(want);
  });

  it.each([404, 204] as const)('takes a %i tile as no data', async (status) => {
    fake = await startFakeCharts({ world: pier(), emptyChartStatus: status });
    const far = { minLon: -76.5, maxLon: -76.495, minLat: 43.5, maxLat: 43.505 };
    const test = (await chartLandTest(far, chartServices(fake.url)))!;
    expect(test(-76.497, 43.502)).toBe(false);
    expect(fake.requests.every((r) => r.status === status)).toBe(true);
  });

  it('gives no test when a tile fails or the box needs more than 48 tiles', async () => {
    fake = await startFakeCharts({ world: pier() });
    fake.fail({ path: '/tiles/chart/14/', status: 500, text: 'no' });
    expect(await chartLandTest(box, chartServices(fake.url))).toBeNull();
    const before = fake.requests.length;
    expect(await chartLandTest({ minLon: -76.3, maxLon: -76.1, minLat: 43.2, maxLat: 43.4 }, chartServices(fake.url))).toBeNull();
    expect(fake.requests.length).toBe(before);
  });
});
