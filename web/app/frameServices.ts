// The root frame's services bound to the page: the identity client, the cloud client,
// web and session storage, the address bar and the page's timers.

import { onAuthStateChanged, onIdTokenChanged, signInWithEmailAndPassword, signOut, type User } from 'firebase/auth';

import { hubSessionWipeResult, identityClient } from '../core/cloud/cloud';
import { cloudWrite } from '../core/cloud/cloudClient';
import { isHubServed } from '../core/cloud/cloudEnvironment';
import { systemClock } from '../core/base/clock';
import { BUILT_APP_VERSION } from '../core/configSync/configSyncSeams';
import { getDemoAccount } from '../core/store/demoAccount';
import { pageSessionStorage } from '../core/signin/federatedState';
import { requestWelcomeEmail } from '../core/signin/welcomeEmail';
import { resetQuietMode } from '../core/alarm';
import { unregisterPushDevice } from '../core/alerts';
import { appDiagnostics } from '../core/diagnostics';
import { clearAllHubKeys, getWebhookSecretWithRetry } from '../hub';
import type { FrameServices, FrameUser } from './frameTypes';
import { DEMO_UNAVAILABLE } from './routing';

const asFrameUser = (user: User | null): FrameUser | null => user;

/** Sign-out: this installation's push token is unregistered first (when push is built). */
export async function signOutWithPushUnregistration(): Promise<void> {
  try {
    await unregisterPushDevice();
  } catch (e) {
    // Signing out must not depend on the push service answering.
    console.warn('[frame] push token not unregistered before sign-out', e);
  }
  await signOut(identityClient());
  resetQuietMode();
}

export function createFrameServices(): FrameServices {
  return {
    session: pageSessionStorage(),
    clock: systemClock,
    location: () => ({ href: globalThis.location?.href ?? '', search: globalThis.location?.search ?? '' }),
    replaceAddress: (url) => {
      try {
        globalThis.history?.replaceState(globalThis.history.state, '', url);
      } catch {
        // A sandboxed page may refuse; the parameter then simply stays.
      }
    },
    reload: () => globalThis.location?.reload(),
    hubServed: isHubServed,
    hubWipeResult: hubSessionWipeResult,
    onUserChange: (listener) => onAuthStateChanged(identityClient(), (user) => listener(asFrameUser(user))),
    currentUser: () => asFrameUser(identityClient().currentUser),
    onIdTokenChange: (listener) => onIdTokenChanged(identityClient(), () => listener()),
    signInDemo: async () => {
      const demo = getDemoAccount();
      // A build without demo credentials has no demo account to sign in to.
      if (demo.email === '' || demo.password === '') throw new Error(DEMO_UNAVAILABLE);
      await signInWithEmailAndPassword(identityClient(), demo.email, demo.password);
    },
    signOut: signOutWithPushUnregistration,
    patchMe: (fields) => cloudWrite('/api/me', fields, 'PATCH'),
    requestWelcomeEmail: (user) => requestWelcomeEmail(() => user.getIdToken()),
    clearAllHubKeys: () => void clearAllHubKeys(),
    fetchWebhookSecret: (vid) => getWebhookSecretWithRetry(vid),
    recordScreen: (key) => appDiagnostics.recordScreen(key),
    appVersion: BUILT_APP_VERSION,
  };
}
