// The page's flood watch as the root frame runs it: started once a member is signed in (the
// signed-in vessel's floods), stopped at sign-out, with the devices' flood sources beside it.
// The alarm's line goes to the log of the device that reported the flood, else to the
// vessel's own log.

import { useEffect } from 'react';

import { reportFlood, runningFloodWatch, startFloodWatch, type FloodLog } from '../core/alarm';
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

export function useFloodWatchService(signedIn: boolean): void {
  useEffect(() => (signedIn ? startPageFloodWatch() : undefined), [signedIn]);
}
