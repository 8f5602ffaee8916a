// The hub's live GPS and the watch lease.

export {
  WatchLeaseScheduler,
  hubWatchLeaseActive,
  requestHubWatchLease,
  resetHubWatchLease,
  type WatchLeaseAnswer,
  type WatchLeaseReason,
} from './watchLease';
