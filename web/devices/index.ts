// What other parts of the page may use from the vessel devices (logic only; the components
// are in screens.ts).

// ---- The one environment seam of the device code (its sections are described beside it) ----
export { devicesEnvironment, setDevicesEnvironment, type DevicesEnvironment, type DevicesEnvironmentPatch } from './devicesEnvironment';

// ---- LinkTap valves ----------------------------------------------------------------------------
export * as valveRouting from './valves/valveRouting';
export { valveExecutor, executorReason, hubHasLinkTap, type ExecutorInput, type ValveExecutor } from './valves/valveRouting';
export { routeValveCommandViaHub, sendValveCommandViaRelay, type HubRouteResult, type ValveAction } from './valves/valveRoute';
export {
  useValveCommands,
  ValveCommandEngine,
  openCommandBody,
  type CommandLoading,
  type RunFlags,
  type StartOutcome,
  type StopOutcome,
  type StopReason,
  type UseValveCommandsResult,
  type ValveCommandInputs,
} from './valves/valveCommands';
export { useValvePolling, ValvePoller, forgetPollMemory, shownWatering, type ValvePollInputs, type ValveReadingState, type VolumeSource } from './valves/valvePolling';
export { useValveHistory, resetUsageHistory, type ResetResult, type UseValveHistoryResult } from './valves/useValveHistory';
export { useValveCloudState } from './valves/useValveCloudState';
export { useValveFloodWatch, type ValveStationState } from './valves/valveStation';
export { valveAlarmText, valveStatusLevel, type ValveDisplayState } from './valves/valveLevels';
export type { ValveEnvironment } from './valves/valveEnvironment';
export { useNow } from './shared/useNow';
export {
  NORMAL_RUN_DEFAULTS,
  autoRestartPatch,
  migrateNormalRunKeys,
  normalRunCommand,
  normalRunPatch,
  readAutoRestart,
  readNormalRun,
  writeAutoRestartKey,
  writeNormalRunKeys,
  type NormalRunPatch,
  type NormalRunProfile,
} from './valves/normalRun';
export {
  GALLONS_PER_LITRE,
  LITRES_PER_GALLON,
  UNLIMITED_LITRES,
  VALVE_KEYS,
  VALVE_MAX_MINUTES,
  readUnitSystem,
  valveKeyOf,
  type UnitSystem,
} from './valves/valveConstants';
export { todayVolumeLitres, liveValveDocPath, type LiveValveDoc } from './valves/valveReadings';
export { valvePushPrefs, type ValvePushPrefs } from './valves/pushPrefs';
export { VALVE_REFRESH_SECS } from './valves/valveCardModel';

// ---- Shared with the other subsystems ----------------------------------------------------------
export { appendEventLog, readEventLog, groupEventLogByDay, type EventLogEntry, type EventLogDay } from './valves/eventLog';
export { pollWhileVisible } from './shared/pollWhileVisible';
export { cameraDevices, cameraWebhookUrl } from './shared/cameraDevices';
export { setDemoOverride, clearDemoOverrides, readDemoOverride, demoNow, DEMO_OVERRIDES_KEY } from './shared/demoOverrides';

// The Shelly LAN client, web hooks, readings and local events.
export * from './shelly/shelly';

