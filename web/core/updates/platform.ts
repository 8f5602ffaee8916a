// Which way out of an old version a platform offers: the web build reloads, the phone apps
// go to their stores, everything else (the desktop included) goes to the download page.

import { getBuildTarget, getMobileShell } from '../../shell';

export type UpdatePlatform = 'web' | 'ios' | 'android' | 'desktop';

export function updatePlatform(): UpdatePlatform {
  const mobile = getMobileShell()?.getPlatform();
  if (mobile === 'ios' || mobile === 'android') return mobile;
  return getBuildTarget() === 'native' ? 'desktop' : 'web';
}

/** The app's listing in Google Play (a setting of the build). */
export const PLAY_STORE_URL: string =
  (typeof import.meta.env.VITE_QB_PLAY_STORE_URL === 'string' && import.meta.env.VITE_QB_PLAY_STORE_URL) ||
  'https://play.google.com/store/apps/details?id=com.quorbit.quaybright';

export const APP_STORE_TEXT = "Open the App Store and update Quaybright from your account's Purchased list, or search for it there.";
