// The anchor watch, the away zone and the presence postures.

export * from './watchSettings';
export * from './circle';
export * from './feedHealth';
export * from './watchTexts';
export * from './postures';
export {
  ANCHOR_FEED_LOST_BODY,
  ANCHOR_FEED_LOST_TITLE,
  AnchorWatchRunner,
  AwayZoneRunner,
  FEED_CHECK_MS,
  ZONE_FEED_LOST_TITLE,
  dragText,
  warnText,
  watchLogId,
  zoneFeedLostBody,
  type AnchorNativeSide,
  type RunnerDeps,
  type WatchAlarmPort,
} from './runners';
export {
  ARM_NOTIFICATIONS_NOTE,
  BACKGROUND_WARNINGS,
  FOREVER_MS,
  backgroundLocation,
  backgroundWarningText,
  createAnchorNativeSide,
  currentLockedAlarmNotice,
  lockedAlarmNotice,
  type AnchorAlarmStatus,
  type LockedAlarmPermission,
  type LockedNotice,
} from './backgroundWatch';
export { useAnchorWatchRunner, useAwayZoneRunner } from './runnerHooks';
// The mutes and watch alarms are the alarm engine's; they are offered here with the watches.
export {
  activeWatchAlarms,
  isWatchAlarmSnoozed,
  parseModeAlarms,
  readModeAlarms,
  setWatchAlarm,
  snoozeWatchAlarm,
  watchMuteEnd,
  writeModeAlarms,
} from '../../core/alarm';
