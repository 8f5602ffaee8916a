// The window events through which page modules announce stored changes. Writers store
// first and announce afterwards; readers re-read storage (or call the owner's getter)
// when the event fires, so most events carry no detail at all.
//
// Every module that raises or listens to one of these goes through the names below, so a
// typo is a type error rather than an event nobody hears.

export const WINDOW_EVENTS = Object.freeze({
  /** Vessel keys, device records or device preferences were written. */
  settingsUpdated: 'settings_updated',
  /** `lt_my_role` / `lt_is_owner` were stored for the active vessel. */
  roleUpdated: 'role_updated',
  /** A vessel became pending a cloud create. */
  pendingCreatesChanged: 'pending_creates_changed',
  cloudStartupResolved: 'cloud_startup_resolved',
  /** Detail: a sentence ("Account sync failed: …"). */
  cloudSyncError: 'cloud_sync_error',
  /** Readers ask the alarm engine for the current mode. */
  quietModeChanged: 'quiet_mode_changed',
  /** Detail: a view word. */
  navigateView: 'navigate_view',
  /** Detail: a social route. */
  navigateSocial: 'navigate_social',
  /** Detail: an alarm link. */
  openAlarmEpisode: 'open_alarm_episode',
  systemsTabsUpdated: 'systems_tabs_updated',
  supportRequestsRefresh: 'support_requests_refresh',
  homeStationUpdated: 'home_station_updated',
  /** A pairing token arrived (the one event name that is not snake_case). */
  pairToken: 'qb-pair-token',
  federatedSigninResolved: 'federated_signin_resolved',
  exitSocialMember: 'exit_social_member',
  watchAlarmChanged: 'watch_alarm_changed',
  lockedAlarmPermission: 'locked_alarm_permission',
  voyageUpdated: 'voyage_updated',
  tripUpdated: 'trip_updated',
  gpsFeedUpdated: 'gps_feed_updated',
  locationSharePublished: 'location_share_published',
  /** Detail: {deviceId, status}. */
  shellyStatus: 'shelly_status',
  /** The demonstration overrides changed. */
  demoSim: 'demo_sim',
  /** Detail: the parsed update manifest. */
  updateManifest: 'mgtl_update_manifest',
  /** Plays a test alert; nothing in the page raises it (kept for manual testing). */
  testAlert: 'test_alert',
} as const);

export type WindowEventName = (typeof WINDOW_EVENTS)[keyof typeof WINDOW_EVENTS];

/** What `open_alarm_episode` carries: which alarm to open and how it was reached. */
export interface AlarmLinkDetail {
  vid: string;
  episode: string;
  episodeId: string;
  role: 'friend' | 'crew';
  ackFromPush?: boolean;
}

export interface ShellyStatusDetail {
  deviceId: string;
  status: unknown;
}

/** Detail types by event; events not listed carry none. */
export interface WindowEventDetails {
  cloud_sync_error: string;
  navigate_view: string;
  navigate_social: unknown;
  open_alarm_episode: AlarmLinkDetail;
  shelly_status: ShellyStatusDetail;
  mgtl_update_manifest: unknown;
}

export type WindowEventDetail<E extends WindowEventName> = E extends keyof WindowEventDetails
  ? WindowEventDetails[E]
  : undefined;

/** Whether the window flag `__is_syncing_cloud` is set (see `announceSettingsUpdated`). */
interface SyncFlagHolder {
  __is_syncing_cloud?: boolean;
}

let fallbackTarget: (EventTarget & SyncFlagHolder) | null = null;

/**
 * The window, or outside a browser (tests in Node) one shared EventTarget standing in for
 * it, so listeners installed at module load and events raised later meet on one object.
 */
export function pageWindow(): EventTarget & SyncFlagHolder {
  const w = (globalThis as { window?: EventTarget & SyncFlagHolder }).window;
  if (w && typeof w.addEventListener === 'function') return w;
  fallbackTarget ??= new EventTarget();
  return fallbackTarget;
}

export function raiseWindowEvent<E extends WindowEventName>(
  name: E,
  ...detail: WindowEventDetail<E> extends undefined ? [] : [WindowEventDetail<E>]
): void {
  const event =
    detail.length > 0 ? new CustomEvent(name, { detail: detail[0] }) : new Event(name);
  try {
    pageWindow().dispatchEvent(event);
  } catch {
    // A listener's exception must not turn a completed store write into a failure.
  }
}

/** Listens to `name`; answers the function that stops listening. */
export function onWindowEvent<E extends WindowEventName>(
  name: E,
  handler: (detail: WindowEventDetail<E>) => void,
): () => void {
  const listener = (e: Event) => handler((e as CustomEvent).detail as WindowEventDetail<E>);
  const target = pageWindow();
  target.addEventListener(name, listener);
  return () => target.removeEventListener(name, listener);
}

/** True while a `settings_updated` is raised for a change that must not be pushed back. */
export function isSyncingCloud(): boolean {
  return pageWindow().__is_syncing_cloud === true;
}

/**
 * Runs `fn` with `__is_syncing_cloud` set, restoring the previous value afterwards. Only
 * synchronous work: the flag must never span an await, or an unrelated edit made
 * meanwhile would be taken for a cloud change and never pushed.
 */
export function withSyncingCloud<T>(fn: () => T): T {
  const w = pageWindow();
  const previous = w.__is_syncing_cloud;
  w.__is_syncing_cloud = true;
  try {
    return fn();
  } finally {
    w.__is_syncing_cloud = previous;
  }
}

/**
 * Announces `settings_updated`. With `fromSync` the configuration sync sees the flag and
 * does not push the change (vessel switches, creates and deletes, applied cloud values);
 * without it the change is an edit and is pushed.
 */
export function announceSettingsUpdated(opts: { fromSync?: boolean } = {}): void {
  if (opts.fromSync) withSyncingCloud(() => raiseWindowEvent(WINDOW_EVENTS.settingsUpdated));
  else raiseWindowEvent(WINDOW_EVENTS.settingsUpdated);
}
