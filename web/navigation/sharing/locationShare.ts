// Sharing the vessel's live position: the share records of `vehicles/<vid>/locationShares`,
// their durations and time-left texts, the published live position
// (`vehicles/<vid>/livePosition/current`) with its publish and clear calls, friend shares,
// and this device's memory of how long it shares (`lt_location_share_until`).

import { cloudWrite, type CloudCallOptions } from '../../core/cloud/cloudClient';
import { cloudGetDoc, cloudQuery } from '../../core/cloud/cloudRead';
import { readKey, removeKey, writeKey } from '../../core/base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../../core/base/windowEvents';
import { validCoordinates } from '../../core/store/gpsLiveFeed';
import { isSignedIn } from '../voyages/voyagesEnvironment';
import { navigationEnvironment } from '../navigationEnvironment';

export const SHARE_UNTIL_KEY = 'lt_location_share_until';
export const STATUS_PAGE_LOCATION_PREFIX = 'lt_status_page_publishes_location:';

const HOUR_MS = 3_600_000;
const DAY_MS = 24 * HOUR_MS;
export const DEFAULT_SHARE_MS = DAY_MS;
export const MIN_SHARE_MS = HOUR_MS;
export const MAX_SHARE_MS = 365 * DAY_MS;

export interface ShareDuration {
  label: string;
  /** null: until turned off. */
  ms: number | null;
}

export const SHARE_DURATIONS: readonly ShareDuration[] = Object.freeze([
  { label: '1 hour', ms: HOUR_MS },
  { label: '2 hours', ms: 2 * HOUR_MS },
  { label: '6 hours', ms: 6 * HOUR_MS },
  { label: '24 hours', ms: DAY_MS },
  { label: '2 days', ms: 2 * DAY_MS },
  { label: '1 week', ms: 7 * DAY_MS },
  { label: '1 month', ms: 30 * DAY_MS },
  { label: '3 months', ms: 90 * DAY_MS },
  { label: '1 year', ms: 365 * DAY_MS },
  { label: 'Until I turn it off', ms: null },
]);

export interface LocationShare {
  id: string;
  kind: 'public' | 'friend';
  startedAt: number;
  /** null: until turned off. */
  expiresAt: number | null;
  createdBy: string;
  email?: string;
  token?: string;
}

export const locationSharesPath = (vid: string) => `vehicles/${vid}/locationShares`;
export const livePositionPath = (vid: string) => `vehicles/${vid}/livePosition/current`;

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** An unreadable document still maps: 0 for missing times, `friend` for any kind but `public`. */
export function readLocationShare(id: string, data: Record<string, unknown>): LocationShare {
  const share: LocationShare = {
    id,
    kind: data.kind === 'public' ? 'public' : 'friend',
    startedAt: finite(data.startedAt) ? data.startedAt : 0,
    expiresAt: data.expiresAt === null ? null : finite(data.expiresAt) ? data.expiresAt : 0,
    createdBy: typeof data.createdBy === 'string' ? data.createdBy : '',
  };
  if (typeof data.email === 'string') share.email = data.email;
  if (typeof data.token === 'string') share.token = data.token;
  return share;
}

export const isPublicLinkToken = (v: unknown): v is string => typeof v === 'string' && /^[a-z2-7]{32}$/.test(v);

