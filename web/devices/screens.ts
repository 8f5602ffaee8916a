// The vessel devices' components, for the screens that show them (their logic is in index.ts).

export { WaterSection, WATER_TITLE, NO_VALVES_TEXT } from './valves/ui/WaterSection';
export { ValveCard, APP_VERSION_LABEL, CONNECTION_STATE_EVENT } from './valves/ui/ValveCard';
export { ValveWatches } from './valves/valveStation';
export { FloodAlarmLayer, ALARM_ACTIVE_TEXT, ACKNOWLEDGE_FLOOD_TEXT } from './valves/ui/FloodAlarmLayer';
export { LoraSensorList, type LoraSensorListProps } from './lora/ui/LoraSensorList';
export { AddLoraSensorDialog, JOIN_POLL_MS, type AddLoraSensorDialogProps } from './lora/ui/AddLoraSensorDialog';
export { LoraScannerDialog, type LoraScannerDialogProps } from './lora/ui/LoraScannerDialog';
export { SensorCategoryView, type SensorCategoryViewProps } from './shelly/ui/SensorCategoryView';
export { SensorCard, type SensorCardProps } from './shelly/ui/SensorCard';
export { TrendSparkline, type TrendSparklineProps } from './shelly/ui/TrendSparkline';
export { AddShellyDeviceDialog, ROLE_CHOICES, WIZARD_TEXTS, type AddShellyDeviceDialogProps } from './shelly/ui/AddShellyDeviceDialog';
export { SensorAlertSetup, type SensorAlertSetupProps } from './shelly/ui/SensorAlertSetup';
export { VesselWifiCard, VESSEL_WIFI_TEXTS } from './settings/ui/VesselWifiCard';
export { DeviceConfigList, DEVICE_LIST_TEXTS, type DeviceConfigListProps } from './settings/ui/DeviceConfigList';
export { AddDeviceMenu, ADD_DEVICE_TEXTS, type AddDeviceMenuProps } from './settings/ui/AddDeviceMenu';
export { AddLinkTapValveDialog, LINKTAP_WIZARD_TEXTS, type AddLinkTapValveDialogProps } from './valves/ui/AddLinkTapValveDialog';
export { DeviceHealthCheck, HEALTH_TEXTS, type DeviceHealthCheckProps } from './health/ui/DeviceHealthCheck';
export { GpsSourcePanel, HubGpsHandOff, GPS_PANEL_TEXTS, type GpsSourcePanelProps, type HubGpsHandOffProps } from './settings/ui/GpsSourcePanel';
export { LinkTapReadingSource, UsageHistoryReset, NormalRunSettings, LINKTAP_PANEL_TEXTS } from './settings/ui/LinkTapSettings';
export { ShellySettings, SHELLY_PANEL_TEXTS } from './settings/ui/ShellySettings';
export { useDeviceDraft, DraftBar, type DeviceDraft } from './settings/ui/useDeviceDraft';
export type { DevicePanelProps, DevicePanels, GpsTestFix, GpsTools } from './settings/ui/devicePanels';
export type { RouterTools } from './health/deviceHealth';
