import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { rectangle, startFakeCharts, type FakeChartWorld, type FakeCharts } from '../../../tests/fakes/charts/index';
import { chartServices } from '../testing/chartServices';
import type { RouteServices } from '../route/services';
import type { TripRoute } from '../route/tripRoute';
import { checkRouteDepths, depthVerdict, surveyDepthsAt } from './checkRouteDepths';
import { spacingSentence } from './checkTexts';
import { depthTileSampler, encDepthSamplers, plannerDepthSampler, withFallback, type BatchSampler } from './depthSources';
import { dangerDistance, hazardsAlongRoute, surveyQualityAlong } from './hazards';

// A route due north along 80° W from 42° N; metres along it convert with the haversine radius.
const LON = -80;
const LAT0 = 42;
const M_LAT = (Math.PI * 6_371_000) / 180;
const M_LON = M_LAT * Math.cos((LAT0 * Math.PI) / 180);
const north = (m: number) => LAT0 + m / M_LAT;
const east = (m: number) => LON + m / M_LON;

const route = (lengthM: number): TripRoute => ({
  id: 'r',
  name: '',
  waypoints: [
    { id: 'a', name: '', lat: LAT0, lon: LON, via: 'placed' },
    { id: 'b', name: '', lat: north(lengthM), lon: LON, via: 'placed' },
  ],
  plannedSpeedKts: null,
  departAt: null,
  updatedAt: 0,
});

function world(): FakeChartWorld {
  return {
    enc: {
      depthAreas: [{ rings: rectangle(LON - 0.05, LAT0 - 0.05, LON + 0.05, LAT0 + 0.05), drval1: 4, drval2: 6 }],
      landAreas: [],
      unsurveyed: [],
      coastalLand: [],
      dangers: [],
      zones: [],
    },
  };
}

let charts: FakeCharts;
let clock = 0;
let inFlight = 0;
let maxInFlight = 0;
const starts: { path: string; at: number }[] = [];

function services(): RouteServices {
  const base = chartServices(charts.url);
  return {
    ...base,
    now: () => clock,
    sleep: async (ms) => void (clock += ms),
    fetch: async (url, init) => {
      starts.push({ path: new URL(url).pathname, at: clock });
      inFlight++;
      maxInFlight = Math.max(maxInFlight, inFlight);
      try {
        return await base.fetch(url, init);
      } finally {
        inFlight--;
      }
    },
  };
}

beforeAll(async () => {
  charts = await startFakeCharts({ world: world() });
});
afterAll(() => charts.close());
beforeEach(() => {
  Object.assign(charts.world, world());
  delete charts.world.depth;
  delete charts.world.bathy;
  charts.requests.length = 0;
  charts.faults.length = 0;
  charts.encRecordCap = null;
  starts.length = 0;
  maxInFlight = 0;
  clock = 0;
});

const encPath = (layer: number) => `/arcgis/rest/services/encdirect/enc_harbour/MapServer/${layer}/query`;

describe('depth verdicts', () => {
  it.each([
    { depth: 1.96, want: 'clear' },
    { depth: 1.95, want: 'shallow' },
    { depth: null, want: 'unknown' },
  ])('at 2.0 m required, $depth m is $want', ({ depth, want }) => expect(depthVerdict(depth, 2.0)).toBe(want));

  it('a 300 nm leg is sampled about every 557 m and the spacing line says it is coarser', async () => {
    const result = await checkRouteDepths(route(555_600), { draftM: 1, batchSampler: async (p) => p.map(() => ({ depthM: 9, failed: false, error: null })) });
    expect(result.samples.length).toBe(999);
    expect(result.sampledStepM!).toBeCloseTo(556.7, 0);
    expect(spacingSentence(result)).toBe(
      'Checked about every 557 m along the route — coarser than the 100 m this check asks for, because the route is long enough to reach the sampling limit. Anything narrower than that can lie between two checked points.',
    );
    const short = await checkRouteDepths(route(1000), { draftM: 1, batchSampler: async (p) => p.map(() => ({ depthM: 9, failed: false, error: null })) });
    expect(spacingSentence(short)).toBe('Checked about every 100 m along the route. Anything narrower than that can lie between two checked points.');
  });
});

