import { validateStyleMin } from '@maplibre/maplibre-gl-style-spec';
import type { StyleSpecification } from 'maplibre-gl';
import { describe, expect, it } from 'vitest';

import type { ChartMeta, SurveyMeta } from './mapMeta';
import { DEFAULT_MAP_PREFS, MAP_VIEWS, type MapViewId } from './mapPrefs';
import { buildMapStyle, type MapStyleInput } from './mapStyle';
import type { MapServices } from './mapServices';

const services: MapServices = {
  apiBase: 'https://api.example.test',
  vectorTiles: 'https://vector.example.test',
  osmTiles: 'https://osm.example.test',
  seamarkTiles: 'https://seamarks.example.test',
  noaaCharts: 'https://charts.example.test',
  usgsBasemap: 'https://usgs.example.test',
  inlandEnc: 'https://ienc.example.test',
  noaaBathymetry: 'https://bathy.example.test',
};
const chart: ChartMeta = { maxZoom: 14, version: 812 };
const survey: SurveyMeta = {
  minZoom: 6,
  maxZoom: 12,
  bounds: [-80, 43, -78, 44],
  version: 3,
  covered: new Set(['9/143/186']),
  label: 'Survey',
  edge: [
    [
      [-79.5, 43.6],
      [-79.4, 43.7],
    ],
  ],
};
const street: StyleSpecification = {
  version: 8,
  sources: { openmaptiles: { type: 'vector', url: 'https://vector.example.test/planet' } },
  glyphs: 'https://vector.example.test/fonts/{fontstack}/{range}.pbf',
  sprite: 'https://vector.example.test/sprites/positron',
  layers: [
    { id: 'background', type: 'background', paint: { 'background-color': '#f8f4f0' } },
    { id: 'water', type: 'fill', source: 'openmaptiles', 'source-layer': 'water', paint: { 'fill-color': '#aad3df' } },
    { id: 'place', type: 'symbol', source: 'openmaptiles', 'source-layer': 'place', layout: { 'text-field': '{name}' } },
  ],
};

function style(over: Partial<MapStyleInput> = {}, view: MapViewId = 'chart') {
  return buildMapStyle({
    prefs: { ...DEFAULT_MAP_PREFS, view },
    theme: 'light',
    services,
    street,
    chart,
    survey,
    ...over,
  });
}

const visibility = (s: StyleSpecification) =>
  Object.fromEntries(s.layers.map((l) => [l.id, (l.layout as { visibility?: string } | undefined)?.visibility ?? 'visible']));

