// What other parts of the page may use from the routers (logic only; the components are in
// screens.ts).

// ---- Drivers, login hashing and credentials ---------------------------------------------------
export { ROUTER_DRIVERS, getRouterDriver, routerNeedsPassword, offersOperation } from './drivers/index';
export {
  CAPABILITY_NAMES,
  RouterError,
  isGlinet4xUnavailable,
  isGnssOff,
  type ApnSettings,
  type FirmwareCheck,
  type FirmwareProgress,
  type GpsFix,
  type GpsHealth,
  type LanSettings,
  type ModemStatus,
  type PortForward,
  type Reservation,
  type RouterCapability,
  type RouterClient,
  type RouterCredential,
  type RouterDriver,
  type RouterMeta,
  type RouterProbe,
  type RouterRecordFields,
  type RouterVendor,
  type UplinkPolicy,
  type UplinkScanEntry,
  type UplinkState,
  type WanStatus,
  type WifiChange,
  type WifiNetwork,
  type WifiRadio,
} from './drivers/types';
export { md5Hex, sha256Hex, sha512Hex, unixCrypt, routerLoginHash } from './drivers/hashing';
export {
  glinetSessions,
  glinetBaseUrl,
  glinetCheckInitialized,
  glinetFirstTimeSetup,
  glinetRpcCall,
  glinetRpcLogin,
  parseGlinetChallenge,
  readGlinetGps,
  readGlinetSourceGps,
  enableModemGps,
  type GlinetSetupState,
} from './drivers/glinet';
export { peplinkBaseUrl, readPeplinkSourceGps } from './drivers/peplink';
export { cradlepointBaseUrl, readCradlepointSourceGps } from './drivers/cradlepoint';
export type { GpsSourceFields } from './drivers/gpsSource';
export { QB_OS_NOT_OFFERED, type QbOsRecord } from './drivers/quaybright';
export {
  ROUTER_CREDENTIAL_PREFIX,
  loadRouterCredential,
  saveRouterCredential,
  deleteRouterCredential,
  readLocalRouterCredential,
} from './credentials';
export { isValidMac, validatePortForward } from './rules';
export { probeRouterOs, enrolledAgentRouters, routerVendorPatch, type RouterOsVerdict } from './osDetect';
export { routerDeviceId } from '../core/store/deviceIds';
export {
  routersEnvironment,
  setRoutersEnvironment,
  type RouterFetch,
  type RoutersCommon,
  type RoutersEnvironment,
  type RoutersEnvironmentPatch,
} from './routersEnvironment';

// ---- Status, reporting and advice -----------------------------------------------------------
export {
  LATE_CHECK_IN_MS,
  agentVersionLabel,
  formatDurationShort,
  gpsHealthText,
  hubOnlineStatus,
  hubRouterSample,
  isDishSample,
  isHubDevice,
  mergeLanSeen,
  modemHeadline,
  normalizeSensorState,
  parseHubHeartbeat,
  routerBadge,
  routerStatusView,
  sampleModem,
  sampleWan,
  signalGrade,
  signalText,
  splitNetworkDevices,
  starlinkHeadline,
  statusProvenance,
  uplinkLabel,
  usbGpsText,
  type HubHeartbeat,
  type HubOnlineStatus,
  type RouterSample,
  type RouterStatusView,
} from './status/routerStatus';
export { routerHealthChecks, SEVERITY_ICONS, type Finding, type Severity } from './status/advice';
export { OUTAGE_RANGES, OUTAGE_RANGE_KEY, OUTAGE_MIN_MINS_KEY, fetchOutageLog, outageMinMinutes, readOutageRange } from './status/outages';
export { ROUTER_STATUS_RECHECK_MS, useNetDeviceState, useRouterCloudStatus, useRouterModemReporter, useRouterOsDetector } from './status/hooks';
export { hubHeartbeatStatus } from './status/hubHeartbeat';
export { checkRouter, type RouterCheckDeps, type RouterCheckResult } from './status/routerCheck';

