// Friendship between a vessel and a person: the friend, invitation and watch-request
// records read field by field, the watch choices and their texts, the checks a watch
// request passes before it is sent, and the distances search results show.

import { isPlainObject } from '../../core/base/guards';
import { categoryLabel, isCategoryKey } from '../../core/alerts/index';

/** The end of a watch that lasts until it is turned off. */
export const WATCH_UNTIL_OFF = 8_640_000_000_000_000;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** Known alert category keys only, duplicates dropped, order kept. */
export function parseCategories(v: unknown): string[] {
  if (!Array.isArray(v)) return [];
  const out: string[] = [];
  for (const c of v) if (isCategoryKey(c) && !out.includes(c)) out.push(c);
  return out;
}

export interface Friend {
  uid: string;
  email: string;
  categories: string[];
  categoriesExpireAt: number;
  autoAccept: boolean;
  inviteId: string;
  addedAt: number;
}

export function parseFriend(uid: string, raw: unknown): Friend {
  const o = isPlainObject(raw) ? raw : {};
  return {
    uid,
    email: text(o.email),
    categories: parseCategories(o.categories),
    categoriesExpireAt: num(o.categoriesExpireAt),
    autoAccept: o.autoAccept === true,
    inviteId: text(o.inviteId),
    addedAt: num(o.addedAt),
  };
}

export const isWatching = (f: Pick<Friend, 'categoriesExpireAt'>, now: number): boolean => f.categoriesExpireAt > now;

export interface FriendInvite {
  id: string;
  vehicleId: string;
  vehicleName: string;
  friendUid: string;
  friendEmail: string;
  invitedBy: string;
  status: string;
  expiresAt: number;
}

export function parseFriendInvite(id: string, raw: unknown): FriendInvite {
  const o = isPlainObject(raw) ? raw : {};
  return {
    id,
    vehicleId: text(o.vehicleId),
    vehicleName: text(o.vehicleName),
    friendUid: text(o.friendUid),
    friendEmail: text(o.friendEmail),
    invitedBy: text(o.invitedBy),
    status: text(o.status),
    expiresAt: num(o.expiresAt),
  };
}

export interface WatchAsk {
  id: string;
  vehicleId: string;
  vehicleName: string;
  askedBy: string;
  friendUid: string;
  friendEmail: string;
  categories: string[];
  status: string;
  createdAt: number;
  expiresAt: number;
}

export function parseWatchAsk(id: string, raw: unknown): WatchAsk {
  const o = isPlainObject(raw) ? raw : {};
  return {
    id,
    vehicleId: text(o.vehicleId),
    vehicleName: text(o.vehicleName),
    askedBy: text(o.askedBy),
    friendUid: text(o.friendUid),
    friendEmail: text(o.friendEmail),
    categories: parseCategories(o.categories),
    status: typeof o.status === 'string' && o.status !== '' ? o.status : 'pending',
    createdAt: num(o.createdAt),
    expiresAt: num(o.expiresAt),
  };
}

// ---- Friend watch choices -----------------------------------------------------------------

export const FRIEND_WATCH_CATEGORIES: readonly string[] = Object.freeze(['anchor', 'flood', 'battery', 'presence']);
export const friendWatchLabel = (key: string): string => categoryLabel(key);

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

/** The durations a watch can be asked for; null lasts until it is turned off. */
export const FRIEND_WATCH_DURATIONS: readonly { label: string; ms: number | null }[] = Object.freeze([
  { label: '1 hour', ms: HOUR },
  { label: '2 hours', ms: 2 * HOUR },
  { label: '6 hours', ms: 6 * HOUR },
  { label: '12 hours', ms: 12 * HOUR },
  { label: '24 hours', ms: 24 * HOUR },
  { label: '2 days', ms: 2 * DAY },
  { label: '1 week', ms: 7 * DAY },
  { label: '1 month', ms: 30 * DAY },
  { label: '1 year', ms: 365 * DAY },
  { label: 'Until I turn it off', ms: null },
]);

export const DEFAULT_WATCH_MS = 24 * HOUR;

/** A duration not in the list becomes 24 hours. */
export function watchDuration(ms: unknown): number | null {
  if (ms === null) return null;
  return FRIEND_WATCH_DURATIONS.some((d) => d.ms === ms) ? (ms as number) : DEFAULT_WATCH_MS;
}

export function watchTimeLeft(end: number, now: number): string {
  if (end === WATCH_UNTIL_OFF) return 'until turned off';
  if (!(end > now)) return 'expired';
  const minutes = Math.ceil((end - now) / 60_000);
  if (minutes >= 2880) return `${Math.floor(minutes / 1440)}d left`;
  if (minutes >= 60) return `${Math.floor(minutes / 60)}h left`;
  return `${minutes}m left`;
}

export const WATCH_TEXTS = Object.freeze({
  pickFriend: 'Pick a friend to ask.',
  pickCategory: 'Choose at least one alert for them to watch.',
  notWatchable: 'Those alerts can’t be watched by a friend.',
  pickToAccept: 'Pick at least one alert to watch.',
  askExpired: 'This request has expired. Ask them to send a new one.',
  inviteExpired: 'This invitation has expired. Ask them to send a new one.',
  signedOut: 'Must be logged in',
});

/** The first reason a watch request cannot be sent, or null. */
export function watchAskProblem(friend: unknown, categories: readonly string[]): string | null {
  if (!friend) return WATCH_TEXTS.pickFriend;
  if (categories.length === 0) return WATCH_TEXTS.pickCategory;
  if (categories.some((c) => !FRIEND_WATCH_CATEGORIES.includes(c))) return WATCH_TEXTS.notWatchable;
  return null;
}

// ---- Search results ----------------------------------------------------------------------

export interface VesselSearchResult {
  id: string;
  name: string;
  token: string;
  distanceMeters: number | null;
}

export function parseSearchResults(raw: unknown): VesselSearchResult[] {
  const list = isPlainObject(raw) && Array.isArray(raw.results) ? raw.results : Array.isArray(raw) ? raw : [];
  const out: VesselSearchResult[] = [];
  for (const r of list) {
    if (!isPlainObject(r) || typeof r.id !== 'string' || typeof r.token !== 'string') continue;
    out.push({
      id: r.id,
      name: text(r.name),
      token: r.token,
      distanceMeters: typeof r.distanceMeters === 'number' && Number.isFinite(r.distanceMeters) ? r.distanceMeters : null,
    });
  }
  return out;
}

/** "0.5 mi away" below a mile, whole miles from there. */
export function distanceText(metres: number): string {
  const miles = metres / 1609.344;
  return metres < 1609 ? `${miles.toFixed(1)} mi away` : `${Math.round(miles)} mi away`;
}