describe('the map style', () => {
  it.each(MAP_VIEWS.map((v) => v.id))('in %s is a valid version-8 style', (view) => {
    for (const over of [{}, { street: null, chart: null, survey: null }]) {
      const s = style({ ...over, rings: [{ lat: 43.6, lon: -79.4, radiusM: 30, color: '#ef4444' }], track: [{ lat: 1, lon: 2 }, { lat: 1.1, lon: 2.1 }] }, view);
      expect(validateStyleMin(s)).toEqual([]);
    }
  });

  it('stacks the layers bottom to top', () => {
    expect(style().layers.map((l) => l.id)).toEqual([
      'background',
      'water',
      'base-osm-raster',
      'base-imagery',
      'relief',
      'survey-shade-relief',
      'seamarks',
      'chart-paper',
      'chart-water-hatch',
      'survey-shade',
      'noaa-raster',
      'chart-depare',
      'chart-lndare',
      'chart-coalne',
      'chart-depcnt',
      'chart-achare',
      'chart-bridge',
      'chart-hazards',
      'chart-beacons',
      'chart-lights',
      'chart-buoys',
      'chart-soundg',
      'chart-buoys-label',
      'survey-edge',
      'ienc',
      'place',
      'track-casing',
      'track',
      'route-preview-casing',
      'route-preview',
      'route-casing',
      'route',
      'rings',
    ]);
  });

  // Which layers each view shows (seamarks on, inland overlay off, every source present).
  const V = 'visible', N = 'none';
  it.each([
    { view: 'chart', want: { water: V, 'base-osm-raster': N, 'base-imagery': N, relief: N, seamarks: N, 'chart-paper': V, 'chart-water-hatch': V, 'survey-shade': V, 'noaa-raster': N, 'chart-depare': V, 'chart-lndare': V, 'survey-edge': V, place: V } },
    { view: 'hybrid', want: { water: N, 'base-osm-raster': N, 'base-imagery': V, relief: N, seamarks: N, 'chart-paper': N, 'chart-water-hatch': V, 'survey-shade': V, 'noaa-raster': N, 'chart-depare': V, 'chart-lndare': N, 'survey-edge': V, place: V } },
    { view: 'satellite', want: { water: N, 'base-osm-raster': N, 'base-imagery': V, relief: N, seamarks: V, 'chart-paper': N, 'chart-water-hatch': N, 'survey-shade': N, 'noaa-raster': N, 'chart-depare': N, 'chart-lndare': N, 'survey-edge': N, place: N } },
    { view: 'street', want: { water: V, 'base-osm-raster': N, 'base-imagery': N, relief: N, seamarks: V, 'chart-paper': N, 'chart-water-hatch': N, 'survey-shade': N, 'noaa-raster': N, 'chart-depare': N, 'chart-lndare': N, 'survey-edge': N, place: V } },
    { view: 'relief', want: { water: V, 'base-osm-raster': N, 'base-imagery': N, relief: V, 'survey-shade-relief': V, seamarks: V, 'chart-paper': N, 'chart-water-hatch': N, 'survey-shade': N, 'noaa-raster': N, 'chart-depare': N, 'chart-lndare': N, 'survey-edge': N, place: V } },
  ] as { view: MapViewId; want: Record<string, string> }[])('in $view', ({ view, want }) => {
    const v = visibility(style({}, view));
    expect(Object.fromEntries(Object.keys(want).map((k) => [k, v[k]]))).toEqual(want);
    const chartLayers = Object.keys(v).filter((id) => id.startsWith('chart-') && !['chart-paper', 'chart-water-hatch', 'chart-lndare'].includes(id));
    for (const id of chartLayers) expect([id, v[id]]).toEqual([id, want['chart-depare']]);
  });

  it('without a street style the raster street map stands in, on hatched paper', () => {
    const s = style({ street: null });
    expect(visibility(s)['base-osm-raster']).toBe('visible');
    expect(s.layers.find((l) => l.id === 'chart-water-hatch')).toBeUndefined();
    expect(s.layers.find((l) => l.id === 'chart-paper')?.paint).toEqual({ 'background-color': '#dfe6ea', 'background-pattern': 'qb-chart-hatch' });
    expect(s.glyphs).toBe('https://vector.example.test/fonts/{fontstack}/{range}.pbf');
    expect(s.sprite).toBeUndefined();
  });

  it('without chart metadata NOAA’s render stands in and the chart is hidden; without survey metadata its layers go', () => {
    const s = style({ chart: null, survey: null });
    const v = visibility(s);
    expect(v['noaa-raster']).toBe('visible');
    expect(v['chart-depare']).toBe('none');
    expect(Object.keys(s.sources)).not.toContain('survey-shade');
    expect(s.layers.map((l) => l.id).filter((id) => id.startsWith('survey'))).toEqual([]);
  });

  it('names the tiles with their versions and the renderer’s zoom limits', () => {
    const s = style();
    expect(s.sources.chart).toMatchObject({ tiles: ['https://api.example.test/tiles/chart/{z}/{x}/{y}.mvt?v=812'], minzoom: 4, maxzoom: 13 });
    expect(s.sources['survey-shade']).toMatchObject({
      tiles: ['https://api.example.test/tiles/bathy-shade/{z}/{x}/{y}.png?v=3'],
      tileSize: 512,
      bounds: [-80, 43, -78, 44],
    });
    expect(style({ chart: { maxZoom: 12, version: null } }).sources.chart).toMatchObject({ tiles: ['https://api.example.test/tiles/chart/{z}/{x}/{y}.mvt'], maxzoom: 11 });
    const noaa = (s.sources['noaa-raster'] as { tiles: string[] }).tiles[0];
    expect(noaa).toMatch(/^https:\/\/charts\.example\.test\/.*\/export\?bbox=\{bbox-epsg-3857\}&bboxSR=3857&imageSR=3857&size=256,256&format=png32&transparent=true&dpi=96&display_params=.*&f=image$/);
    expect(JSON.parse(decodeURIComponent(/display_params=([^&]*)/.exec(noaa)?.[1] ?? ''))).toMatchObject({ ECDISParameters: { version: '10.9.1' } });
  });

  it('opacity follows the view and the relief setting', () => {
    const paint = (s: StyleSpecification, id: string) => s.layers.find((l) => l.id === id)?.paint as Record<string, unknown>;
    expect(paint(style({}, 'hybrid'), 'chart-depare')['fill-opacity']).toBe(0.7);
    expect(paint(style({}, 'chart'), 'chart-depare')['fill-opacity']).toBe(1);
    expect(paint(style({}, 'hybrid'), 'survey-shade')['raster-opacity']).toBe(0.7);
    expect(paint(style({ prefs: { ...DEFAULT_MAP_PREFS, view: 'relief', reliefOpacity: 45 } }), 'relief')['raster-opacity']).toBe(0.45);
  });

  it('draws the component’s inputs: rings, a thinned track, the route and its preview', () => {
    const track = Array.from({ length: 900 }, (_, i) => ({ lat: 43 + i / 1000, lon: -79 }));
    const s = style({
      rings: [{ lat: 43.6, lon: -79.4, radiusM: 30, color: '#ef4444' }, { lat: 43.6, lon: -79.4, radiusM: 20, color: '#f59e0b' }],
      track,
      trackColor: '#0b7a4c',
      route: [{ lat: 1, lon: 1 }, { lat: 2, lon: 2 }],
      routePreview: [{ lat: 1, lon: 1 }],
    });
    const data = (id: string) => (s.sources[id] as { data: { features: { geometry: { coordinates: unknown[] }; properties: Record<string, unknown> }[] } }).data.features;
    expect(data('rings').map((f) => f.properties.color)).toEqual(['#ef4444', '#f59e0b']);
    expect((data('rings')[0].geometry.coordinates[0] as unknown[]).length).toBe(73);
    expect(data('track')[0].geometry.coordinates).toHaveLength(400);
    expect(data('route')[0].geometry.coordinates).toEqual([[1, 1], [2, 2]]);
    expect(data('route-preview')).toEqual([]);
    expect((s.layers.find((l) => l.id === 'track')?.paint as Record<string, unknown>)['line-color']).toBe('#0b7a4c');
    expect((style().layers.find((l) => l.id === 'track')?.paint as Record<string, unknown>)['line-color']).toBe('#22d3ee');
  });

  it('turns the inland overlay and the seamarks on and off', () => {
    const on = visibility(style({ prefs: { ...DEFAULT_MAP_PREFS, view: 'street', ienc: true, seamarks: false } }));
    expect([on.ienc, on.seamarks]).toEqual(['visible', 'none']);
  });
});
