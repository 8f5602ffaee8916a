// A device's stored event log (`lt_event_log_` + id) as the alert screens read it: any type
// of entry, an unknown type showing as info, an entry without a real time left to the merge.
// The vessel's merged events are kept between draws: a log is parsed again only when its
// stored text changed, and the merge is done again only when a log did.

import { isPlainObject } from '../core/base/guards';
import { readKey } from '../core/base/webStorage';
import { mergeNewestFirst, newestFirstEntries, vesselLogIds, type LoggedEvent, type VesselEvent } from '../core/views';

function parseLog(raw: string | null): LoggedEvent[] {
  if (raw === null || raw === '') return [];
  let list: unknown;
  try {
    list = JSON.parse(raw) as unknown;
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  return list
    .filter((e): e is Record<string, unknown> => isPlainObject(e) && typeof e.message === 'string')
    .map((e) => ({ ts: typeof e.ts === 'number' ? e.ts : NaN, type: typeof e.type === 'string' ? e.type : 'info', message: e.message as string }));
}

interface HeldLog {
  raw: string | null;
  name: string;
  newestFirst: VesselEvent[];
}

// The logs of the last read, by device id, and what they merged to.
let held = new Map<string, HeldLog>();
let lastLists: VesselEvent[][] = [];
let lastMerged: VesselEvent[] = [];

/** The vessel's events, newest first, at most 200: the same array while no log changed. */
export function readVesselEvents(vid: string, devices: readonly { id: string; name?: unknown }[]): VesselEvent[] {
  const next = new Map<string, HeldLog>();
  const lists: VesselEvent[][] = [];
  for (const { deviceId, deviceName } of vesselLogIds(vid, devices)) {
    const raw = readKey(`lt_event_log_${deviceId}`);
    let log = held.get(deviceId);
    if (!log || log.raw !== raw || log.name !== deviceName) {
      log = { raw, name: deviceName, newestFirst: newestFirstEntries({ deviceId, deviceName, entries: parseLog(raw) }) };
    }
    next.set(deviceId, log);
    lists.push(log.newestFirst);
  }
  held = next;
  if (lists.length !== lastLists.length || lists.some((l, i) => l !== lastLists[i])) {
    lastLists = lists;
    lastMerged = mergeNewestFirst(lists);
  }
  return lastMerged;
}
