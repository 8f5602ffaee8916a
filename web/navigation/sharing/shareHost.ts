// The public share site: the host of the links that open a vessel's shared position or its
// status page for people without the app, and the form of the tokens those links carry.

/**
 * The share site's host name, a build setting (VITE_QB_SHARE_HOST); the maker's share site
 * otherwise. Only a link on exactly this host is ever opened in the page's place.
 */
export const SHARE_HOST: string = (
  (typeof import.meta.env?.VITE_QB_SHARE_HOST === 'string' && import.meta.env.VITE_QB_SHARE_HOST.trim()) ||
  'share.quorbit.com'
).toLowerCase();

const PUBLIC_LINK_TOKEN = /^[a-z2-7]{32}$/;

/** A public link's token: 32 characters from a–z and 2–7. */
export function isPublicLinkToken(value: unknown): value is string {
  return typeof value === 'string' && PUBLIC_LINK_TOKEN.test(value);
}

/** The https link on the share host with the path "/s/" and the token. */
export function publicShareLink(token: string, host: string = SHARE_HOST): string {
  return `https://${host}/s/${token}`;
}

/** Whether `url` is an https address on exactly `host` whose path begins "/s/". */
export function isShareHostLink(url: unknown, host: string = SHARE_HOST): boolean {
  if (typeof url !== 'string' || url === '') return false;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  return (
    parsed.protocol === 'https:' &&
    parsed.hostname === host.toLowerCase() &&
    parsed.port === '' &&
    parsed.username === '' &&
    parsed.password === '' &&
    parsed.pathname.startsWith('/s/')
  );
}
