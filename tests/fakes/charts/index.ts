// The fake chart services (ENC Direct and the product's tiles), for tests: start one with
// `startFakeCharts({world})`; `lakeWorld()` is a small synthetic lake to start from.

export {
  bathyTileBody,
  ENC_COASTAL_PATH,
  ENC_HARBOUR_PATH,
  nodeKey,
  rectangle,
  startFakeCharts,
  tileBox,
  type ChartFault,
  type FakeBox,
  type FakeChartWorld,
  type FakeCharts,
  type FakeChartsOptions,
  type FakeDanger,
  type FakeZone,
  type FakeGraphEdge,
  type RecordedChartRequest,
} from './fakeCharts';
export { writeMvt, MVT_EXTENT, type MvtPolygon } from './mvt';
export {
  CANAL_LAT,
  ISLAND,
  LAKE,
  lakeWorld,
  PENINSULA,
  POND,
  SHORE_LAT,
  SPIT_LON,
  SPIT_TOP_LAT,
  UNSURVEYED,
  WRECK,
} from './world';
export {
  solidPng,
  vectorTile,
  type FakeFeature,
  type FakeMapChart,
  type FakeMapWorld,
  type FakeSurvey,
  type FeatureCollection,
} from './mapTiles';
