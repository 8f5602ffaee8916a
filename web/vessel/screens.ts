// The vessel floor's components: the alert banners, the alarm dialog and cards, the Alerts
// screen and the notification panels of the settings screen.

export { AlarmBanner, HubLocalCopyBanner, PushPermissionBanner, QuietModeBanner, TripBanner, WATCH_ALARM_LOOKS } from './banners';
export { AlarmAckDialog, WENT_OFF_AGAIN_TEXT } from './AlarmAckDialog';
export { OpenAlarmsCard } from './OpenAlarmsCard';
export { AlertsScreen, type AlertsScreenProps } from './AlertsScreen';
export {
  AdditionalNotificationsPanel,
  MyNotificationsPanel,
  NotificationSyncPanel,
  type AdditionalNotificationsPanelProps,
  type MyNotificationsPanelProps,
  type VerifyCalls,
} from './notificationPanels';
export { IntegrationsPanel, ModeAlarmsPanel, OfflineAlertsPanel, WEBHOOK_RULE_TEXT, type TokenCalls } from './timingPanels';
export { CrewPanel, type CrewPanelProps } from './settings/CrewPanel';
export { AccountScreen, ACCOUNT_TEXTS, type AccountData, type AccountScreenProps, type AccountUser } from './account/AccountScreen';
export { useAccountData } from './account/useAccountData';
export { SettingsScreen, SETTINGS_TABS, type SettingsScreenProps, type SettingsCloud, type SettingsUser } from './settings/SettingsScreen';
export { SettingsDevices, type SettingsDevicesProps } from './settings/devices/SettingsDevices';
export { SETTINGS_DEVICE_PANELS } from './settings/devices/devicePanels';
export {
  SHARE_OUTCOME_TEXT,
  SettingsUpdatesPanel,
  SoftwareUpdatesPanel,
  hasNewerRelease,
  useLatestVersion,
  useSettingsUpdates,
  type SettingsUpdatesState,
  type SoftwareUpdatesPanelProps,
} from './settings/SoftwareUpdatesPanel';
export { VesselDangerZone, type VesselDangerZoneProps } from './settings/VesselDangerZone';
export { RemoveDeviceDialog, type RemoveDeviceDialogProps } from './settings/RemoveDeviceDialog';
export { AccountDeletionCard, type AccountDeletionCardProps } from './account/AccountDeletionCard';
export { EventSimulator } from './simulator/EventSimulator';
export { SupportAccessDialog, type SupportAccessDialogProps } from './support/SupportAccessDialog';
export { HelpScreen, type HelpScreenProps } from './support/HelpScreen';
export { SupportCard, type SupportCardCalls, type SupportCardProps } from './support/SupportCard';
export { SupportActivityList, type SupportActivityListProps } from './support/SupportActivityList';
export { MetricCard, type MetricCardProps } from './systems/MetricCard';
export { TrendChart, type TrendChartProps } from './systems/TrendChart';
export { DeviceLevelsCard, RecentActivityCard, type RecentActivityCardProps } from './systems/RailCards';
export { HubCard, NoRouterCard } from './systems/ConnectivityCards';
export { SystemsView, type SystemsViewProps } from './systems/SystemsView';
export { SystemsOverview, type SystemsOverviewProps } from './systems/SystemsOverview';
export { ConnectivitySection, HubStatusCard, type HubStatusCardProps } from './systems/Connectivity';
