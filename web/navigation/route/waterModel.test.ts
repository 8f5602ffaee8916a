import { afterEach, describe, expect, it } from 'vitest';

import { bathyTileBody, rectangle, startFakeCharts, type FakeChartWorld, type FakeCharts } from '../../../tests/fakes/charts';
import { chartServices } from '../testing/chartServices';
import { tilesCovering } from './geo';
import { cellAt, classifyGrid } from './grid';
import { gridRoute } from './gridRoute';
import { depthTilesAt, landMaskTest, loadLandMask, loadWaterModel, parseBathyTile } from './waterModel';
import { CELL, type Box } from './vocabulary';

const BOX: Box = { minLon: -76.22, maxLon: -76.18, minLat: 43.29, maxLat: 43.31 };

function harbour(): FakeChartWorld {
  return {
    enc: {
      depthAreas: [{ rings: rectangle(-76.25, 43.27, -76.15, 43.33), drval1: 5 }],
      landAreas: [rectangle(-76.202, 43.298, -76.198, 43.302)],
      unsurveyed: [rectangle(-76.19, 43.305, -76.185, 43.308)],
      coastalLand: [],
      dangers: [{ layerId: 36, objectId: 7, point: [-76.21, 43.295], valsou: 1.2, objnam: 'Old scow' }],
    },
  };
}

let fake: FakeCharts | null = null;
afterEach(async () => {
  await fake?.close();
  fake = null;
});

const noWait = { sleep: async () => {} };