describe('ENC Direct depth samplers over the fake', () => {
  it('the point sampler asks once per position, one request at a time, 120 ms apart', async () => {
    const { sampler, batchSampler } = encDepthSamplers(services());
    const depths = await Promise.all([sampler(north(100), LON), sampler(north(200), LON), sampler(LAT0 + 1, LON)]);
    expect(depths).toEqual([4, 4, null]);
    expect(maxInFlight).toBe(1);
    expect(starts.map((s) => s.at)).toEqual([0, 120, 240]);
    expect(charts.requests[0]).toMatchObject({ method: 'GET', query: { geometry: `${LON},${north(100)}`, geometryType: 'esriGeometryPoint', returnGeometry: 'false', outFields: 'DRVAL1,DRVAL2' } });
    await sampler(north(100), LON);
    const answers = await batchSampler([{ lat: north(200), lon: LON }, { lat: LAT0 + 1, lon: LON }]);
    expect(answers.map((a) => a.depthM)).toEqual([4, null]);
    expect(charts.requests.length).toBe(3);
  });

  it('the batch sampler asks a polyline, and a truncated answer halves down to depth 4 before its points fail', async () => {
    charts.encRecordCap = 0;
    const { batchSampler } = encDepthSamplers(services());
    const points = Array.from({ length: 40 }, (_, i) => ({ lat: north(i * 10), lon: LON }));
    const answers = await batchSampler(points);
    expect(answers.every((a) => a.failed)).toBe(true);
    expect(answers[0].error).toBe('ENC Direct truncated the depth-area result (exceededTransferLimit) and it could not be split further');
    expect(charts.requests.length).toBe(1 + 2 + 4 + 8 + 16);
    expect(charts.requests[0].form).toMatchObject({ geometryType: 'esriGeometryPolyline', returnGeometry: 'true', geometryPrecision: '6' });
  });

  it.each([
    { fault: { status: 502, text: 'bad gateway' }, want: 'ENC Direct HTTP 502' },
    { fault: { text: 'nope' }, want: 'ENC Direct returned unparseable JSON: ' },
    { fault: { json: { error: { code: 498, message: 'Invalid token.' } } }, want: 'ENC Direct error: Invalid token.' },
    { fault: { json: { error: { code: 500 } } }, want: 'ENC Direct error: unspecified' },
    { fault: { json: { count: 3 } }, want: 'ENC Direct response had no features array' },
    { fault: { json: [] }, want: 'ENC Direct returned a non-object body' },
    { fault: { drop: true }, want: 'ENC Direct batch request failed: ' },
  ])('a failing service: $want', async ({ fault, want }) => {
    charts.fail({ path: encPath(227), ...fault });
    const [a] = await encDepthSamplers(services()).batchSampler([{ lat: north(5), lon: LON }]);
    expect(a.failed).toBe(true);
    expect(a.error!.startsWith(want)).toBe(true);
  });

  it('a depth area spanning the antimeridian is refused', async () => {
    charts.world.enc.depthAreas.push({ rings: rectangle(-179.5, 41, 179.5, 43), drval1: 1 });
    const [a] = await encDepthSamplers(services()).batchSampler([{ lat: north(5), lon: LON }]);
    expect(a.error).toBe('ENC Direct returned a depth area spanning the antimeridian; refusing to attribute it locally');
  });
});

