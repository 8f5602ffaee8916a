// A stand-in for a mounted valve card, for tests: it runs the card's alarm service and
// valve watcher exactly as a card does, with recording audio, a recorded notification
// path and a stop command that only records its reason. What happened is reported through
// `record`.

import { useState } from 'react';

import type { Clock } from '../../base/clock';
import type { NotificationRequest } from '../alertPlan';
import { useAlarm } from '../useAlarm';
import { useValveWatch } from '../useValveWatch';
import type { ValveStopReason, ValveWatchInputs } from '../valveWatch';
import type { AudioContextFactory } from '../synth';

export interface HarnessRecord {
  logs: [string, string][];
  notes: NotificationRequest[];
  stops: ValveStopReason[];
  flooded: boolean;
  activeSound: string | null;
}

export function newHarnessRecord(): HarnessRecord {
  return { logs: [], notes: [], stops: [], flooded: false, activeSound: null };
}

export interface ValveWatchHarnessProps {
  record: HarnessRecord;
  audio: AudioContextFactory;
  clock?: Clock;
  readings?: Partial<Pick<ValveWatchInputs, 'isWatering' | 'battery' | 'isRfLinked' | 'rfDownSince' | 'notify'>>;
  thresholdMs?: number;
}

export function ValveWatchHarness({ record, audio, clock, readings = {}, thresholdMs }: ValveWatchHarnessProps) {
  const [deps] = useState(() => ({
    clock,
    audio,
    notify: async (n: NotificationRequest) => void record.notes.push(n),
  }));
  const alarm = useAlarm((level, text) => record.logs.push([level, text]), 'water', deps);
  const [watchDeps] = useState(() => ({ clock, ...(thresholdMs ? { thresholdMs: () => thresholdMs } : {}) }));
  const watch = useValveWatch(
    {
      isWatering: readings.isWatering,
      battery: readings.battery,
      isRfLinked: readings.isRfLinked,
      rfDownSince: readings.rfDownSince,
      notify: readings.notify ?? { lowBattery: true, watering: true },
      triggerAlert: alarm.triggerAlert,
      playSynthesizedAlarm: alarm.playSynthesizedAlarm,
      executeStopCommand: (reason) => {
        record.stops.push(reason);
      },
    },
    watchDeps,
  );
  record.flooded = watch.isFlooded;
  record.activeSound = alarm.activeAlarmSound;
  return <div data-flooded={watch.isFlooded ? 'yes' : 'no'}>{watch.isFlooded ? 'FLOODED' : 'dry'}</div>;
}
