// Where the map's tiles come from. The product's own chart and survey tiles are on the API
// host; the public services are settings of the build (VITE_QB_*), and the shell's content
// security policy admits the same hosts (QB_HOST_* in src/embed/CMakeLists.txt, which hands
// each one to the page build under the name below).

import { DEFAULT_WORKER_URL } from '../../core/base/constants';

/** The map's public hosts: the page's build setting → the policy host it must equal. */
export const MAP_HOST_SETTINGS = Object.freeze({
  VITE_QB_VECTOR_TILES: 'VECTOR_TILES',
  VITE_QB_OSM_TILES: 'OSM_TILES',
  VITE_QB_SEAMARK_TILES: 'SEAMARK_TILES',
  VITE_QB_NOAA_CHARTS: 'NOAA_CHARTS',
  VITE_QB_USGS_BASEMAP: 'USGS_BASEMAP',
  VITE_QB_INLAND_ENC: 'INLAND_ENC',
  VITE_QB_NOAA_BATHYMETRY: 'NOAA_BATHYMETRY',
} as const);

export type MapHostSetting = keyof typeof MAP_HOST_SETTINGS;

/** A host as the build gave it: a bare host is https, a value with a scheme is kept. */
export function originOf(value: string): string {
  const v = value.trim().replace(/\/+$/, '');
  return /^[a-z][a-z0-9+.-]*:\/\//i.test(v) ? v : `https://${v}`;
}

function setting(raw: unknown, fallback: string): string {
  return originOf(typeof raw === 'string' && raw.trim() ? raw : fallback);
}

export interface MapServices {
  /** The API host: the product's chart and survey tiles and their metadata. */
  apiBase: string;
  vectorTiles: string;
  osmTiles: string;
  seamarkTiles: string;
  noaaCharts: string;
  usgsBasemap: string;
  inlandEnc: string;
  noaaBathymetry: string;
}

export function mapServicesFromBuild(): MapServices {
  // Each setting is named literally so the build replaces it.
  return {
    apiBase: DEFAULT_WORKER_URL,
    vectorTiles: setting(import.meta.env?.VITE_QB_VECTOR_TILES, 'tiles.openfreemap.org'),
    osmTiles: setting(import.meta.env?.VITE_QB_OSM_TILES, 'tile.openstreetmap.org'),
    seamarkTiles: setting(import.meta.env?.VITE_QB_SEAMARK_TILES, 'tiles.openseamap.org'),
    noaaCharts: setting(import.meta.env?.VITE_QB_NOAA_CHARTS, 'gis.charttools.noaa.gov'),
    usgsBasemap: setting(import.meta.env?.VITE_QB_USGS_BASEMAP, 'basemap.nationalmap.gov'),
    inlandEnc: setting(import.meta.env?.VITE_QB_INLAND_ENC, 'ienccloud.us'),
    noaaBathymetry: setting(import.meta.env?.VITE_QB_NOAA_BATHYMETRY, 'gis.ngdc.noaa.gov'),
  };
}

// ---- Paths on each service ----------------------------------------------------------------------

export const CHART_META_PATH = '/tiles/chart/meta.json';
export const SURVEY_META_PATH = '/tiles/bathy-shade/meta.json';
export const OSM_TILE_PATH = '/{z}/{x}/{y}.png';
export const USGS_IMAGERY_PATH = '/arcgis/rest/services/USGSImageryOnly/MapServer/tile/{z}/{y}/{x}';
export const SEAMARK_TILE_PATH = '/seamark/{z}/{x}/{y}.png';
export const IENC_EXPORT_PATH = '/arcgis/rest/services/IENC/USACE_IENC_Master_Service/MapServer/export';
export const BATHY_EXPORT_PATH = '/arcgis/rest/services/DEM_mosaics/DEM_global_mosaic_hillshade/ImageServer/exportImage';
export const NOAA_ENC_EXPORT_PATH = '/arcgis/rest/services/MCS/ENCOnline/MapServer/exts/MaritimeChartService/MapServer/export';
/** The street style of each theme. */
export const STREET_STYLE_PATHS = Object.freeze({ light: '/styles/positron', dark: '/styles/dark' });
/** Glyphs from the street style's host when its style names none. */
export const STREET_GLYPHS_PATH = '/fonts/{fontstack}/{range}.pbf';

/** The display parameters NOAA's maritime chart service renders the ENC with. */
export const NOAA_ENC_DISPLAY_PARAMS = JSON.stringify({
  ECDISParameters: {
    version: '10.9.1',
    DynamicParameters: {
      Parameter: [
        { name: 'DisplayCategory', value: '1,2,4' },
        { name: 'HonorScamin', value: 1 },
        { name: 'DisplayDepthUnits', value: 2 },
        { name: 'AreaSymbolizationType', value: 2 },
        { name: 'PointSymbolizationType', value: 2 },
      ],
    },
  },
});

/** An ArcGIS export as a raster tile template: the renderer fills in the tile's box. */
export function arcgisExportUrl(exportUrl: string, extra: Record<string, string> = {}): string {
  let url = `${exportUrl}?bbox={bbox-epsg-3857}&bboxSR=3857&imageSR=3857&size=256,256&format=png32&transparent=true&dpi=96`;
  for (const [name, value] of Object.entries(extra)) url += `&${name}=${encodeURIComponent(value)}`;
  return `${url}&f=image`;
}
