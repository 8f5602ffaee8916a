// The sign-in set-up: the hosted identity service's client, created once when the page
// starts (`startIdentityClient`), with its persistence chosen by build. The mobile app keeps
// the sign-in in IndexedDB; the copy a hub serves keeps it in session storage so that it
// ends with the tab (and answers its sibling tabs' questions); the desktop shell and
// browsers use the client's default. `currentIdToken` is the token source the composition
// root gives `cloudWrite`.

import { getApps, initializeApp, type FirebaseApp } from 'firebase/app';
import {
  browserPopupRedirectResolver,
  browserSessionPersistence,
  connectAuthEmulator,
  getAuth,
  indexedDBLocalPersistence,
  initializeAuth,
  type Auth,
} from 'firebase/auth';

import {
  chooseIdentityPersistence,
  identityEmulatorUrl,
  readIdentitySettings,
  type IdentityPersistenceMode,
} from './cloudIdentitySettings';
import { isHubServed, isMobileApp } from './cloudEnvironment';
import { runHubServedStartupWipe, type HubWipeResult } from './cloudHubWipe';
import { answerSiblings, isSiblingSignedIn } from './cloudSiblings';
import type { StorageLike } from '../base/webStorage';

// How the identity client keeps a signed-in user: entries named "firebase:authUser:<key>:<app>"
// in web storage, and one IndexedDB database.
const PERSISTED_USER_PREFIX = 'firebase:authUser:';
const IDENTITY_DATABASE = 'firebaseLocalStorageDb';

function storageKeys(storage: StorageLike): string[] {
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const k = storage.key(i);
    if (k !== null) keys.push(k);
  }
  return keys;
}

function platformStorage(name: 'localStorage' | 'sessionStorage'): StorageLike | null {
  try {
    return (globalThis as Record<string, unknown>)[name] as StorageLike | null ?? null;
  } catch {
    return null;
  }
}

function startHubServedWipe(): Promise<HubWipeResult> {
  return runHubServedStartupWipe({
    localStorage: () => platformStorage('localStorage'),
    sessionStorage: () => platformStorage('sessionStorage'),
    deleteIdentityDatabase: () => {
      globalThis.indexedDB?.deleteDatabase(IDENTITY_DATABASE);
    },
    holdsPersistedUser: (s) => storageKeys(s).some((k) => k.startsWith(PERSISTED_USER_PREFIX)),
    removePersistedUsers: (s) => {
      for (const k of storageKeys(s)) if (k.startsWith(PERSISTED_USER_PREFIX)) s.removeItem(k);
    },
    isSiblingSignedIn: () => isSiblingSignedIn(),
  });
}

function createAuth(app: FirebaseApp, mode: IdentityPersistenceMode): Auth {
  try {
    if (mode === 'native') return initializeAuth(app, { persistence: indexedDBLocalPersistence });
    if (mode === 'hub-session') {
      return initializeAuth(app, {
        persistence: browserSessionPersistence,
        popupRedirectResolver: browserPopupRedirectResolver,
      });
    }
  } catch {
    // Already initialised in this page (the module was loaded again): reuse that instance.
  }
  return getAuth(app);
}

const env = import.meta.env as unknown as Record<string, unknown>;

export const identityPersistence: IdentityPersistenceMode = chooseIdentityPersistence({
  mobileApp: isMobileApp(),
  hubServed: isHubServed(),
});

interface IdentityStart {
  auth: Auth;
  wipe: Promise<HubWipeResult>;
}

let started: IdentityStart | null = null;

function start(): IdentityStart {
  // The wipe starts before the identity client exists, so a user persisted by an earlier
  // visitor is gone before the client could restore it.
  const wipe: Promise<HubWipeResult> = isHubServed() ? startHubServedWipe() : Promise.resolve({ siblingSignedIn: false });

  // Reuse the page's default application when one exists (a second copy of this module).
  const app: FirebaseApp = getApps().find((a) => a.name === '[DEFAULT]') ?? initializeApp(readIdentitySettings(env));
  const auth = createAuth(app, identityPersistence);

  const emulator = identityEmulatorUrl(env);
  if (emulator) {
    try {
      connectAuthEmulator(auth, emulator, { disableWarnings: true });
    } catch {
      // Already connected by an earlier copy of this module.
    }
  }
  if (identityPersistence === 'hub-session') answerSiblings(() => auth.currentUser?.uid ?? null);
  return { auth, wipe };
}

/** Sign-ins go to the loopback identity emulator (local mode), not to the real service. */
export function usesIdentityEmulator(): boolean {
  return identityEmulatorUrl(env) !== null;
}

/**
 * Starts the sign-in set-up: the start-up wipe of a hub-served copy, then the identity
 * client. The composition root calls it before anything reads storage; later calls (and
 * the first use of the client, in tests) answer the same client.
 */
export function startIdentityClient(): Auth {
  if (started === null) {
    started = start();
    auth = started.auth;
  }
  return started.auth;
}

/**
 * The identity client once `startIdentityClient` has run (undefined before). Code that may
 * run earlier asks `identityClient()`.
 */
export let auth: Auth = undefined as unknown as Auth;

/** The identity client (started on first use when the composition root has not yet). */
export function identityClient(): Auth {
  return startIdentityClient();
}

/** Whether a sibling tab was signed in when this hub-served tab started. */
export function hubSessionWipeResult(): Promise<HubWipeResult> {
  startIdentityClient();
  return (started as IdentityStart).wipe;
}

/** The signed-in user's identity token (refreshed by the client when due), or null. */
export async function currentIdToken(): Promise<string | null> {
  const auth = identityClient();
  await auth.authStateReady();
  const user = auth.currentUser;
  return user ? user.getIdToken() : null;
}
