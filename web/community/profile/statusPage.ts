// The vessel's public status page: which of its fields each audience sees, the record the
// cloud answers, who may change it here, and the device-local flag that tells the location
// publisher the page shows the vessel's position.

import { isPlainObject } from '../../core/base/guards';
import { IS_OWNER_KEY, MY_ROLE_KEY } from '../../core/base/constants';
import { getWebStorage, type StorageLike } from '../../core/base/webStorage';
import { isPublicLinkToken } from '../../navigation/index';

export const STATUS_PAGE_FIELDS = Object.freeze([
  { key: 'position', label: 'Position' },
  { key: 'lastSeen', label: 'Last seen' },
  { key: 'name', label: 'Vessel name' },
  { key: 'photo', label: 'Photo' },
] as const);

export const STATUS_PAGE_AUDIENCES = Object.freeze([
  { key: 'friends', label: 'Friends' },
  { key: 'marina', label: 'Home marina' },
  { key: 'public', label: 'Public' },
] as const);

export type StatusPageField = (typeof STATUS_PAGE_FIELDS)[number]['key'];
export type StatusPageAudience = (typeof STATUS_PAGE_AUDIENCES)[number]['key'];
export type StatusPageAudiences = Record<StatusPageField, Record<StatusPageAudience, boolean>>;

export function emptyStatusPageAudiences(): StatusPageAudiences {
  const out = {} as StatusPageAudiences;
  for (const f of STATUS_PAGE_FIELDS) {
    out[f.key] = {} as Record<StatusPageAudience, boolean>;
    for (const a of STATUS_PAGE_AUDIENCES) out[f.key][a.key] = false;
  }
  return out;
}

/** Cell by cell: a cell is on only when the server's value is exactly true. */
export function parseStatusPageAudiences(raw: unknown): StatusPageAudiences {
  const out = emptyStatusPageAudiences();
  if (!isPlainObject(raw)) return out;
  for (const f of STATUS_PAGE_FIELDS) {
    const row = raw[f.key];
    if (!isPlainObject(row)) continue;
    for (const a of STATUS_PAGE_AUDIENCES) out[f.key][a.key] = row[a.key] === true;
  }
  return out;
}

export interface StatusPageSettings {
  /** The public link's token, or null. */
  token: string | null;
  url: string | null;
  audiences: StatusPageAudiences;
}

export function parseStatusPage(raw: unknown): StatusPageSettings {
  const o = isPlainObject(raw) ? raw : {};
  return {
    token: isPublicLinkToken(o.token) ? o.token : null,
    url: typeof o.url === 'string' && o.url !== '' ? o.url : null,
    audiences: parseStatusPageAudiences(o.audiences),
  };
}

export function statusPageSharesPosition(a: StatusPageAudiences): boolean {
  return STATUS_PAGE_AUDIENCES.some((x) => a.position[x.key] || a.lastSeen[x.key]);
}

export function sameAudiences(a: StatusPageAudiences, b: StatusPageAudiences): boolean {
  return STATUS_PAGE_FIELDS.every((f) => STATUS_PAGE_AUDIENCES.every((x) => a[f.key][x.key] === b[f.key][x.key]));
}

export function withCell(a: StatusPageAudiences, field: StatusPageField, audience: StatusPageAudience, on: boolean): StatusPageAudiences {
  return { ...a, [field]: { ...a[field], [audience]: on } };
}

export const PUBLISHES_LOCATION_KEY_PREFIX = 'lt_status_page_publishes_location:';

/** Writes "1" while the vessel's status page shows its position, removes the key otherwise. */
export function writePublishesLocation(vid: string, a: StatusPageAudiences, storage: StorageLike = getWebStorage()): void {
  const key = PUBLISHES_LOCATION_KEY_PREFIX + vid;
  try {
    if (statusPageSharesPosition(a)) storage.setItem(key, '1');
    else storage.removeItem(key);
  } catch {
    // A storage that refuses leaves the publisher as it was; the page itself is saved.
  }
}

/**
 * Whether the signed-in member owns or co-owns the active vessel. Unlike the general role
 * reading, an unknown stored role counts as none here: the status page is public, so doubt
 * withholds the editor.
 */
export function isOwnerOrCoownerHere(storage: StorageLike = getWebStorage()): boolean {
  try {
    return storage.getItem(IS_OWNER_KEY) === '1' || storage.getItem(MY_ROLE_KEY) === 'coowner';
  } catch {
    return false;
  }
}
