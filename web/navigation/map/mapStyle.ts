// The renderer's style for one map: the base views, the overlays, the product's vector chart
// and survey layers and the component's own lines, stacked bottom to top. Pure: the same
// inputs give the same style, so the component can hand the renderer only the difference.

import type {
  ExpressionSpecification,
  GeoJSONSourceSpecification,
  LayerSpecification,
  SourceSpecification,
  StyleSpecification,
} from 'maplibre-gl';

import { HATCH_IMAGE_ID, ringPolygon, thinPoints, toRendererZoom, type LatLon } from './mapGeometry';
import type { ChartMeta, SurveyMeta } from './mapMeta';
import { isChartView, type MapPrefs } from './mapPrefs';
import {
  arcgisExportUrl,
  BATHY_EXPORT_PATH,
  IENC_EXPORT_PATH,
  NOAA_ENC_DISPLAY_PARAMS,
  NOAA_ENC_EXPORT_PATH,
  OSM_TILE_PATH,
  SEAMARK_TILE_PATH,
  STREET_GLYPHS_PATH,
  USGS_IMAGERY_PATH,
  type MapServices,
} from './mapServices';

export type MapTheme = 'light' | 'dark';

export interface MapRing {
  lat: number;
  lon: number;
  radiusM: number;
  color: string;
}

export interface MapStyleInput {
  prefs: MapPrefs;
  theme: MapTheme;
  services: MapServices;
  /** The vector street style of the theme, once it has loaded; null until then (or when it failed). */
  street: StyleSpecification | null;
  chart: ChartMeta | null;
  survey: SurveyMeta | null;
  rings?: readonly MapRing[];
  track?: readonly LatLon[];
  trackColor?: string;
  route?: readonly LatLon[];
  routePreview?: readonly LatLon[];
}

export const DEFAULT_STYLE_TRACK_COLOR = '#22d3ee';
/** The sources whose tile errors count towards the offline notice, per kind of view. */
export const IMAGERY_BASE_SOURCES: readonly string[] = Object.freeze(['usgs-imagery']);
export const STREET_BASE_SOURCES: readonly string[] = Object.freeze(['osm-raster', 'openmaptiles', 'ne2_shaded']);

export function baseSourcesOf(view: MapPrefs['view']): readonly string[] {
  return view === 'satellite' || view === 'hybrid' ? IMAGERY_BASE_SOURCES : STREET_BASE_SOURCES;
}

/** The layers the chart state is sampled from. */
export const CHART_SAMPLE_LAYERS: readonly string[] = Object.freeze(['chart-depare', 'chart-lndare']);

const shown = (on: boolean) => (on ? 'visible' : 'none') as 'visible' | 'none';
const minZoomOf = (appZoom: number) => toRendererZoom(appZoom);

function lineFeature(points: readonly LatLon[] | undefined, thin = false): GeoJSONSourceSpecification {
  const pts = points && points.length > 1 ? (thin ? thinPoints(points) : points) : [];
  return {
    type: 'geojson',
    data: {
      type: 'FeatureCollection',
      features: pts.length
        ? [{ type: 'Feature', properties: {}, geometry: { type: 'LineString', coordinates: pts.map((p) => [p.lon, p.lat]) } }]
        : [],
    },
  };
}

function ringFeatures(rings: readonly MapRing[] | undefined): GeoJSONSourceSpecification {
  return {
    type: 'geojson',
    data: {
      type: 'FeatureCollection',
      features: (rings ?? []).map((r) => ({
        type: 'Feature' as const,
        properties: { color: r.color },
        geometry: { type: 'Polygon' as const, coordinates: [ringPolygon(r.lat, r.lon, r.radiusM)] },
      })),
    },
  };
}

function withVersion(url: string, version: number | null): string {
  return version === null ? url : `${url}?v=${version}`;
}