/** The public share site's host: a build setting. */
export const SHARE_HOST: string = (
  (typeof import.meta.env?.VITE_QB_SHARE_HOST === 'string' && import.meta.env.VITE_QB_SHARE_HOST.trim()) ||
  'share.quorbit.com'
)
  .replace(/^https?:\/\//, '')
  .replace(/\/+$/, '');

export const publicShareLink = (token: string, host: string = SHARE_HOST): string => `https://${host}/s/${token}`;

// ---- Durations and what is left ---------------------------------------------------------------

/** The end of a share of `ms` from now: null stays open-ended, a non-number means 24 h, else 1 h..365 days. */
export function shareExpiresAt(ms: number | null, now: number): number | null {
  if (ms === null) return null;
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return Math.round(now + DEFAULT_SHARE_MS);
  return Math.round(now + Math.min(MAX_SHARE_MS, Math.max(MIN_SHARE_MS, ms)));
}

export const isOpenEndedShare = (expiresAt: number | null | undefined): boolean => expiresAt === null;

export const isShareActive = (share: Pick<LocationShare, 'expiresAt'>, now: number): boolean =>
  isOpenEndedShare(share.expiresAt) || (finite(share.expiresAt) && share.expiresAt > now);

/** null as soon as one share is open-ended; else the latest end still ahead, or 0. */
export function latestShareExpiry(shares: readonly Pick<LocationShare, 'expiresAt'>[], now: number): number | null {
  let latest = 0;
  for (const s of shares) {
    if (isOpenEndedShare(s.expiresAt)) return null;
    if (finite(s.expiresAt) && s.expiresAt > now && s.expiresAt > latest) latest = s.expiresAt;
  }
  return latest;
}

/** Stores how long this device shares; the page hears it, so a share that starts publishes the position at once. */
export function writeShareUntil(value: number | null): void {
  if (value === null) writeKey(SHARE_UNTIL_KEY, 'indefinite');
  else if (finite(value) && value > 0) writeKey(SHARE_UNTIL_KEY, String(Math.floor(value)));
  else removeKey(SHARE_UNTIL_KEY);
  raiseWindowEvent(WINDOW_EVENTS.settingsUpdated);
}

/** null for "indefinite", the end when above 0, else 0 (nothing shared). */
export function readShareUntil(): number | null {
  const raw = readKey(SHARE_UNTIL_KEY);
  if (raw === 'indefinite') return null;
  const n = raw === null || raw.trim() === '' ? NaN : Number(raw);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export function isShareUntilActive(now: number): boolean {
  const until = readShareUntil();
  return until === null || until > now;
}

export function shareTimeLeftText(expiresAt: number | null, now: number): string {
  if (isOpenEndedShare(expiresAt)) return 'until you turn it off';
  const left = (expiresAt as number) - now;
  if (!Number.isFinite(left) || left <= 0) return 'expired';
  const minutes = Math.round(left / 60_000);
  if (minutes < 60) return `${minutes} min left`;
  const hours = Math.round(minutes / 60);
  if (hours < 48) return `${hours} h left`;
  return `${Math.round(hours / 24)} d left`;
}

/** Whether the vessel's status page shows its position (set by the status page's own screen). */
export const statusPagePublishesLocation = (vid: string): boolean => readKey(STATUS_PAGE_LOCATION_PREFIX + vid) === '1';

// ---- Cloud calls --------------------------------------------------------------------------------

const cloudOptions = (options?: CloudCallOptions): CloudCallOptions => options ?? navigationEnvironment().voyages.cloud;

/** Publishes the position; answers false when it was not sent (signed out, no vessel, bad coordinates). Throws its failure. */
export async function publishLivePosition(vid: string, lat: number, lon: number, ts: number, options?: CloudCallOptions): Promise<boolean> {
  const opts = cloudOptions(options);
  const c = validCoordinates(lat, lon);
  if (!vid || !c || !(await isSignedIn(opts))) return false;
  const when = finite(ts) ? Math.round(ts) : Math.round(navigationEnvironment().voyages.clock.now());
  await cloudWrite('/api/location/position', { vid, lat: c.lat, lon: c.lon, ts: when }, 'PUT', opts);
  return true;
}

export async function clearLivePositionQuietly(vid: string, options?: CloudCallOptions): Promise<void> {
  const opts = cloudOptions(options);
  try {
    if (!vid || !(await isSignedIn(opts))) return;
    await cloudWrite('/api/location/position', { vid }, 'DELETE', opts);
  } catch {
    // Nothing to tell: a position left published expires with its share.
  }
}

export interface LivePosition {
  lat: number;
  lon: number;
  ts: number;
}

/** The published position, or null when there is none or it is out of range. Throws when the cloud could not be read. */
export async function readLivePosition(vid: string, options?: CloudCallOptions): Promise<LivePosition | null> {
  const opts = cloudOptions(options);
  if (!vid || !(await isSignedIn(opts))) return null;
  const data = (await cloudGetDoc(livePositionPath(vid), opts)).data();
  if (!data) return null;
  const c = validCoordinates(data.lat, data.lon);
  if (!c) return null;
  return { ...c, ts: finite(data.ts) ? data.ts : 0 };
}

export async function shareLocationWithFriend(vid: string, friendUid: string, email: string | null | undefined, expiresAt: number | null, options?: CloudCallOptions): Promise<void> {
  const opts = cloudOptions(options);
  await cloudWrite('/api/location/share/friend', { vid, friendUid, ...(email ? { email } : {}), expiresAt }, 'PUT', opts);
}

export async function unshareLocationWithFriend(vid: string, shareId: string, options?: CloudCallOptions): Promise<void> {
  await cloudWrite('/api/location/share/friend', { vid, shareId }, 'DELETE', cloudOptions(options));
}

/** The vessel's shares, newest first; stores how long this device shares. Throws when the cloud could not be read. */
export async function refreshLocationShares(vid: string, now: number, options?: CloudCallOptions): Promise<LocationShare[]> {
  const opts = cloudOptions(options);
  if (!vid || !(await isSignedIn(opts))) return [];
  const snap = await cloudQuery({ collection: locationSharesPath(vid) }, opts);
  const shares = snap.docs.map((d) => readLocationShare(d.id, d.data() ?? {})).sort((a, b) => b.startedAt - a.startedAt);
  writeShareUntil(latestShareExpiry(shares, now));
  return shares;
}
