// The page's flood watch for tests: started as the root frame starts it, with recording
// audio, recorded notifications and log lines, and a stand-in valve that follows the active
// vessel's flood as a valve's watch does (closing once per episode).

import type { Clock } from '../../base/clock';
import type { NotificationRequest } from '../alertPlan';
import { followVesselFlood, floodWatchState, runningFloodWatch, startFloodWatch, type FloodWatch, type FloodWatchDeps } from '../floodWatch';
import type { AudioContextFactory } from '../synth';

export interface FloodHarnessRecord {
  logs: [level: string, text: string, where: string][];
  notes: NotificationRequest[];
  /** The episodes the stand-in valve closed for, in order. */
  closes: string[];
  /** The stand-in valve saw its flood end. */
  ends: number;
}

export interface FloodHarness {
  record: FloodHarnessRecord;
  watch: FloodWatch;
  flooded(): boolean;
  sounding(): boolean;
  stop(): void;
}

export function startFloodWatchHarness(
  opts: { audio: AudioContextFactory; clock?: Clock } & Pick<FloodWatchDeps, 'listen' | 'isGenuine' | 'alarmEnabled' | 'storage'>,
): FloodHarness {
  const record: FloodHarnessRecord = { logs: [], notes: [], closes: [], ends: 0 };
  const stopWatch = startFloodWatch({
    clock: opts.clock,
    listen: opts.listen,
    isGenuine: opts.isGenuine,
    alarmEnabled: opts.alarmEnabled ?? (() => true),
    storage: opts.storage,
    alarm: { audio: opts.audio, clock: opts.clock, notify: async (n) => void record.notes.push(n) },
    log: (vid, deviceId, level, text) => record.logs.push([level, text, deviceId ?? vid]),
  });
  const watch = runningFloodWatch()!;
  const stopValve = followVesselFlood({
    opened: (e) => record.closes.push(e.id),
    ended: () => record.ends++,
  });
  return {
    record,
    watch,
    flooded: () => floodWatchState().episodes.length > 0,
    sounding: () => floodWatchState().sounding,
    stop() {
      stopValve();
      stopWatch();
    },
  };
}
