// The Shelly client, its web hooks, readings, local events and sensor cards: what other
// parts of the page may use (re-exported by the devices index).

export {
  SHELLY_TEXTS,
  cnonceFromBytes,
  parseShellyChallenge,
  sha256Hex,
  shellyAuthObject,
  shellyHa1,
  shellyRpc,
  shellyRpcAt,
  type ShellyAuth,
  type ShellyChallenge,
  type ShellyRpcDeps,
  type ShellyRpcFn,
} from './shellyRpc';
export {
  LOCAL_RECEIVER_PORT,
  MAX_HOOK_EVENTS,
  MAX_HOOK_URLS,
  SHELLY_HOOK_NAME,
  localReceiverBase,
  setShellyHooks,
  setShellyHooksCloud,
  setShellyHooksHub,
  setShellyHooksLocal,
  setShellyHooksRelay,
  shellyEventExtra,
  shellyEventMatches,
  shellyHookUrl,
  type SetShellyHooksOptions,
  type ShellyHookMode,
} from './shellyHooks';
export {
  disableShellyBle,
  ensureShellyVoltmeter,
  setShellySwitch,
  setShellyTempUnit,
  shellyFirmwareInfo,
  shellyFirmwareUpdate,
  shellySetPassword,
  switchChannelOf,
  switchStateOf,
  type ShellyFirmwareInfo,
  type SwitchState,
  type VoltmeterResult,
} from './shellySetup';
export {
  BADGE_COLOURS,
  HISTORY_48H_MS,
  describeSensorReading,
  shellyRssi,
  shellyStatusFromReport,
  shellyWifiSignal,
  switchPowerText,
  temperatureUnitFor,
  wifiGrade,
  type ReadingLevel,
  type SensorBadge,
  type SensorReading,
  type ShellyStatus,
  type WifiGrade,
  type WifiSignal,
} from './shellyReadings';
export {
  SHELLY_LAST_STATUS_PREFIX,
  readLastShellyStatus,
  shellyLastStatusKey,
  storeShellyStatus,
  type StoredShellyStatus,
} from './shellyStatusStore';
export {
  SHELLY_READ_INTERVAL_MS,
  shellyCloudStatusUrl,
  type ReadingSource,
  type ShellyReadings,
} from './shellyReader';
export { useShellyReadings } from './useShellyReadings';
export { SHELLY_LOCAL_EVENT, createShellyLocalEventHandler, shellySensorFor, type ShellyLocalEventHandler } from './shellyLocalEvents';
export { shellyLocalEventDeps, useShellyLocalEvents } from './useShellyLocalEvents';
export { heartbeatAtOf, hubRecordIdOf, useHubLastSeen } from './useHubLastSeen';
export {
  SENSOR_CATEGORIES,
  emptyCategoryText,
  sensorsOfCategory,
  sensorHosts,
  sensorCardContent,
  sparklineGeometry,
  type SensorCategory,
  type CardContent,
} from './sensorCardModel';
export { reportTargetKey, writtenReportTarget, forgetWrittenReportTargets } from './sensorHookUpkeep';
export { startSensorCard, type SensorCardState, type SensorCardDeps } from './sensorCard';
export { useSensorCard } from './useSensorCard';
export {
  BLE_TEXTS,
  SHELLY_GATT,
  bleProvision,
  bleRpc,
  bleRpcFn,
  bleScanWifi,
  isShellyUni,
  scanShellyDevices,
  strongestNetworks,
  wifiStaConfig,
  type BleTransport,
  type WifiNetwork,
} from './shellyBle';
export { getBleTransport, setBleTransport } from './bleSlot';
export {
  UNKNOWN_SHELLY,
  desiredSensorHooks,
  detectShellyRole,
  hubWiringRequest,
  isSleepyShelly,
  newShellyRecord,
  sensorHookHealth,
  sensorHubBase,
  shellyIdOf,
  wiringProgressText,
  type HookHealth,
  type SensorHook,
  type ShellyRole,
} from './shellyProvisionModel';
export {
  SHELLY_AP_HOST,
  catchSleepingSensor,
  findWakingSensor,
  runAccessPointSetup,
  runAddressSetup,
  runHubWiring,
  writeAlertHooks,
  type AlertSetupResult,
} from './shellyProvisioning';
export {
  VESSEL_WIFI_PREFIX,
  clearVesselWifiPasswords,
  forgetVesselWifiCredential,
  loadVesselWifiCredential,
  saveVesselWifiCredential,
  type VesselWifi,
} from '../shared/vesselWifi';
export type { ShellyWizardEnvironment } from './shellyWizardEnvironment';
