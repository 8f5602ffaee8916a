// The online web app's address: a build setting (VITE_QB_WEB_APP_URL), the maker's web-app
// host otherwise. Screens of the hub's own copy of the app name its host when an action
// has to be done there.

export const WEB_APP_URL: string = (
  (typeof import.meta.env?.VITE_QB_WEB_APP_URL === 'string' && import.meta.env.VITE_QB_WEB_APP_URL.trim()) ||
  'https://app.quorbit.com'
).replace(/\/+$/, '');

export function webAppHost(url: string = WEB_APP_URL): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

/**
 * The sentence an account action shows in the hub's copy when it needs a recent sign-in:
 * that copy signs in through a hand-off and cannot confirm the member's identity itself.
 */
export function hubCopyReauthText(action: string, url: string = WEB_APP_URL): string {
  return `${action} needs a fresh sign-in, which the hub's copy of the app can't do. Use the online app at ${webAppHost(url)}.`;
}
