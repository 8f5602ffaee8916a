// The fake chart services (ENC Direct and the product's tiles), for tests: start one with
// `startFakeCharts({world})`; `harbourWorld()` is a small synthetic chart to start from.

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
  type FakeGraphEdge,
  type RecordedChartRequest,
} from './fakeCharts';
export { writeMvt, MVT_EXTENT, type MvtPolygon } from './mvt';
