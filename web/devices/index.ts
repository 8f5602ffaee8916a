// What other parts of the page may use from the vessel devices (logic only; the components
// are in screens.ts).

// ---- LinkTap valves ----------------------------------------------------------------------------
export * as valveRouting from './valveRouting';
export { valveExecutor, executorReason, hubHasLinkTap, type ExecutorInput, type ValveExecutor } from './valveRouting';
export { routeValveCommandViaHub, sendValveCommandViaRelay, type HubRouteResult, type ValveAction } from './valveRoute';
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
} from './valveCommands';
export { useValvePolling, ValvePoller, shownWatering, type ValvePollInputs, type ValveReadingState, type VolumeSource } from './valvePolling';
export { useValveHistory, resetUsageHistory, type ResetResult, type UseValveHistoryResult } from './useValveHistory';
export { useValveCloudState } from './useValveCloudState';
export { useValveFloodWatch, type ValveStationState } from './valveStation';
export { useNow } from './useNow';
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
} from './normalRun';
export {
  GALLONS_PER_LITRE,
  LITRES_PER_GALLON,
  UNLIMITED_LITRES,
  VALVE_KEYS,
  VALVE_MAX_MINUTES,
  readUnitSystem,
  valveKeyOf,
  type UnitSystem,
} from './valveConstants';
export { todayVolumeLitres, liveValveDocPath, type LiveValveDoc } from './valveReadings';
export { valvePushPrefs, type ValvePushPrefs } from './pushPrefs';
export { VALVE_REFRESH_SECS } from './valveCardModel';

// ---- Shared with the other subsystems ----------------------------------------------------------
export { appendEventLog, readEventLog, groupEventLogByDay, type EventLogEntry, type EventLogDay } from './eventLog';
export { pollWhileVisible } from './pollWhileVisible';
export { setDemoOverride, clearDemoOverrides, readDemoOverride, demoNow, DEMO_OVERRIDES_KEY } from './demoOverrides';

// The Shelly LAN client, web hooks, readings and local events.
export * from './shelly';

// ---- LoRaWAN sensors and QR codes ---------------------------------------------------------
export { LORA_TEXTS, LORA_NAME_MAX, tooManyTries, waitingToJoin } from './loraTexts';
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
} from './loraQr';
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
} from './loraModel';
export { addRefusal, isLoraNotYet, manageRefusal, relayRefusal, type AddOutcome, type ManageOutcome } from './loraErrors';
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
} from './loraApi';
export {
  canScanWithCamera,
  loraEnvironment,
  setLoraEnvironment,
  type BarcodeDetectorFactory,
  type BarcodeDetectorLike,
  type LoraEnvironment,
} from './loraEnvironment';
export { useLoraSensors, useLoraLive, useLoraRelay, RELAY_REREAD_MS, type UseLoraSensorsResult } from './useLoraSensors';
export { useQrCamera, cameraErrorPhase, QR_SCAN_INTERVAL_MS, type QrCameraPhase, type UseQrCameraResult } from './useQrCamera';

// ---- Settings → Devices: the device list's rules, device helpers, health check, LinkTap set-up ----
export { deviceLocalHost, voltmeterIdOf } from './deviceHelpers';
export {
  ACTION_TEXTS,
  ADD_DEVICE_BUTTON,
  DEVICE_GROUPS,
  NO_DEVICES_TEXT,
  applyVoltageOffset,
  checkFirmware,
  clampRunHours,
  clampRunMinutes,
  deviceKindText,
  deviceRowDetail,
  emptyGroupText,
  groupDevices,
  offsetConfig,
  parseOffset,
  readVoltage,
  renamedTo,
  updateFirmware,
  withPrimaryGps,
  type ActionResult,
  type DeviceGroup,
} from './deviceConfigModel';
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
} from './deviceHealth';
export {
  addLinktapValve,
  discoverGatewayValves,
  gatewayValves,
  valveChoices,
  type GatewayRecord,
  type ValveChoice,
} from './linktapSetup';
export { deviceActionHandlers, removeDeviceSteps, type DeviceActionHandlers, type RemovalDeps, type RemovalOutcome } from './deviceActions';
export {
  LINKTAP_STORE_LINKS,
  deviceSettingsEnvironment,
  setDeviceSettingsEnvironment,
  type DeviceSettingsEnvironment,
} from './deviceSettingsEnvironment';
export { deviceReportUrl, sendDeviceReport, type DeviceReport, type DeviceReportOptions } from './deviceReport';
export { floodedDeviceIds, publishValveFloodAlarm, useValveFloodAlarms, valveFloodAlarms, type ValveFloodAlarm } from './floodAlarms';
export { clearValveLiveState, publishValveLiveState, readValveLiveState, useValveLiveState, type ValveLiveState } from './valveLiveState';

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
} from './routerHelpers';
