// Whether the anchor watch or the away zone is armed: a stored setting with usable
// coordinates. The position pipeline needs only that (its freshness windows narrow while a
// watch is armed); the watches' own settings live with the watches.

import { isPlainObject } from '../../core/base/guards';
import { readKey } from '../../core/base/webStorage';
import { validCoordinates } from '../../core/store/gpsLiveFeed';

export const ANCHOR_WATCH_KEY = 'lt_anchor_watch';
export const SECURITY_ZONE_KEY = 'lt_security_zone';

function armed(key: string): boolean {
  try {
    const v = JSON.parse(readKey(key) ?? '') as unknown;
    return isPlainObject(v) && typeof v.lat === 'number' && typeof v.lon === 'number' && validCoordinates(v.lat, v.lon) !== null;
  } catch {
    return false;
  }
}

export function watchesArmed(): { anchorArmed: boolean; zoneArmed: boolean } {
  return { anchorArmed: armed(ANCHOR_WATCH_KEY), zoneArmed: armed(SECURITY_ZONE_KEY) };
}