/** The vector chart's layers, bottom to top (the source layers are named as in the chart tiles). */
function chartLayers(on: boolean, hybrid: boolean): LayerSpecification[] {
  const v = shown(on);
  const src = { source: 'chart' } as const;
  const depth: ExpressionSpecification = ['coalesce', ['get', 'DRVAL1'], 0];
  const band: ExpressionSpecification = ['coalesce', ['get', 'band'], 4];
  return [
    {
      id: 'chart-depare',
      type: 'fill',
      ...src,
      'source-layer': 'depare',
      layout: { visibility: v, 'fill-sort-key': band },
      paint: {
        'fill-color': ['step', depth, '#9fc9e4', 2, '#b3d6ee', 5, '#c4e0f4', 9, '#d3e9f8'],
        'fill-opacity': hybrid ? 0.7 : 1,
      },
    },
    {
      id: 'chart-lndare',
      type: 'fill',
      ...src,
      'source-layer': 'lndare',
      layout: { visibility: shown(on && !hybrid) },
      paint: { 'fill-color': '#e6d9ae', 'fill-outline-color': '#e6d9ae' },
    },
    { id: 'chart-coalne', type: 'line', ...src, 'source-layer': 'coalne', layout: { visibility: v }, paint: { 'line-color': '#54718a', 'line-width': 1 } },
    {
      id: 'chart-depcnt',
      type: 'line',
      ...src,
      'source-layer': 'depcnt',
      minzoom: minZoomOf(9),
      layout: { visibility: v },
      paint: { 'line-color': '#8aafc8', 'line-width': 0.8 },
    },
    {
      id: 'chart-achare',
      type: 'line',
      ...src,
      'source-layer': 'achare',
      minzoom: minZoomOf(10),
      layout: { visibility: v },
      paint: { 'line-color': '#c65bb8', 'line-width': 1.2, 'line-dasharray': [3, 2] },
    },
    {
      id: 'chart-bridge',
      type: 'line',
      ...src,
      'source-layer': 'bridge',
      minzoom: minZoomOf(10),
      layout: { visibility: v },
      paint: { 'line-color': '#7a6a45', 'line-width': 2.5 },
    },
    {
      id: 'chart-hazards',
      type: 'circle',
      ...src,
      'source-layer': 'hazards',
      minzoom: minZoomOf(9),
      layout: { visibility: v },
      paint: { 'circle-color': '#c23a3a', 'circle-radius': 3.5, 'circle-stroke-color': '#ffffff', 'circle-stroke-width': 1 },
    },
    {
      id: 'chart-beacons',
      type: 'circle',
      ...src,
      'source-layer': 'beacons',
      minzoom: minZoomOf(11),
      layout: { visibility: v },
      paint: { 'circle-color': '#3a3f46', 'circle-radius': 2.5 },
    },
    {
      id: 'chart-lights',
      type: 'circle',
      ...src,
      'source-layer': 'lights',
      minzoom: minZoomOf(10),
      layout: { visibility: v },
      paint: { 'circle-color': '#e6a817', 'circle-radius': 3, 'circle-stroke-color': '#fff8e0', 'circle-stroke-width': 1 },
    },
    {
      id: 'chart-buoys',
      type: 'circle',
      ...src,
      'source-layer': 'buoys',
      minzoom: minZoomOf(9),
      layout: { visibility: v },
      paint: {
        'circle-color': [
          'match',
          ['slice', ['to-string', ['coalesce', ['get', 'COLOUR'], '']], 0, 1],
          '3',
          '#d43a2f',
          '4',
          '#2f9e44',
          '6',
          '#e0b81f',
          '#c8cdd4',
        ],
        'circle-radius': ['interpolate', ['linear'], ['zoom'], minZoomOf(10), 2.5, minZoomOf(14), 4.5],
        'circle-stroke-color': '#20242a',
        'circle-stroke-width': 0.8,
      },
    },
    {
      id: 'chart-soundg',
      type: 'symbol',
      ...src,
      'source-layer': 'soundg',
      minzoom: minZoomOf(11),
      layout: {
        visibility: v,
        'text-field': ['to-string', ['round', ['*', ['coalesce', ['get', 'DEPTH'], 0], 3.28084]]],
        'text-font': ['Noto Sans Regular'],
        'text-size': 9.5,
        'text-allow-overlap': false,
        'symbol-sort-key': ['-', 6, band],
      },
      paint: { 'text-color': '#48708f', 'text-halo-color': '#ffffff', 'text-halo-width': 0.9 },
    },
    {
      id: 'chart-buoys-label',
      type: 'symbol',
      ...src,
      'source-layer': 'buoys',
      minzoom: minZoomOf(14),
      layout: {
        visibility: v,
        'text-field': ['to-string', ['coalesce', ['get', 'OBJNAM'], '']],
        'text-font': ['Noto Sans Regular'],
        'text-size': 10,
        'text-anchor': 'top',
        'text-offset': [0, 0.6],
      },
      paint: { 'text-color': '#333940', 'text-halo-color': '#ffffff', 'text-halo-width': 1 },
    },
  ];
}

