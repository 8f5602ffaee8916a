// What other parts of the page may use of the view words and the vessel's merged events.

export {
  PRIMARY_TABS,
  SYSTEMS_SECTIONS,
  VIEWS,
  isFullScreenView,
  isModeView,
  primaryTabLabel,
  primaryTabOf,
  viewForWord,
  type PrimaryTab,
  type PrimaryTabInfo,
  type SettingsTab,
  type SystemsSection,
  type View,
  type ViewTarget,
} from './viewWords';
export {
  ISSUE_WINDOW_MS,
  MERGED_EVENTS_LIMIT,
  WATCH_LOG_NAME,
  eventTypeIcon,
  joinCriticalsWithIssues,
  mergeEventLogs,
  recentIssues,
  vesselLogIds,
  watchLogId,
  type AttentionItem,
  type DeviceLog,
  type LiveCritical,
  type LoggedEvent,
  type VesselEvent,
} from './events';
