// Underway trips and recorded voyages: the logic.

export {
  formatElapsed,
  formatVoyageDistance,
  formatVoyageSpeed,
  isVoyageId,
  METRES_PER_MILE,
  MIN_SPEED_GAP_MS,
  newVoyageId,
  packFixes,
  unpackFixes,
  vesselUnit,
  voyageStats,
  type VoyageFix,
  type VoyageStats,
} from './voyage';
export {
  appendTripTrack,
  clearUnderway,
  currentTrip,
  formatCourse,
  lastLegSpeed,
  MAX_TRACK_POINTS,
  readTripTrack,
  readUnderway,
  runningTripView,
  TRIP_UPDATED,
  tripCourse,
  UNDERWAY_KEY,
  UNDERWAY_TRACK_KEY,
  writeUnderway,
  type CurrentTrip,
  type RunningTripView,
  type UnderwayTrip,
} from './trip';
export {
  CHUNK_MAX_FIXES,
  chunkCountOf,
  clearActiveVoyage,
  readActiveVoyage,
  recordedFixCount,
  stepVoyage,
  VOYAGE_ACTIVE_KEY,
  writeActiveVoyage,
  type VoyageChunk,
  type VoyageTrackerState,
} from './voyageState';
export {
  deleteVoyage,
  fetchVoyageFixes,
  FINISH_FAILED_TEXT,
  finishVoyage,
  listVoyages,
  readVoyage,
  START_LOCAL_TEXT,
  startVoyage,
  VOYAGE_UPDATED,
  type StartVoyageResult,
  type VoyageSummary,
} from './voyageCloud';
export { isLiveSource, stepUnderwayTrack, stepVoyageTracker, useUnderwayTrack, useVoyageTracker } from './tracker';
export type { VoyagesEnvironment } from './voyagesEnvironment';
export {
  END_TRIP_CONFIRM_MS,
  isUnderwayStale,
  UNDERWAY_STALE_LEASE_MS,
  UNDERWAY_STALE_MS,
  underwayChip,
  underwayFooter,
  underwayIntro,
} from './underwayTexts';
