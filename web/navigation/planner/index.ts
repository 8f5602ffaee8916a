// The trip planner's logic: route records and formats, planner settings, the library of
// routes and trips, planner links, place search and the float plan calls.

export * from '../route/tripRoute';
export * from './plannerSettings';
export * from './tripLibrary';
export * from './plannerLink';
export * from './placeSearch';
export * from './floatPlan';
export * from './routeView';
export * from './routeRunner';
