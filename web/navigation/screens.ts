// Position, modes and navigation: the components door.

export { TripsScreen, NavigationNotice, NewRouteForm } from './planner/TripsScreen';
export { TripSettingsScreen, TripSettingsForm } from './planner/TripSettingsScreen';
export { RouteView, BuildPanel, RouteTable } from './planner/RouteView';
export { FloatPlanPanel, PlaceSearchField, ShareRouteButton } from './planner/plannerParts';
export { RouteCheckPanel, RouteCheckSummary, SurveyQualityNote } from './depthCheck/RouteCheckPanel';
export { ArmNotificationsNote, LockedAlarmNotice } from './modes/LockedAlarmNotice';
export * from './map/screens';
export * from './watchScreens/screens';
export * from './gpsScreens/screens';
export * from './voyages/screens';
