// The identity client's build settings and the choice of where it keeps a sign-in. Pure:
// the sign-in set-up (cloudAuth.ts) applies them when it loads.

import type { FirebaseOptions } from 'firebase/app';

export type Env = Record<string, unknown>;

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
