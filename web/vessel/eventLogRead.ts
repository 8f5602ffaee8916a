// A device's stored event log (`lt_event_log_` + id) as the alert screens read it: any type
// of entry, an unknown type showing as info, an entry without a real time left to the merge.

import { isPlainObject } from '../core/base/guards';
import { readJsonKey } from '../core/base/webStorage';
import type { LoggedEvent } from '../core/views';

export function readDeviceLog(deviceId: string): LoggedEvent[] {
  const list = readJsonKey(`lt_event_log_${deviceId}`);
  if (!Array.isArray(list)) return [];
  return list
    .filter((e): e is Record<string, unknown> => isPlainObject(e) && typeof e.message === 'string')
    .map((e) => ({ ts: typeof e.ts === 'number' ? e.ts : NaN, type: typeof e.type === 'string' ? e.type : 'info', message: e.message as string }));
}
