// The sign-in set-up: the hosted identity service's client (`auth`), created once when this
// module loads, with its persistence chosen by build. The mobile app keeps the sign-in in
// IndexedDB; the copy a hub serves keeps it in session storage so that it ends with the
// tab (and answers its sibling tabs' questions); the desktop shell and browsers use the
// client's default. Importing this module also gives `cloudWrite` its default token.

import { getApp, getApps, initializeApp, type FirebaseApp, type FirebaseOptions } from 'firebase/app';
import {
  browserPopupRedirectResolver,
  browserSessionPersistence,
  connectAuthEmulator,
  getAuth,
  indexedDBLocalPersistence,
  initializeAuth,
  type Auth,
} from 'firebase/auth';

import { setDefaultIdTokenSource } from './cloudClient';
import { isHubServed, isMobileApp } from './cloudEnvironment';
import { runHubServedStartupWipe, type HubWipeResult } from './cloudHubWipe';
import { answerSiblings, isSiblingSignedIn } from './cloudSiblings';
import type { StorageLike } from './webStorage';

type Env = Record<string, unknown>;

function setting(env: Env, name: string, fallback: string): string {
  const v = env[name];
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : fallback;
}

/**
 * The identity service's project registration, from the build settings VITE_FIREBASE_*.
 * The fallbacks name a local demo project: enough for the emulator and for tests; a
 * release build sets the real registration.
 */
export function readIdentitySettings(env: Env): FirebaseOptions & { projectId: string } {
  const projectId = setting(env, 'VITE_FIREBASE_PROJECT_ID', 'demo-quaybright');
  return {
    apiKey: setting(env, 'VITE_FIREBASE_API_KEY', 'demo-quaybright-local-build-web-api-key'),
    authDomain: setting(env, 'VITE_FIREBASE_AUTH_DOMAIN', 'auth.quorbit.com'),
    projectId,
    storageBucket: setting(env, 'VITE_FIREBASE_STORAGE_BUCKET', `${projectId}.firebasestorage.app`),
    messagingSenderId: setting(env, 'VITE_FIREBASE_MESSAGING_SENDER_ID', '000000000000'),
    appId: setting(env, 'VITE_FIREBASE_APP_ID', '1:000000000000:web:0000000000000000000000'),
  };
}

/**
 * The identity emulator's address from VITE_FIREBASE_AUTH_EMULATOR ("http://127.0.0.1:9099"),
 * or null. Only a loopback address is taken: the emulator accepts any password and its
 * tokens are unsigned, so a build must never send real sign-ins to one elsewhere.
 */
export function identityEmulatorUrl(env: Env): string | null {
  const raw = setting(env, 'VITE_FIREBASE_AUTH_EMULATOR', '');
  if (raw === '') return null;
  try {
    const url = new URL(raw);
    const host = url.hostname;
    const loopback = host === 'localhost' || host === '[::1]' || /^127(\.\d{1,3}){3}$/.test(host);
    if (url.protocol !== 'http:' || !loopback) return null;
    return url.origin;
  } catch {
    return null;
  }
}

export type IdentityPersistenceMode = 'native' | 'hub-session' | 'web';

export function chooseIdentityPersistence(where: { mobileApp: boolean; hubServed: boolean }): IdentityPersistenceMode {
  if (where.mobileApp) return 'native';
  if (where.hubServed) return 'hub-session';
  return 'web';
}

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

const env = import.meta.env as unknown as Env;

export const identityPersistence: IdentityPersistenceMode = chooseIdentityPersistence({
  mobileApp: isMobileApp(),
  hubServed: isHubServed(),
});

// The wipe starts before the identity client exists, so a user persisted by an earlier
// visitor is gone before the client could restore it.
const wipeResult: Promise<HubWipeResult> = isHubServed()
  ? startHubServedWipe()
  : Promise.resolve({ siblingSignedIn: false });

/** Whether a sibling tab was signed in when this hub-served tab started. */
export function hubSessionWipeResult(): Promise<HubWipeResult> {
  return wipeResult;
}

const app: FirebaseApp = getApps().length > 0 ? getApp() : initializeApp(readIdentitySettings(env));

export const auth: Auth = createAuth(app, identityPersistence);

const emulator = identityEmulatorUrl(env);
if (emulator) {
  try {
    connectAuthEmulator(auth, emulator, { disableWarnings: true });
  } catch {
    // Already connected by an earlier load of this module.
  }
}

/** The signed-in user's identity token (refreshed by the client when due), or null. */
export async function currentIdToken(): Promise<string | null> {
  await auth.authStateReady();
  const user = auth.currentUser;
  return user ? user.getIdToken() : null;
}

setDefaultIdTokenSource(currentIdToken);

if (identityPersistence === 'hub-session') answerSiblings(() => auth.currentUser?.uid ?? null);