describe('loadWaterModel', () => {
  it('asks every area and danger layer once for a small box and says what it found', async () => {
    fake = await startFakeCharts({ world: harbour() });
    const model = await loadWaterModel(BOX, chartServices(fake.url, noWait));
    expect(model.complete).toBe(true);
    expect(model.requests).toBe(10);
    expect(model.depthAreas).toHaveLength(1);
    expect(model.landAreas).toHaveLength(1);
    expect(model.unsurveyedAreas).toHaveLength(1);
    expect(model.hazards).toEqual([expect.objectContaining({ layerId: 36, objectClass: 'WRECKS', objectId: 7, valsouM: 1.2, vertices: [[-76.21, 43.295]] })]);
    const q = fake.requests.find((r) => r.path.endsWith('/227/query'))!;
    expect(q.method).toBe('POST');
    expect(JSON.parse(q.form.geometry)).toEqual({ xmin: -76.22, ymin: 43.29, xmax: -76.18, ymax: 43.31, spatialReference: { wkid: 4326 } });
    expect(q.form.geometry).toContain('"xmin":-76.22000');
    expect(q.form).toMatchObject({ outFields: 'DRVAL1,DRVAL2', inSR: '4326', outSR: '4326', returnGeometry: 'true', geometryPrecision: '5', f: 'json' });
    expect(fake.requests.some((r) => r.path.includes('enc_coastal/MapServer/171/query'))).toBe(true);
    expect(model.log).toContain('land mask: not available (HTTP 404) — running without it, as before it existed');
    expect(model.log).toContain('depth tiles: not available (HTTP 404) — running without them, as before they existed');
    expect(model.log.at(-1)).toBe('water model: 10 envelope request(s), 1 depth area(s), 1 land area(s), 1 unsurveyed area(s), 1 charted danger(s)');
  });

  it('keeps ENC Direct requests at least 120 ms apart', async () => {
    fake = await startFakeCharts({ world: harbour() });
    let clock = 0;
    const waits: number[] = [];
    await loadWaterModel(BOX, chartServices(fake.url, { now: () => clock, sleep: async (ms) => { waits.push(ms); clock += ms; } }));
    expect(waits).toHaveLength(9);
    expect(waits.every((w) => w >= 120)).toBe(true);
  });

  it.each([
    { name: 'an HTTP failure', fault: { status: 500, text: 'oops' }, error: 'FAILED — HTTP 500' },
    { name: 'an {error} answer', fault: { json: { error: { code: 400, message: 'Invalid query' } } }, error: 'FAILED — Invalid query' },
    { name: 'a body that is not JSON', fault: { text: '<html>busy</html>' }, error: 'UNUSABLE RESPONSE — unparseable JSON' },
    { name: 'a body without features', fault: { json: { fields: [] } }, error: 'UNUSABLE RESPONSE — no features array' },
  ])('records $name and calls every stretch of the route unknown', async ({ fault, error }) => {
    fake = await startFakeCharts({ world: harbour() });
    fake.fail({ path: /\/227\/query$/, ...fault });
    const model = await loadWaterModel(BOX, chartServices(fake.url, noWait));
    expect(model.complete).toBe(false);
    expect(model.failures).toEqual([expect.objectContaining({ layer: '227 Harbor.Depth_Area', kind: 'request', error: expect.stringContaining(error) })]);
    expect(model.log.at(-1)).toMatch(/^INCOMPLETE: 1 layer\/tile query\(ies\) went unanswered\./);

    // The depth areas never arrived, but even with depths supplied nothing may be clear.
    model.depthAreas.push({ rings: rectangle(-76.25, 43.27, -76.15, 43.33), drval1: 5, band: 5 });
    const grid = classifyGrid(model, { bbox: BOX, requiredDepthM: 2 });
    const route = gridRoute({ lat: 43.292, lon: -76.215 }, { lat: 43.292, lon: -76.185 }, grid, { log: [] });
    expect(route.outcome).toBe('routed');
    expect(route.chartCoverage).toBe('incomplete');
    expect(route.segments.length).toBeGreaterThan(0);
    expect(route.segments.every((s) => s.verdict === 'unknown')).toBe(true);
    expect(route.log).toContain(
      'part of the chart behind this route went unread, so no stretch of it is reported as charted deeper than the boat needs, whatever the depth areas that did arrive say',
    );
  });

  it('records a request that times out', async () => {
    fake = await startFakeCharts({ world: harbour() });
    fake.fail({ path: /\/233\/query$/, delayMs: 4000, json: { features: [] } });
    const model = await loadWaterModel(BOX, chartServices(fake.url, { ...noWait, requestLimitMs: 1500 }));
    expect(model.failures).toContainEqual(expect.objectContaining({ layer: '233 Harbor.Land_Area', error: expect.stringMatching(/^FAILED — .*time/) }));
  });

  it('splits a truncated answer into quarters, at most three times and within the budget', async () => {
    fake = await startFakeCharts({ world: harbour(), encRecordCap: 0 });
    const model = await loadWaterModel(BOX, chartServices(fake.url, noWait));
    const asked = fake.requests.filter((r) => r.path.endsWith('/227/query')).map((r) => JSON.parse(r.form.geometry));
    expect(asked.length).toBeGreaterThan(21);
    expect(asked.length).toBeLessThanOrEqual(48);
    const narrowest = Math.min(...asked.map((g) => g.xmax - g.xmin));
    expect(narrowest).toBeCloseTo(0.04 / 8, 5);
    const truncated = model.failures.filter((f) => f.layer.startsWith('227') && f.kind === 'truncated');
    expect(truncated.length).toBeGreaterThan(0);
    expect(truncated[0].error).toBe('TRUNCATED and unsplittable; what arrived is kept, an unknown number is missing');
    // Layers with nothing in the box are never truncated.
    expect(model.failures.some((f) => f.layer.startsWith('34 '))).toBe(false);
    expect(model.complete).toBe(false);
  });

  it('keeps a polygon that several quarter boxes answer once', async () => {
    fake = await startFakeCharts({ world: harbour() });
    fake.fail({ path: /\/227\/query$/, json: { features: [], exceededTransferLimit: true } });
    const model = await loadWaterModel(BOX, chartServices(fake.url, noWait));
    expect(fake.requests.filter((r) => r.path.endsWith('/227/query'))).toHaveLength(5);
    expect(model.depthAreas).toHaveLength(1);
    expect(model.complete).toBe(true);
  });
});

