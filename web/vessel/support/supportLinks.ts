// The support pages outside the app: the account portal's support tab (a build setting,
// VITE_QB_ACCOUNT_PORTAL_URL; the maker's portal otherwise), used by the update panel too.

import { ABUSE_EMAIL } from '../../core/base/constants';

export const ACCOUNT_PORTAL_URL: string = (
  (typeof import.meta.env?.VITE_QB_ACCOUNT_PORTAL_URL === 'string' && import.meta.env.VITE_QB_ACCOUNT_PORTAL_URL.trim()) ||
  'https://account.quorbit.com'
).replace(/\/+$/, '');

export interface SupportPageOptions {
  appVersion?: string | null;
  arch?: string | null;
  base?: string;
  /** The mobile app: the portal is not told the visit came from the desktop or web app. */
  fromStoreApp?: boolean;
}

export function supportPageUrl({ appVersion, arch, base = ACCOUNT_PORTAL_URL, fromStoreApp = false }: SupportPageOptions = {}): string {
  const q = new URLSearchParams({ tab: 'support', src: 'app' });
  if (appVersion) q.set('v', appVersion);
  if (arch) q.set('arch', arch);
  if (!fromStoreApp) q.set('from', 'app');
  return `${base.replace(/\/+$/, '')}/?${q.toString()}`;
}

const setting = (v: unknown, fallback: string) => (typeof v === 'string' && v.trim() !== '' ? v.trim() : fallback).replace(/\/+$/, '');

/** The web site, and the address abuse reports go to (build settings). */
export const SUPPORT_SETTINGS = Object.freeze({
  webSite: setting(import.meta.env?.VITE_QB_WEB_SITE_URL, 'https://quorbit.com'),
  abuseEmail: ABUSE_EMAIL,
});
