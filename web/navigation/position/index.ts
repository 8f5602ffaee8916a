// The vessel's position: where fixes come from and how they are read.

export { nmeaChecksumOk, parseNmeaPosition } from './nmea';
export { forgetNewestFix, newestPosition } from './newestFix';
export { R95_PER_SIGMA, radius95Of, sigmaOf, type AccuracyForm } from './accuracy';
export type { AnswerLike, PositionEnvironment } from './positionEnvironment';
export {
  GPS_CRED_PREFIX,
  INSTALL_ID_KEY,
  NET_CRED_PREFIX,
  PHONE_GPS_KEY,
  POLLABLE_ROUTER_VENDORS,
  ROUTER_GPS_KINDS,
  addPhoneGpsHolder,
  canReadGpsKindHere,
  forgetRouterCredential,
  getInstallId,
  gpsSourceIntervalSec,
  hubReadGpsSources,
  isHubReadableGpsKind,
  isPhoneGpsHeldBy,
  isPhoneGpsOn,
  listGpsSources,
  newGpsSourceId,
  phoneGpsSource,
  phoneGpsWording,
  readRouterCredential,
  removePhoneGpsHolder,
  routerGpsKindInfo,
  vesselHasPositionSource,
  writeRouterCredential,
  type GpsSourceKind,
  type GpsSourceRecord,
  type HubReadSource,
  type RouterCredential,
  type RouterGpsKindInfo,
} from './sources';
export {
  LIVE_NMEA_NEEDS_DESKTOP,
  NMEA_BUFFER_LIMIT,
  NMEA_NEEDS_DESKTOP,
  listenNmea,
  readGpsSourceFix,
  watchPhonePosition,
} from './readers';
export {
  PHONE_REPORTER_KEY,
  dropPhoneReporterToken,
  ensurePhoneReporting,
  fetchPhoneReporterToken,
  gpsReportUrl,
  lastReportedFix,
  reportGpsFix,
  type ReportedFix,
} from './reports';
export { GpsSourceListener, deviceLocationFailure, readsHere, sourcesRunHere, sourcesSignature, type SourceListenerDeps } from './sourceListener';
export {
  FRESH_ANCHOR_S,
  FRESH_DEFAULT_S,
  FRESH_ZONE_S,
  LivePositionSelector,
  selectPosition,
  sensorStateFix,
  type LivePositionDeps,
  type SourceFix,
} from './livePosition';
export { ANCHOR_WATCH_KEY, SECURITY_ZONE_KEY, watchesArmed } from './watchState';
export { setBackgroundReportingCheck, useGpsSourceListener, useLivePosition } from './hooks';
