// Where this copy of the page runs, as far as the cloud session cares: the copy a vessel
// hub serves (its own origin, its own sign-in rules), and the mobile builds. Every
// subsystem asks these functions instead of looking at the window itself.

import { getMobileShell } from '../../shell/index';

declare global {
  interface Window {
    /** Set to true by the hub before the page's scripts run, in the copy the hub serves. */
    __QB_HUB_SERVED__?: unknown;
  }
}

function pageWindow(): Window | null {
  return typeof window === 'undefined' ? null : window;
}

/** True when the page is the copy served by a vessel hub (the flag is exactly true). */
export function isHubServed(): boolean {
  return pageWindow()?.__QB_HUB_SERVED__ === true;
}

/** The page's own origin when it is hub-served, else null. */
export function hubServedOrigin(): string | null {
  if (!isHubServed()) return null;
  try {
    const origin = pageWindow()?.location?.origin;
    return origin && origin !== 'null' ? origin : null;
  } catch {
    return null;
  }
}

/** True when the mobile shell's runtime is present and reports a native platform. */
export function isMobileApp(): boolean {
  try {
    return getMobileShell()?.isNativePlatform() === true;
  } catch {
    return false;
  }
}

/** True in the Android build of the mobile app. */
export function isAndroidApp(): boolean {
  if (!isMobileApp()) return false;
  try {
    return getMobileShell()?.getPlatform() === 'android';
  } catch {
    return false;
  }
}

/** The desktop shell and plain browsers. */
export function isNotMobileApp(): boolean {
  return !isMobileApp();
}
