// The hub's live GPS and the watch lease.

export {
  WatchLeaseScheduler,
  hubWatchLeaseActive,
  requestHubWatchLease,
  resetHubWatchLease,
  type WatchLeaseAnswer,
  type WatchLeaseReason,
} from './watchLease';
export {
  LIVE_FEED_VIEWS,
  WATCH_LEASE_VIEWS,
  applyLiveFix,
  hubLiveFeedTarget,
  isHubDevice,
  isRealVessel,
  liveFixKind,
  watchLeaseWanted,
  type LiveTargetInput,
} from './liveFeed';
export { useGpsHealthDocs, useHubGpsLiveFeed, useHubWatchLease } from './hooks';