describe('product tiles', () => {
  const z = 10;
  const bathyKey = tilesCovering(BOX, z)[0];

  function tiled(): FakeChartWorld {
    const w = harbour();
    const region = { minLon: -76.3, maxLon: -76.1, minLat: 43.2, maxLat: 43.4 };
    w.land = { regions: [region], zoom: z, water: [rectangle(-76.25, 43.25, -76.15, 43.35)] };
    w.depth = {
      regions: [region],
      zoom: z,
      areas: [
        { rings: rectangle(-76.22, 43.29, -76.2, 43.3), d1: 3, b: 5 },
        { rings: rectangle(-76.22, 43.29, -76.21, 43.3), d1: 7, b: 6 },
        { rings: rectangle(-76.21, 43.29, -76.2, 43.3), d1: 2, b: 5 },
      ],
      lanes: [{ id: 'L1', pts: [[-76.22, 43.3], [-76.18, 43.3]], b: 5, nam: 'Main channel' }],
    };
    w.bathy = { regions: [region], zoom: z, tiles: { [`${z}/${bathyKey.x}/${bathyKey.y}`]: bathyTileBody([-76.22, 43.29, -76.18, 43.31], 2, 2, [40, -32768, 15, 25]) } };
    return w;
  }

  it('reads the land mask, the depth tiles and the survey bathymetry for the box', async () => {
    fake = await startFakeCharts({ world: tiled() });
    const services = chartServices(fake.url, noWait);
    const model = await loadWaterModel(BOX, services);
    expect(model.complete).toBe(true);
    expect(model.log).toContain('land mask: 1 tile(s), 1 water polygon(s) over 1 region(s)');
    expect(model.log).toContain('depth tiles: 1 tile(s), 3 charted depth area(s), 1 channel centerline(s) over 1 region(s)');
    expect(model.log).toContain('survey bathymetry: 1 tile(s), 3 sounded cell(s) over 1 region(s)');
    expect(model.lanes).toEqual([{ id: 'L1', band: 5, name: 'Main channel', points: [[-76.22, 43.3], [-76.18, 43.3]] }]);

    const mask = (await loadLandMask(BOX, services))!;
    const test = landMaskTest(mask);
    expect(test(-76.2, 43.3)).toBe(true);
    expect(test(-76.28, 43.3)).toBe(false);
    expect(test(-77, 43.3)).toBeNull();

    const reader = (await depthTilesAt(BOX, services))!;
    expect(reader.tileCount).toBe(1);
    expect(reader.depthAt(43.295, -76.215)).toBe(7); // the higher band wins
    expect(reader.depthAt(43.295, -76.205)).toBe(2); // equal bands: the smaller depth
    expect(reader.depthAt(43.305, -76.19)).toBeNull();
  });

  it('fails a bathymetry tile whose grid is not w × h cells', async () => {
    const w = tiled();
    w.bathy!.tiles = { [`${z}/${bathyKey.x}/${bathyKey.y}`]: bathyTileBody([-76.22, 43.29, -76.18, 43.31], 2, 2, [40, 15, 25]) };
    fake = await startFakeCharts({ world: w });
    const model = await loadWaterModel(BOX, chartServices(fake.url, noWait));
    expect(model.complete).toBe(false);
    expect(model.failures.map((f) => f.error)).toContain(`bathymetry tile ${z}/${bathyKey.x}/${bathyKey.y}: grid is 3 cells, expected 4`);
  });

  it('decodes survey depths as little-endian decimetres, north row first', () => {
    const tile = parseBathyTile('9/1/1', bathyTileBody([0, 0, 2, 2], 2, 2, [40, -32768, -15, 300]));
    expect(Array.from(tile.d)).toEqual([40, -32768, -15, 300]);
  });

  it('does not turn the water of a land-mask tile that failed into land', async () => {
    const w = harbour();
    const region = { minLon: -76.3, maxLon: -76.1, minLat: 43.2, maxLat: 43.4 };
    // Zoom 12 puts the box across two tiles, x 1180 and 1181 (east of −76.20117), each
    // holding the water on its own side.
    w.land = { regions: [region], zoom: 12, water: [rectangle(-76.25, 43.25, -76.2013, 43.35), rectangle(-76.2011, 43.25, -76.15, 43.35)] };
    w.enc.landAreas = [];
    fake = await startFakeCharts({ world: w });
    fake.fail({ path: '/tiles/land/12/1181/', status: 500, text: 'no' });
    const model = await loadWaterModel(BOX, chartServices(fake.url, noWait));
    expect(model.complete).toBe(false);
    expect(model.failures.map((f) => f.error)).toContainEqual(expect.stringMatching(/^land mask tile 12\/1181\/\d+: FAILED — HTTP 500$/));
    const grid = classifyGrid(model, { bbox: BOX, requiredDepthM: 2 });
    const at = (lat: number, lon: number) => grid.classes[cellAt(grid, lat, lon)!];
    expect(at(43.3, -76.19)).not.toBe(CELL.land);
    expect(at(43.3, -76.21)).not.toBe(CELL.land);
  });

  it('gives no depth-tile reader when a tile failed', async () => {
    fake = await startFakeCharts({ world: tiled() });
    fake.fail({ path: '/tiles/depth/10/', status: 503, text: 'busy' });
    expect(await depthTilesAt(BOX, chartServices(fake.url, noWait))).toBeNull();
    const model = await loadWaterModel(BOX, chartServices(fake.url, noWait));
    expect(model.complete).toBe(true);
  });
});
