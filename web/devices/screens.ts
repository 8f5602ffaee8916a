// The vessel devices' components, for the screens that show them (their logic is in index.ts).

export { WaterSection, WATER_TITLE, NO_VALVES_TEXT } from './ui/WaterSection';
export { ValveCard, APP_VERSION_LABEL, CONNECTION_STATE_EVENT } from './ui/ValveCard';
export { LoraSensorList, type LoraSensorListProps } from './ui/LoraSensorList';
export { AddLoraSensorDialog, JOIN_POLL_MS, type AddLoraSensorDialogProps } from './ui/AddLoraSensorDialog';
export { LoraScannerDialog, type LoraScannerDialogProps } from './ui/LoraScannerDialog';
export { SensorCategoryView, type SensorCategoryViewProps } from './ui/SensorCategoryView';
export { SensorCard, type SensorCardProps } from './ui/SensorCard';
export { TrendSparkline, type TrendSparklineProps } from './ui/TrendSparkline';
export { AddShellyDeviceDialog, ROLE_CHOICES, WIZARD_TEXTS, type AddShellyDeviceDialogProps } from './ui/AddShellyDeviceDialog';
export { SensorAlertSetup, type SensorAlertSetupProps } from './ui/SensorAlertSetup';
export { VesselWifiCard, VESSEL_WIFI_TEXTS } from './ui/VesselWifiCard';
