// Which valve notices this member gets by push: read from their own push destination
// (the one whose member or address is the signed-in account). Pure apart from storage.

import { DATA_OWNER_KEY } from '../../core/base/constants';
import { isPlainObject } from '../../core/base/guards';
import { readJsonKey, readKey } from '../../core/base/webStorage';

export interface ValvePushPrefs {
  lowBattery: boolean;
  watering: boolean;
}

export function valvePushPrefs(
  destinations: unknown = readJsonKey('sh_notify_endpoints'),
  uid: string | null = readKey(DATA_OWNER_KEY),
): ValvePushPrefs {
  const none = { lowBattery: false, watering: false };
  if (!uid || !Array.isArray(destinations)) return none;
  const mine = destinations.find(
    (d) => isPlainObject(d) && d.channel === 'push' && (d.memberUid === uid || d.address === uid),
  ) as Record<string, unknown> | undefined;
  if (!mine) return none;
  const categories = Array.isArray(mine.categories) ? mine.categories : [];
  return { lowBattery: categories.includes('battery'), watering: categories.includes('water') };
}
