// What other parts of the page may use from the hub link (logic only; its components are
// in screens.ts). The hub's half of the configuration-sync seams (the hub refresh after a
// watch-settings push, the web-hook secret fetch once the role allows it) is installed by
// the composition root.

export { hubConfigSyncSeams } from './hubSeams';
export { HUB_KEY_PREFIX, clearAllHubKeys, hubKeyName, hubKeyStorage } from './hubKeys';
export * from './hubClient';

export {
  WEBHOOK_SECRET_KEY,
  WEBHOOK_SECRET_VID_KEY,
  getCachedWebhookSecret,
  getWebhookSecret,
  getWebhookSecretWithRetry,
} from './webhookSecret';
export { pingHubAt, scanHubs, locateOwnHub, resetHubLocate, vesselHubKind, type HubCandidate, type VesselHubKind } from './hubDiscovery';
export {
  resolveSensorReportTarget,
  clearSensorReportCache,
  SENSOR_TARGET_REASONS,
  HUB_SHELLY_ARMED_PREFIX,
  type SensorReportTarget,
} from './sensorReportTarget';
export * as deviceDeepLink from './deviceDeepLink';
export {
  DEFAULT_HEARTBEAT_SECS,
  MIN_HEARTBEAT_SECS,
  defaultHubName,
  mintDeviceToken,
  revokeDeviceToken,
  buildHubLiteConfig,
  hubLiteInstallHint,
  HubLiteConfigError,
  bootstrapHub,
  rotateHubToken,
  teardownHub,
  ensureHubDeviceRecord,
  ghostHubIds,
  reconcileHubDeviceRecord,
  hubSetupSteps,
  hubSignedState,
  lockedStepText,
  setPendingDeviceLink,
  type AddDeviceLink,
  takePendingDeviceLink,
} from './deviceDeepLink';
export { fetchHubOnline, hubLocalApp } from './hubHeartbeat';
export { useCloudReached, useHubHeartbeat } from './useHubHeartbeat';
export { type HubHeartbeatStatus } from './hubSettingsText';
export { WEB_APP_URL } from '../core/signin/webAppUrl';
export {
  readHubServiceStatus,
  runHubServiceAction,
  setHubServiceAutoStart,
  pageBuiltServiceStatus,
  SERVICE_NEEDS_DESKTOP,
  type HubServiceStatus,
  type HubServiceAction,
} from './hubService';
export { webAppHost } from '../core/signin/webAppUrl';
export {
  HANDOFF_REQUEST_KEY,
  HANDOFF_STATE_KEY,
  HANDOFF_TEXTS,
  HandoffError,
  clearHandoffState,
  clearHubSigninRequest,
  handoffCheckCode,
  hubSigninUrl,
  newHandoffState,
  normaliseConfirmCode,
  readHandoffState,
  readHubSigninRequest,
  saveHandoffState,
  takeHandoffReturn,
  takeHubSigninRequest,
  uidFromIdToken,
  type HandoffCreateAnswer,
  type HandoffReturn,
  type HubSigninRequest,
} from './hubHandoff';
export { approveHubHandoff, createHubHandoff, redeemHubHandoff } from './hubHandoffCloud';
export { isHubRecord } from './hubRecord';
