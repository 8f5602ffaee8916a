// The build settings of sign-in: who the desktop sign-ins say they are to Google and Apple,
// where those providers' authorisation pages are, the maker's web site (terms and privacy
// pages) and Apple's private relay domain. Each is a Vite setting with the production
// value as its fallback; tests and local runs point the authorisation pages at fakes on
// 127.0.0.1.

export type Env = Record<string, unknown>;

function setting(env: Env, name: string, fallback: string): string {
  const v = env[name];
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : fallback;
}

function pageEnv(): Env {
  return (import.meta.env ?? {}) as unknown as Env;
}

export interface SignInSettings {
  /** The desktop OAuth client of the Google sign-in. */
  googleDesktopClientId: string;
  /** Google's OAuth 2.0 authorisation endpoint. */
  googleAuthorizeUrl: string;
  /** The Apple Services ID of Sign in with Apple for the web. */
  appleServicesId: string;
  /** Apple's authorisation endpoint. */
  appleAuthorizeUrl: string;
  /** The domain of Apple's private e-mail relay. */
  appleRelayDomain: string;
  /** The maker's web site (terms and privacy pages), without a trailing slash. */
  siteUrl: string;
}

export function readSignInSettings(env: Env = pageEnv()): SignInSettings {
  return {
    googleDesktopClientId: setting(
      env,
      'VITE_QB_GOOGLE_DESKTOP_CLIENT_ID',
      '000000000000-quaybrightdesktop.apps.googleusercontent.com',
    ),
    googleAuthorizeUrl: setting(env, 'VITE_QB_GOOGLE_AUTHORIZE_URL', 'https://accounts.google.com/o/oauth2/v2/auth'),
    appleServicesId: setting(env, 'VITE_QB_APPLE_SERVICES_ID', 'com.quorbit.mossgatetally.web'),
    appleAuthorizeUrl: setting(env, 'VITE_QB_APPLE_AUTHORIZE_URL', 'https://appleid.apple.com/auth/authorize'),
    appleRelayDomain: setting(env, 'VITE_QB_APPLE_RELAY_DOMAIN', 'privaterelay.appleid.com').toLowerCase(),
    siteUrl: setting(env, 'VITE_QB_SITE_URL', 'https://quorbit.com').replace(/\/+$/, ''),
  };
}

/** The port both desktop providers redirect to; the loopback plug-in listens only there. */
export const LOOPBACK_PORT = 14205;

/**
 * A page of the maker's web site, with `from=app` unless the page runs in the mobile app
 * (where the site shows its own navigation).
 */
function sitePage(path: string, opts: { mobileApp: boolean; settings?: SignInSettings }): string {
  const url = new URL(path, (opts.settings ?? readSignInSettings()).siteUrl + '/');
  if (!opts.mobileApp) url.searchParams.set('from', 'app');
  return url.toString();
}

export function termsUrl(opts: { mobileApp: boolean; settings?: SignInSettings }): string {
  return sitePage('/terms/', opts);
}

export function privacyUrl(opts: { mobileApp: boolean; settings?: SignInSettings }): string {
  return sitePage('/privacy/', opts);
}