describe('depth tiles with ENC Direct as fallback', () => {
  it('a tile answering 500 sends only its points to ENC; a point a loaded tile leaves without data is not asked again', async () => {
    // Zoom 10: 80.0° W and 79.6° W fall in different tiles.
    charts.world.depth = { regions: [{ minLon: -81, maxLon: -79, minLat: 41, maxLat: 43 }], zoom: 10, areas: [], lanes: [] };
    charts.fail({ path: /^\/tiles\/depth\/10\/284\//, status: 500 });
    const points = [
      { lat: north(10), lon: LON },
      { lat: north(10), lon: -79.6 },
    ];
    const answers = await plannerDepthSampler(services()).batchSampler(points);
    expect(answers.map((a) => [a.depthM, a.failed])).toEqual([
      [4, false],
      [null, false],
    ]);
    const enc = charts.requests.filter((r) => r.path === encPath(227));
    expect(enc.length).toBe(1);
    expect(JSON.parse(enc[0].form.geometry).paths[0][0]).toEqual([LON, Number(north(10).toFixed(6))]);
  });

  it.each([
    { name: 'no metadata', setup: () => {}, want: 'depth tile meta: HTTP 404' },
    {
      name: 'outside every region',
      setup: () => void (charts.world.depth = { regions: [{ minLon: 0, maxLon: 1, minLat: 0, maxLat: 1 }], zoom: 8, areas: [], lanes: [] }),
      want: 'depth tiles were not consulted',
    },
  ])('$name fails every point for the fallback', async ({ setup, want }) => {
    setup();
    const [a] = await depthTileSampler(services())([{ lat: north(1), lon: LON }]);
    expect(a).toEqual({ depthM: null, failed: true, error: want });
  });

  it('withFallback asks the second only for the failed points, in their places', async () => {
    const asked: number[] = [];
    const first: BatchSampler = async (p) => p.map((x, i) => (i % 2 ? { depthM: null, failed: true, error: 'x' } : { depthM: 1, failed: false, error: null }));
    const second: BatchSampler = async (p) => p.map((x) => (asked.push(x.lat), { depthM: x.lat, failed: false, error: null }));
    const out = await withFallback(first, second)([0, 1, 2, 3].map((lat) => ({ lat, lon: 0 })));
    expect(asked).toEqual([1, 3]);
    expect(out.map((a) => a.depthM)).toEqual([1, 1, 1, 3]);
  });
});

describe('charted dangers along the route', () => {
  const check = (lengthM: number, stepM = 100) => {
    const s = services();
    return checkRouteDepths(route(lengthM), { draftM: 2, stepM, batchSampler: encDepthSamplers(s).batchSampler, hazardSource: hazardsAlongRoute(s) });
  };

  it('a wreck 40 m off marks the samples within 50 m of it; one 60 m off is listed only', async () => {
    charts.world.enc.dangers.push(
      { layerId: 36, objectId: 1, point: [east(40), north(525)], valsou: 1.2, watlev: 3 },
      { layerId: 36, objectId: 2, point: [east(60), north(800)], valsou: null },
    );
    const result = await check(1000, 50);
    const marked = result.samples.map((s, i) => (s.verdict === 'hazard' ? i : -1)).filter((i) => i >= 0);
    expect(marked).toEqual([10, 11]);
    expect(result.verdict).toBe('hazard');
    expect(result.hazardCheck).toMatchObject({ coverage: 'complete', chartedDangerCount: 2, unknownDepthCount: 1 });
    expect(result.hazardCheck.hazards.map((h) => [h.objectId, Math.round(h.distanceM)])).toEqual([[2, 60], [1, 40]]);
    const form = charts.requests.find((r) => r.path === encPath(36))!.form;
    expect(form).toMatchObject({ distance: '250', units: 'esriSRUnit_Meter', geometryType: 'esriGeometryPolyline' });
    expect(form.outFields).toBe('OBJECTID,VALSOU,CATWRK,EXPSOU,WATLEV,QUASOU,OBJNAM,SORDAT,DSNM');
  });

  // A danger source answering in the documented shape: the ranked list only, dangers
  // without their geometry, no count of unanswered queries.
  it.each([
    { name: 'a listed point 40 m off, no parts', danger: { geometryKind: 'point', lat: north(525), lon: east(40) }, marked: [10, 11] },
    { name: 'a listed area reported at one vertex, no parts', danger: { geometryKind: 'area', lat: north(500), lon: east(10) }, marked: [10] },
    { name: 'a listed danger 60 m off', danger: { geometryKind: 'point', lat: north(800), lon: east(60) }, marked: [] },
  ])('a source answering {hazards, …}: $name', async ({ danger, marked }) => {
    const listed = { objectClass: 'WRECKS', layerId: 36, objectId: 1, valsouM: 1.2, category: null, watlev: 3, expsou: null, quasou: null, objnam: null, sordat: null, dsnm: null, distanceM: 40, ...danger };
    const hazardSource = async () => ({
      hazards: [listed as never],
      complete: true,
      failures: [],
      counts: { chartedDangerCount: 1, unknownDepthCount: 0, shoalerThanAreaCount: 0, shoalerThanRequiredCount: 1 },
      dropped: 0,
      corridorM: 250,
      referenceDepthM: 2,
      log: [],
    });
    const result = await checkRouteDepths(route(1000), { draftM: 2, stepM: 50, batchSampler: encDepthSamplers(services()).batchSampler, hazardSource });
    expect(result.samples.map((x, i) => (x.verdict === 'hazard' ? i : -1)).filter((i) => i >= 0)).toEqual(marked);
    expect(result.hazardCheck).toMatchObject({ coverage: 'complete', chartedDangerCount: 1, unansweredQueryCount: 0 });
    expect(result.hazardCheck.hazards).toHaveLength(1);
  });

  it('an area the route crosses through its middle marks the samples inside it', async () => {
    charts.world.enc.dangers.push({ layerId: 158, objectId: 7, rings: rectangle(east(-1000), north(400), east(1000), north(600)), valsou: 3 });
    const result = await check(1000);
    expect(result.samples.filter((s) => s.verdict === 'hazard').map((s) => Math.round((s.lat - LAT0) * M_LAT))).toEqual([400, 500, 600]);
    expect(result.hazardCheck.hazards[0].distanceM).toBe(0);
  });

  it('one danger layer failing turns every clear sample unknown', async () => {
    charts.fail({ path: encPath(99), json: { error: { code: 500, message: 'Busy' } } });
    const result = await check(500);
    expect(result.counts).toEqual({ clear: 0, shallow: 0, hazard: 0, unknown: 6 });
    expect(result.hazardCheck).toMatchObject({ coverage: 'incomplete', unansweredQueryCount: 1, degradedSampleCount: 6 });
    expect(result.hazardCheck.log.at(-1)).toMatch(/^INCOMPLETE: 1 /);
  });

  it('a shallow depth area is shallow; a route with no chart data is unknown, counted as no data', async () => {
    charts.world.enc.depthAreas.push({ rings: rectangle(LON - 0.01, north(250), LON + 0.01, north(350)), drval1: 1.5 });
    const result = await check(500);
    expect(result.samples.map((s) => s.verdict)).toEqual(['clear', 'clear', 'clear', 'shallow', 'clear', 'clear']);
    expect(result.shallowestChartedM).toBe(1.5);
    charts.world.enc.depthAreas.length = 0;
    const none = await check(200);
    expect(none).toMatchObject({ verdict: 'unknown', noDataPointCount: 3, failedPointCount: 0, chartedPointCount: 0 });
  });

  it('the danger list holds at most 50, shoalest first, the rest counted and logged', async () => {
    for (let i = 0; i < 55; i++) charts.world.enc.dangers.push({ layerId: 34, objectId: i + 1, point: [east(10), north(i * 10)], valsou: i === 54 ? null : 5 + i / 10 });
    const result = await check(600);
    expect(result.hazardCheck.hazards.length).toBe(50);
    expect(result.hazardCheck.hazards[0].objectId).toBe(55);
    expect(result.hazardCheck.chartedDangerCount).toBe(55);
    expect(result.hazardCheck.droppedHazardCount).toBe(5);
    expect(result.hazardCheck.log.some((l) => l.startsWith('cap 50'))).toBe(true);
  });

  it.each([
    { kind: 'point' as const, parts: [[[1, 0.0009]]], want: 100 },
    { kind: 'line' as const, parts: [[[-1, 0.0005], [1, 0.0005]]], want: 0 },
    { kind: 'area' as const, parts: [[[-0.5, -0.5], [0.5, -0.5], [0.5, 0.5], [-0.5, 0.5]]], want: 0 },
  ])('a $kind is $want m from a route', ({ kind, parts, want }) => {
    const poly = [
      { lat: 0, lon: 0.9991 },
      { lat: 0.001, lon: 0.9991 },
    ];
    const d = dangerDistance(kind, kind === 'point' ? [[[0.9991 + 100 / 111_320, 0.0005]]] : parts, kind === 'point' ? poly : [{ lat: 0, lon: 0 }, { lat: 0.001, lon: 0 }]);
    expect(d.distanceM).toBeCloseTo(want, 0);
  });
});

describe('survey quality and soundings', () => {
  it('names the bands crossed, worst last, and the oldest survey end', async () => {
    charts.world.enc.zones = [
      { rings: rectangle(LON - 0.01, LAT0 - 0.01, LON + 0.01, north(300)), catzoc: 4, surend: '19620415' },
      { rings: rectangle(LON - 0.01, north(300), LON + 0.01, north(900)), catzoc: 2, surend: '2011' },
      { rings: rectangle(LON + 1, LAT0, LON + 1.01, LAT0 + 0.01), catzoc: 6 },
    ];
    const q = await surveyQualityAlong(services())([{ lat: LAT0, lon: LON }, { lat: north(800), lon: LON }]);
    expect(q).toMatchObject({ bands: ['A2', 'C'], worstBand: 'C', coverage: 'complete', complete: true });
    charts.world.enc.zones = [];
    expect((await surveyQualityAlong(services())([{ lat: LAT0, lon: LON }])).coverage).toBe('no-coverage');
    charts.fail({ path: encPath(223), json: { error: { code: 400 } } });
    expect(await surveyQualityAlong(services())([{ lat: LAT0, lon: LON }])).toMatchObject({ coverage: 'incomplete', failures: ['ENC quality query failed'] });
  });

  it('survey soundings count the points covered and those no deeper than needed', async () => {
    const { bathyTileBody } = await import('../../../tests/fakes/charts/index');
    charts.world.bathy = {
      regions: [{ minLon: -81, maxLon: -79, minLat: 41, maxLat: 43 }],
      zoom: 8,
      tiles: { '8/71/94': bathyTileBody([LON - 0.5, LAT0 - 0.5, LON + 0.5, LAT0 + 0.5], 2, 1, [15, 40]) },
    };
    const at = await surveyDepthsAt([{ lat: LAT0, lon: LON - 0.1 }, { lat: LAT0, lon: LON + 0.1 }, { lat: LAT0 + 0.8, lon: LON }], 2, services());
    expect(at).toEqual({ covered: 2, shallower: 1, minM: 1.5 });
    delete charts.world.bathy;
    expect(await surveyDepthsAt([{ lat: LAT0, lon: LON }], 2, services())).toBeNull();
  });
});
