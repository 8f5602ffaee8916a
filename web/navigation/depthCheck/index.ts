// The route depth check: charted depths along a route, the dangers near it and the quality
// of the survey behind the chart.

export { ChartHazardError, DepthSourceError } from './encQuery';
export * from './depthSources';
export * from './hazards';
export * from './checkRouteDepths';
export * from './checkTexts';
export * from './runDepthCheck';