// ---- LoRaWAN sensors and QR codes ---------------------------------------------------------
export { LORA_TEXTS, LORA_NAME_MAX, tooManyTries, waitingToJoin } from './lora/loraTexts';
export {
  checkSensorName,
  devEuiFromScan,
  loraChecksum,
  normalizeAppKey,
  normalizeDevEui,
  pairTokenFromUrl,
  parseLoraQr,
  type LoraQrCode,
  type LoraQrReason,
  type LoraQrResult,
} from './lora/loraQr';
export {
  NO_LORA_PERMISSIONS,
  effectiveRelayState,
  loraLiveDocPath,
  loraPermissions,
  modelDisplayName,
  modelNotes,
  modelShortName,
  nextRelayAction,
  parseLoraCatalog,
  parseLoraLive,
  parseLoraSensorList,
  parseRelayState,
  relayButtons,
  relayStatusLine,
  type EffectiveRelayState,
  type LoraLiveReading,
  type LoraModel,
  type LoraPermissions,
  type LoraSensor,
  type RelayCommand,
  type RelayState,
} from './lora/loraModel';
export { addRefusal, isLoraNotYet, manageRefusal, relayRefusal, type AddOutcome, type ManageOutcome } from './lora/loraErrors';
export {
  addLoraSensor,
  listLoraSensors,
  loadLoraCatalog,
  readLoraList,
  readLoraRelay,
  removeLoraSensor,
  renameLoraSensor,
  switchLoraRelay,
  type CatalogResult,
  type LoraListState,
} from './lora/loraApi';
export type { BarcodeDetectorFactory, BarcodeDetectorLike, LoraEnvironment } from './lora/loraEnvironment';
export { useLoraSensors, useLoraLive, useLoraRelay, RELAY_REREAD_MS, type UseLoraSensorsResult } from './lora/useLoraSensors';
export { useQrCamera, canScanWithCamera, cameraErrorPhase, QR_SCAN_INTERVAL_MS, type QrCameraPhase, type UseQrCameraResult } from './lora/useQrCamera';

// ---- Settings → Devices: the device list's rules, device helpers, health check, LinkTap set-up ----
export { deviceLocalHost, voltmeterIdOf } from './shared/deviceHelpers';
export {
  ACTION_TEXTS,
  ADD_DEVICE_BUTTON,
  DEVICE_GROUPS,
  NO_DEVICES_TEXT,
  clampRunHours,
  clampRunMinutes,
  deviceKindText,
  deviceRowDetail,
  emptyGroupText,
  groupDevices,
  offsetConfig,
  parseOffset,
  renamedTo,
  withPrimaryGps,
  type ActionResult,
  type DeviceGroup,
} from './settings/deviceConfigModel';
export {
  FIX_TEXTS,
  FIX_WAIT_MS,
  HEALTH_ICONS,
  fixFailedText,
  healthSummary,
  isBatterySensor,
  runHealthFix,
  scanDeviceHealth,
  type HealthFinding,
  type HealthFixAction,
  type HealthFixDeps,
  type HealthScanContext,
  type HealthSeverity,
  type ScanDeviceHealthOptions,
} from './health/deviceHealth';
export {
  addLinktapValve,
  discoverGatewayValves,
  gatewayValves,
  valveChoices,
  type GatewayRecord,
  type ValveChoice,
} from './valves/linktapSetup';
export { deviceActionHandlers, removeDeviceSteps, type DeviceActionHandlers, type RemovalDeps, type RemovalOutcome } from './settings/deviceActions';
export type { DeviceSettingsEnvironment } from './settings/deviceSettingsEnvironment';
export { LINKTAP_STORE_LINKS } from './valves/valveConstants';
export { deviceReportUrl, sendDeviceReport, type DeviceReport, type DeviceReportOptions } from './shared/deviceReport';
export {
  FLOOD_TEXT_NO_VALVE,
  floodedDeviceIds,
  publishValveFloodAlarm,
  useValveFloodAlarms,
  valveFloodAlarms,
  vesselFloodEntry,
  type ValveFloodAlarm,
} from './valves/floodAlarms';
export { SIMULATOR_FLOOD_SOURCE, shellyFloodSource, startFloodSources, type FloodSourceDeps, type FloodSourceSink } from './shelly/floodSources';
export { clearValveLiveState, publishValveLiveState, readValveLiveState, useValveLiveState, type ValveLiveState } from './valves/valveLiveState';

// ---- Routers and their GPS, for the router and GPS screens ------------------------------------
export {
  AGENT_CAPABLE_VENDORS,
  HUB_MANAGED_VENDORS,
  HUB_ROUTER_CAPABILITIES,
  gpsSourcesOfRouter,
  gpsUnavailableReason,
  hubManagedVendorText,
  hubRouterAddRequest,
  isHubManagedVendor,
  isStandaloneCradlepointGps,
  makeRouterGpsSource,
  pickHubLiteRouter,
  routerGpsEnabled,
  routerGpsSupport,
  routerHasCapability,
  routerOptionAvailability,
  signalBars,
  vendorNeedsCredentials,
  type HubRouterCapability,
  type HubRouterInput,
  type RouterGpsSupport,
  type RouterOption,
  type RouterOptionContext,
} from './shared/routerHelpers';