// ---- The add-router wizard and settings snapshots ---------------------------------------------
export { discoveryCandidates, discoverGlinet, WIZARD_DEFAULT_HOSTS, WIZARD_DEFAULT_USERS } from './wizard/wizardLogic';
export type { WizardEnvironment } from './wizard/wizardEnvironment';
export {
  BACKUPS_SEEDED_KEY,
  buildSnapshot,
  captureSnapshot,
  mergeSnapshot,
  readAllSnapshots,
  readSnapshot,
  saveSnapshot,
  snapshotChanged,
  snapshotSummary,
  snapshotWifiNetworks,
  syncSnapshotsOnOpen,
  type RouterBackupSnapshot,
  type SnapshotInput,
} from './snapshots';

// ---- Quaybright OS release manifest ---------------------------------------------------------
export {
  MAX_IMAGE_BYTES,
  OS_SIGNATURE_TEXTS,
  ROUTER_OS_BOARDS,
  fetchOsManifest,
  manifestProblem,
  manifestUrl,
  osReleaseSettings,
  parseOsManifest,
  parseOsProbe,
  verifyManifestSignature,
  type ManifestResult,
  type OsBoard,
  type OsProbe,
  type OsReleaseManifest,
  type OsReleaseSettings,
} from './osInstall/manifest';
export {
  OS_DESKTOP_ONLY,
  OS_WAIT_LIMIT_MS,
  OS_WAIT_STEP_MS,
  dryRunSummaryText,
  flashRouterOs,
  probeForOs,
  uplinkRoleToSend,
  waitForRouterOs,
  type FlashRequest,
  type FlashResult,
  type OsProbeResult,
} from './osInstall/install';
export { osReaderSha256 } from './osInstall/readerDigest';

// ---- Firewall lockdown ------------------------------------------------------------------------
export {
  LOCKDOWN_SCOPES,
  SCOPE_LABELS,
  applyLockdownState,
  canEnforceLockdown,
  intendedRequest,
  intentDrift,
  lockdownDrift,
  lockdownIntentRecord,
  lockdownMatches,
  lockdownRequest,
  macForAddress,
  macProblem,
  normalizeMac,
  parseLockdownIntent,
  parseLockdownRules,
  plannedApprovedDevices,
  policyKind,
  policyWarnings,
  privateMacWarning,
  readLockdownState,
  routerModeCheck,
  unseenVesselDevices,
  type ListedDevice,
  type LockdownClient,
  type LockdownIntent,
  type LockdownKind,
  type LockdownPolicy,
  type LockdownRequest,
  type LockdownScope,
  type LockdownState,
} from './lockdown/lockdown';

// ---- Router panels' rules ----------------------------------------------------------------------
export {
  APN_PRESETS,
  FACTORY_DEFAULT_PASSWORDS,
  adminPasswordProblem,
  apnReadBackText,
  bandLabel,
  clientLinkLabel,
  dataByDevice,
  devicesLeftByLanMove,
  firmwareCardText,
  firmwareProgressText,
  formatBytes,
  internetTestTarget,
  isFactoryDefaultPassword,
  parsePing,
  parseWanUsage,
  pingText,
  readSerialPorts,
  readUsbGpsOutput,
  sortScanResults,
  usageSummary,
  wifiSignalWord,
  type ApnPreset,
  type PingResult,
  type WanUsage,
} from './panel/panelLogic';
export { hubGpsLine, hubPanelHeader, hubStatusLines, readHubRouterEntry, writeLocalSettings, type HubRouterEntry } from './panel/hubPanelLogic';
export { chooseGpsDevice, setUpUsbGps, listSerialPorts, putAgentKey, type ProvisionAnswer } from './panel/provisioning';
export { withRouterSession, opensPasswordPrompt, type SessionOutcome } from './panel/routerSession';
