// The updates room: the version facts, the release manifest and the update gate, the web
// build's new-version prompt and the desktop self-updater's state.

export { getAppVersion, getBuildSha, getBuiltVersion } from './versionFacts';
export {
  DOWNLOAD_PAGE_URL,
  UPDATE_MANIFEST_URL,
  fetchLatestVersion,
  fetchReleaseManifest,
  isOlderVersion,
  parseReleaseManifest,
  parseVersion,
  type ManifestDeps,
  type ReleaseManifest,
} from './releaseManifest';
export { NOT_REQUIRED, updateGateState, useUpdateGate, type UpdateGateDeps, type UpdateGateState } from './updateGate';
export { useSwUpdatePrompt, type RegisterSW, type SwUpdateDeps, type SwUpdatePrompt } from './swUpdate';
export {
  UPDATER_DOWNLOAD_EVENT,
  desktopUpdaterShell,
  formatDownloadProgress,
  useAppUpdater,
  type AppUpdaterState,
  type AppUpdaterStatus,
  type DownloadEvent,
  type OfferedUpdate,
  type UpdaterShell,
} from './appUpdater';
export { APP_STORE_TEXT, PLAY_STORE_URL, updatePlatform, type UpdatePlatform } from './platform';
export {
  DEFAULT_CRITICAL_NOTE,
  UpdateRequiredDialog,
  requiredVersionLine,
  type UpdateRequiredDialogProps,
} from './UpdateRequiredDialog';
export { UpdateReadyBar, type UpdateReadyBarProps } from './UpdateReadyBar';