function lineLayers(
  id: string,
  casing: { color: string; width: number },
  line: { color: string; width: number; opacity?: number; dashes?: number[] },
): LayerSpecification[] {
  const layout = { 'line-cap': 'round', 'line-join': 'round' } as const;
  return [
    { id: `${id}-casing`, type: 'line', source: id, layout, paint: { 'line-color': casing.color, 'line-width': casing.width } },
    {
      id,
      type: 'line',
      source: id,
      layout,
      paint: {
        'line-color': line.color,
        'line-width': line.width,
        ...(line.opacity !== undefined ? { 'line-opacity': line.opacity } : {}),
        ...(line.dashes ? { 'line-dasharray': line.dashes } : {}),
      },
    },
  ];
}

/** Whether a street style has the vector source its water hatch is drawn from. */
export function hasOpenMapTiles(street: StyleSpecification | null): boolean {
  return !!street && Object.prototype.hasOwnProperty.call(street.sources, 'openmaptiles');
}

export function buildMapStyle(input: MapStyleInput): StyleSpecification {
  const { prefs, services: s, street, chart, survey } = input;
  const view = prefs.view;
  const chartView = isChartView(view);
  const hybrid = view === 'hybrid';
  const streetShown = view !== 'satellite' && view !== 'hybrid';
  const omt = hasOpenMapTiles(street);

  const sources: Record<string, SourceSpecification> = {};
  const layers: LayerSpecification[] = [];

  // Street style: its sources as they are, its layers split round everything else.
  const streetLayers = street?.layers ?? [];
  if (street) Object.assign(sources, street.sources);
  const withVisibility = (l: LayerSpecification, on: boolean): LayerSpecification =>
    ({ ...l, layout: { ...(l.layout ?? {}), visibility: shown(on) } }) as LayerSpecification;

  // 1, 2, 3: street drawing, the raster street map while no style has loaded, imagery.
  for (const l of streetLayers) if (l.type !== 'symbol') layers.push(withVisibility(l, streetShown));
  sources['osm-raster'] = { type: 'raster', tiles: [`${s.osmTiles}${OSM_TILE_PATH}`], tileSize: 256, maxzoom: 19 };
  layers.push({ id: 'base-osm-raster', type: 'raster', source: 'osm-raster', layout: { visibility: shown(streetShown && !street) } });
  sources['usgs-imagery'] = { type: 'raster', tiles: [`${s.usgsBasemap}${USGS_IMAGERY_PATH}`], tileSize: 256, maxzoom: 16 };
  layers.push({ id: 'base-imagery', type: 'raster', source: 'usgs-imagery', layout: { visibility: shown(!streetShown) } });

  // 4: relief.
  const reliefOpacity = prefs.reliefOpacity / 100;
  sources.bathy = { type: 'raster', tiles: [arcgisExportUrl(`${s.noaaBathymetry}${BATHY_EXPORT_PATH}`)], tileSize: 256, maxzoom: 16 };
  layers.push({ id: 'relief', type: 'raster', source: 'bathy', layout: { visibility: shown(view === 'relief') }, paint: { 'raster-opacity': reliefOpacity } });
  if (survey) {
    sources['survey-shade'] = {
      type: 'raster',
      tiles: [`${s.apiBase}/tiles/bathy-shade/{z}/{x}/{y}.png?v=${survey.version}`],
      tileSize: 512,
      bounds: survey.bounds,
      minzoom: Math.max(0, toRendererZoom(survey.minZoom)),
      maxzoom: Math.max(0, toRendererZoom(survey.maxZoom)),
    };
    layers.push({
      id: 'survey-shade-relief',
      type: 'raster',
      source: 'survey-shade',
      layout: { visibility: shown(view === 'relief') },
      paint: { 'raster-opacity': reliefOpacity, 'raster-resampling': 'linear' },
    });
  }

  // 5: seamarks.
  sources.seamarks = { type: 'raster', tiles: [`${s.seamarkTiles}${SEAMARK_TILE_PATH}`], tileSize: 256, maxzoom: 18 };
  layers.push({ id: 'seamarks', type: 'raster', source: 'seamarks', layout: { visibility: shown(prefs.seamarks && !chartView) } });

  // 6, 7: the chart's paper, and the hatch on the street map's water.
  layers.push({
    id: 'chart-paper',
    type: 'background',
    minzoom: minZoomOf(5),
    layout: { visibility: shown(view === 'chart') },
    paint: omt ? { 'background-color': '#e6d9ae' } : { 'background-color': '#dfe6ea', 'background-pattern': HATCH_IMAGE_ID },
  });
  if (omt)
    layers.push({
      id: 'chart-water-hatch',
      type: 'fill',
      source: 'openmaptiles',
      'source-layer': 'water',
      minzoom: minZoomOf(5),
      filter: ['!=', ['get', 'brunnel'], 'tunnel'],
      layout: { visibility: shown(chartView) },
      paint: { 'fill-pattern': HATCH_IMAGE_ID, 'fill-opacity': hybrid ? 0.5 : 1 },
    });

  // 8, 9: survey shading under the chart, and NOAA's own render when the vector chart is not usable.
  if (survey)
    layers.push({
      id: 'survey-shade',
      type: 'raster',
      source: 'survey-shade',
      layout: { visibility: shown(chartView) },
      paint: { 'raster-resampling': 'linear', 'raster-opacity': hybrid ? 0.7 : 1 },
    });
  sources['noaa-raster'] = {
    type: 'raster',
    tiles: [arcgisExportUrl(`${s.noaaCharts}${NOAA_ENC_EXPORT_PATH}`, { display_params: NOAA_ENC_DISPLAY_PARAMS })],
    tileSize: 256,
    maxzoom: 20,
  };
  layers.push({
    id: 'noaa-raster',
    type: 'raster',
    source: 'noaa-raster',
    layout: { visibility: shown(chartView && !chart) },
    paint: { 'raster-opacity': hybrid ? 0.7 : 1 },
  });

  // 10: the vector chart.
  sources.chart = {
    type: 'vector',
    tiles: [withVersion(`${s.apiBase}/tiles/chart/{z}/{x}/{y}.mvt`, chart?.version ?? null)],
    minzoom: minZoomOf(5),
    maxzoom: toRendererZoom(chart?.maxZoom ?? 14),
  };
  layers.push(...chartLayers(chartView && !!chart, hybrid));

  // 11: the survey's dashed edge.
  if (survey && survey.edge.length) {
    sources['survey-edge'] = {
      type: 'geojson',
      data: { type: 'Feature', properties: {}, geometry: { type: 'MultiLineString', coordinates: survey.edge } },
    };
    layers.push({
      id: 'survey-edge',
      type: 'line',
      source: 'survey-edge',
      layout: { visibility: shown(chartView) },
      paint: {
        'line-color': '#6f8797',
        'line-width': ['interpolate', ['linear'], ['zoom'], minZoomOf(5), 0.8, minZoomOf(12), 1.6],
        'line-dasharray': [4, 3],
      },
    });
  }

  // 12: the inland river charts.
  sources.ienc = { type: 'raster', tiles: [arcgisExportUrl(`${s.inlandEnc}${IENC_EXPORT_PATH}`)], tileSize: 256, maxzoom: 20 };
  layers.push({ id: 'ienc', type: 'raster', source: 'ienc', layout: { visibility: shown(prefs.ienc) } });

  // 13: the street style's names.
  for (const l of streetLayers) if (l.type === 'symbol') layers.push(withVisibility(l, view !== 'satellite'));

  // 14 to 17: the component's own lines.
  sources.track = lineFeature(input.track, true);
  layers.push(
    ...lineLayers('track', { color: 'rgba(4,8,20,0.75)', width: 5 }, { color: input.trackColor ?? DEFAULT_STYLE_TRACK_COLOR, width: 2.5 }),
  );
  sources['route-preview'] = lineFeature(input.routePreview);
  layers.push(
    ...lineLayers('route-preview', { color: 'rgba(4,8,20,0.35)', width: 4.5 }, { color: '#f59e0b', width: 2.5, opacity: 0.5, dashes: [2.8, 2] }),
  );
  sources.route = lineFeature(input.route);
  layers.push(...lineLayers('route', { color: 'rgba(4,8,20,0.75)', width: 5 }, { color: '#f59e0b', width: 2.5, dashes: [2.8, 2] }));
  sources.rings = ringFeatures(input.rings);
  layers.push({ id: 'rings', type: 'line', source: 'rings', paint: { 'line-color': ['get', 'color'], 'line-width': 2 } });

  const style: StyleSpecification = {
    version: 8,
    sources,
    layers,
    glyphs: street?.glyphs ?? `${s.vectorTiles}${STREET_GLYPHS_PATH}`,
  };
  if (street?.sprite) style.sprite = street.sprite;
  return style;
}
