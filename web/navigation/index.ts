// Position, modes and navigation: the logic door.

export {
  navigationEnvironment,
  setNavigationEnvironment,
  type NavigationEnvironment,
  type NavigationEnvironmentPatch,
} from './navigationEnvironment';

export * from './route';
export { installNavigationNeeds, navigationNeeds, type FriendsSource, type NavigationNeeds, type PlannerFriend } from './needs';
export * from './planner';
export * from './depthCheck';
export * from './position';
export * from './hubGps';
export * from './modes';
export * from './map';
export * from './voyages';
export * from './sharing';
export * from './sharing/shareHost';
