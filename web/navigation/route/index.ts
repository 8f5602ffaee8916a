// The route engine: a path through water charted deep enough, leg by leg.

export * from './vocabulary';
export { distanceM, haversineM, NAUTICAL_MILE_M } from './geo';
