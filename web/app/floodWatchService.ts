// The page's flood watch as the root frame runs it: started once a member is signed in (the
// signed-in vessel's floods), stopped at sign-out, with the devices' flood sources beside it.
// The alarm's line goes to the log of the device that reported the flood, else to the
// vessel's own log.
//
// A flood the page held when it went away (its web process ended, and the shell loaded it
// again) is in web storage under the member's account keys, which a sign-out or another
// account's sign-in removes. Its alarm does not wait for the sign-in to be restored (the
// identity client asks its service about the stored user first, a round trip that may take
// long or fail at sea): the entry starts the watch at once when such a flood is stored, and
// the root frame keeps that watch once the member is known, or stops it when nobody is.

import { useEffect } from 'react';

import { getWebStorage, type StorageLike } from '../core/base/webStorage';
import { isHubServed } from '../core/cloud/cloudEnvironment';
import { readStoredEpisodes, reportFlood, runningFloodWatch, startFloodWatch, type FloodLog } from '../core/alarm';
import { watchLogId } from '../core/views';
import { appendEventLog, startFloodSources } from '../devices';

const floodLog: FloodLog = (vid, deviceId, level, text) => {
  const id = deviceId ?? (vid ? watchLogId(vid) : null);
  if (id) appendEventLog(id, { ts: Date.now(), type: level === 'info' ? 'info' : 'danger', message: text });
};

/** Starts the watch and its sources while `signedIn`. */
export function startPageFloodWatch(): () => void {
  const stopWatch = startFloodWatch({ log: floodLog });
  const stopSources = startFloodSources({
    report: reportFlood,
    endSource: (vid, source) => runningFloodWatch()?.endSource(vid, source),
  });
  return () => {
    stopSources();
    stopWatch();
  };
}

// The watch the entry started for a stored flood, until the root frame takes it over.
let restored: (() => void) | null = null;

/**
 * At the page's start, before the sign-in is known: when a flood is stored, its watch starts
 * now (it sounds again at once). Nothing when none is stored, and nothing in a copy the hub
 * serves (its start-up wipe may still remove an earlier visitor's storage).
 */
export function startStoredFloodWatch(storage: StorageLike = getWebStorage(), hubServed = isHubServed()): void {
  if (hubServed || restored || runningFloodWatch() || readStoredEpisodes(storage).length === 0) return;
  restored = startPageFloodWatch();
}

/**
 * The watch while a member is signed in. While the sign-in is not known yet (`waiting`) a
 * watch the entry started goes on; once it is known, a signed-in member keeps that watch (or
 * gets a new one), and with nobody signed in it stops.
 */
export function useFloodWatchService(signedIn: boolean, waiting = false): void {
  useEffect(() => {
    if (waiting) return undefined;
    const early = restored;
    restored = null;
    if (!signedIn) {
      early?.();
      return undefined;
    }
    return early ?? startPageFloodWatch();
  }, [signedIn, waiting]);
}
