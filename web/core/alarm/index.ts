// The alarm engine: what screens and other subsystems may use.

export {
  ALARM_REPEAT_CHOICES,
  ALARM_SOUNDS,
  alarmRepeatSecs,
  getAlarmRepeat,
  readAlarmPrefs,
  type AlarmPrefs,
  type AlarmRepeatChoice,
  type AlarmRepeatValue,
  type AlarmSound,
} from './alarmPrefs';
export type { AlertLogLevel, AlertOptions, NotificationRequest } from './alertPlan';
export {
  TEST_ALERT_MESSAGE,
  TEST_ALERT_TITLE,
  createAlarmService,
  type ActiveSoundUpdate,
  type AlarmLog,
  type AlarmService,
  type AlarmServiceDeps,
} from './alarmService';
export { useAlarm, type UseAlarmResult } from './useAlarm';
export { platformAudioContext, type AudioContextFactory, type AudioContextLike } from './synth';
export {
  QUIET_CHANNEL,
  deliverNotification,
  setLocalNotifications,
  type LocalNotificationsPlugin,
} from './notifications';
export {
  EMERGENCY_CATEGORIES,
  QUIET_MODES,
  QUIET_MODE_CHANGED,
  SIGN_IN_FIRST_TEXT,
  applyQuietMode,
  getQuietMode,
  normalizeQuietMode,
  quietExitTarget,
  quietModeConfigSyncSeams,
  quietModeSilences,
  resetQuietMode,
  setQuietMode,
  type QuietMode,
} from './quietMode';
export {
  NOT_CONNECTED_TEXT,
  clampOfflineMins,
  getOfflineThresholdMs,
  isBatterySensor,
  isDeviceOffline,
  isOlderThan,
  offlineKind,
  type OfflineKind,
} from './offline';
export {
  WEBHOOK_SECRET_KEY,
  WEBHOOK_SECRET_VID_KEY,
  isGenuineLocalEvent,
  readCachedWebhookSecret,
  type WebhookSecretSource,
} from './localEvents';
export {
  MODE_ALARM_DEFAULTS,
  MODE_ALARM_KINDS,
  MODE_ALARM_LABELS,
  PRESENCE_MODE_LABELS,
  PRESENCE_POSTURES,
  MODE_ALARMS_KEY,
  activeWatchAlarms,
  isWatchAlarmSnoozed,
  modeAlarmsText,
  parseModeAlarms,
  readModeAlarms,
  setWatchAlarm,
  snoozeWatchAlarm,
  watchMuteEnd,
  writeModeAlarms,
  type ModeAlarmKind,
  type ModeAlarmMatrix,
  type PostureSeam,
  type PresencePosture,
  type WatchAlarm,
  type WatchAlarmKind,
} from './postureSeam';
export { alarmNeeds, currentPosture, installAlarmNeeds, modeAlarmEnabled, type AlarmNeeds } from './needs';
export { LINK_LOST_MESSAGE, createValveWatcher, type ValveStopReason, type ValveWatchInputs, type ValveWatcher } from './valveWatch';
export { useValveWatch } from './useValveWatch';
export {
  FLOOD_ALARM_EVENT,
  FLOOD_ALERT_MESSAGE,
  FLOOD_ALERT_TITLE,
  NATIVE_FLOOD_SOURCE,
  acknowledgeFloods,
  createFloodWatch,
  followVesselFlood,
  floodWatchState,
  reportFlood,
  runningFloodWatch,
  startFloodWatch,
  subscribeFloodWatch,
  useFloodWatchState,
  type FloodLog,
  type FloodWatch,
  type FloodWatchDeps,
  type FloodWatchState,
  type VesselFloodFollower,
} from './floodWatch';
export {
  FLOOD_EPISODES_KEY,
  MAX_EPISODES,
  MAX_EPISODE_SOURCES,
  readStoredEpisodes,
  stepFloodReport,
  type FloodEpisode,
  type FloodReport,
} from './floodEpisodes';
export { QuietModeScreen, type QuietModeScreenProps } from './QuietModeScreen';
export { AlarmsOnDevicePanel, ALARMS_PANEL_TITLE, type AlarmsOnDevicePanelProps } from './AlarmsOnDevicePanel';
