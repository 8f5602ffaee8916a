// The route engine: a path through water charted deep enough, leg by leg, that says what it
// does not know.

export * from './vocabulary';
export { distanceM, haversineM, NAUTICAL_MILE_M } from './geo';
export { routeServices, ENC_DIRECT_BASE, type RouteServices, type RouteFetch, type ChartTileFetch } from './services';
export {
  depthAmong,
  depthTilesAt,
  landMaskTest,
  loadLandMask,
  loadWaterModel,
  parseBathyTile,
  parseDepthTile,
  surveyDepthAt,
  type DepthArea,
  type Hazard,
  type LandMask,
  type ModelFailure,
  type WaterModel,
} from './waterModel';
export { classifyGrid, standoffCells, type ClassifyOptions, type Grid } from './grid';
export { gridRoute, type GridRouteOptions } from './gridRoute';
export { chartLandTest, type ChartLandTest } from './chartLand';
export {
  decodeNode,
  edgeCost,
  edgeKey,
  edgeUsable,
  encodeNode,
  graphRoute,
  loadRoutingGraph,
  type GraphEdge,
  type GraphPath,
  type GraphRouteOptions,
  type RoutingGraph,
} from './graph';
export {
  MAX_DIRECT_DISTANCE_M,
  middleLandM,
  planRoute,
  planRouteLegs,
  type PlanRouteOptions,
  type RoutingModel,
} from './planRoute';
export { inThreadRaster, workerRaster, type RasterRunner } from './rasterRunner';
