// The vessel devices' components, for the screens that show them (their logic is in index.ts).

export { WaterSection, WATER_TITLE, NO_VALVES_TEXT } from './ui/WaterSection';
export { ValveCard, APP_VERSION_LABEL, CONNECTION_STATE_EVENT } from './ui/ValveCard';
export { ValveWatches } from './valveStation';
export { FloodAlarmLayer, ALARM_ACTIVE_TEXT, ACKNOWLEDGE_FLOOD_TEXT } from './ui/FloodAlarmLayer';
export { LoraSensorList, type LoraSensorListProps } from './ui/LoraSensorList';
export { AddLoraSensorDialog, JOIN_POLL_MS, type AddLoraSensorDialogProps } from './ui/AddLoraSensorDialog';
export { LoraScannerDialog, type LoraScannerDialogProps } from './ui/LoraScannerDialog';
export { SensorCategoryView, type SensorCategoryViewProps } from './ui/SensorCategoryView';
export { SensorCard, type SensorCardProps } from './ui/SensorCard';
export { TrendSparkline, type TrendSparklineProps } from './ui/TrendSparkline';
export { AddShellyDeviceDialog, ROLE_CHOICES, WIZARD_TEXTS, type AddShellyDeviceDialogProps } from './ui/AddShellyDeviceDialog';
export { SensorAlertSetup, type SensorAlertSetupProps } from './ui/SensorAlertSetup';
export { VesselWifiCard, VESSEL_WIFI_TEXTS } from './ui/VesselWifiCard';
export { DeviceConfigList, DEVICE_LIST_TEXTS, type DeviceConfigListProps } from './ui/DeviceConfigList';
export { AddDeviceMenu, ADD_DEVICE_TEXTS, type AddDeviceMenuProps } from './ui/AddDeviceMenu';
export { AddLinkTapValveDialog, LINKTAP_WIZARD_TEXTS, type AddLinkTapValveDialogProps } from './ui/AddLinkTapValveDialog';
export { DeviceHealthCheck, HEALTH_TEXTS, type DeviceHealthCheckProps } from './ui/DeviceHealthCheck';
export { GpsSourcePanel, HubGpsHandOff, GPS_PANEL_TEXTS, type GpsSourcePanelProps, type HubGpsHandOffProps } from './ui/GpsSourcePanel';
export { LinkTapReadingSource, UsageHistoryReset, NormalRunSettings, LINKTAP_PANEL_TEXTS } from './ui/LinkTapSettings';
export { ShellySettings, SHELLY_PANEL_TEXTS } from './ui/ShellySettings';
export { useDeviceDraft, DraftBar, type DeviceDraft } from './ui/useDeviceDraft';
export type { DevicePanelProps, DevicePanels, GpsTestFix, GpsTools, RouterTools } from './ui/devicePanels';
