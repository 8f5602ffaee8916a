// The map's logic: preferences, the style, the texts and the arithmetic, apart from the renderer.

export { buildMapStyle, baseSourcesOf, CHART_SAMPLE_LAYERS, type MapRing, type MapStyleInput, type MapTheme } from './mapStyle';
export {
  chartStateOf,
  clampZoom,
  fitPadding,
  hatchPixels,
  ringPolygon,
  sampleGrid,
  surveyCoversView,
  zoomRange,
  type ChartState,
  type Sides,
} from './mapGeometry';
export { parseChartMeta, parseSurveyMeta, type ChartMeta, type SurveyMeta } from './mapMeta';
export { DEFAULT_MAP_PREFS, isChartView, MAP_PREFS_KEY, MAP_VIEWS, readMapPrefs, writeMapPrefs, type MapPrefs, type MapView, type MapViewId } from './mapPrefs';
export { MAP_HOST_SETTINGS, mapServicesFromBuild, type MapServices } from './mapServices';
export { DEFAULT_SURVEY_LABEL, MAP_OFFLINE_TEXT, MAP_UNAVAILABLE_TEXT, mapAttribution, mapChipText, mapHereText } from './mapTexts';
