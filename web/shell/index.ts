// What other parts of the page may use from the shell's native bridge.

export {
  BROWSER_COMMAND_UNDELIVERED,
  BROWSER_LAN_UNAVAILABLE,
  getBuildTarget,
  isNativeBuild,
  isNativeTarget,
  isTripPlannerBuild,
  type BuildTarget,
} from './buildTarget';
export {
  SHELL_INTERFACE_UNAVAILABLE,
  coerceWateringBool,
  desktopArch,
  extractJsonFromMaybeHtml,
  invokeNative,
  isDesktopShell,
  listenNative,
  unifiedFetch,
  type ShellEvent,
} from './bridge';
export { floodKeyOf, shareFloodKey } from './floodKey';
export { createOverrideSeam, createSectionedSeam, type OverrideSeam, type SectionedSeam, type SectionsPatch } from './overrideSeam';
export { friendlyLanError, nativeFetch, type LanHttpResponse, type NativeFetchOptions } from './nativeFetch';
export type { BasicResponse, LanResponse } from './lanResponse';
export {
  getMobileShell,
  mobilePush,
  setMobileShell,
  type MobileHttpPlugin,
  type MobileGeolocationPlugin,
  type BackgroundFix,
  type BackgroundListenerHandle,
  type BackgroundLocationPlugin,
  type MobileGeolocationPosition,
  type MobilePushPlugin,
  type PushPermission,
  type PushTap,
  type MobileHttpRequest,
  type MobileHttpResponse,
  type MobileShell,
  type RequestOptions,
} from './mobileShell';
export {
  FORUM_BASE_URL,
  FORUM_CATEGORIES,
  FORUM_ROADMAP_TOPIC,
  forumCategoryUrl,
  forumTopicUrl,
  openExternalUrl,
  openWithShell,
  type ExternalLinkDeps,
  type ForumLink,
} from './externalLinks';
export { LAST_PAGE_END_COMMAND, lastPageEnd, parsePageEnd, type PageEnd, type PageEndReason } from './pageEnd';
