// A demo device's reading for its card: read again whenever the simulator fires or is reset
// (the `demo_sim` window event) and when its stand-in runs out, on the valve environment's
// clock, so a manual clock moves it on in tests. A null id reads nothing and listens to nothing.

import { useEffect, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { demoReading, type DemoReading } from './demoOverrides';
import { devicesEnvironment } from '../devicesEnvironment';

export interface DemoReadingNow extends DemoReading {
  /** When it was read (ms since the epoch). */
  at: number;
}

const NONE: DemoReadingNow = Object.freeze({ doc: null, simulated: false, until: null, at: 0 });

function readNow(deviceId: string | null): DemoReadingNow {
  if (deviceId === null) return NONE;
  const at = devicesEnvironment().valves.clock.now();
  return { ...demoReading(deviceId, at), at };
}

export function useDemoReading(deviceId: string | null): DemoReadingNow {
  const [reading, setReading] = useState(() => readNow(deviceId));

  useEffect(() => {
    setReading(readNow(deviceId));
    if (deviceId === null) return;
    return onWindowEvent(WINDOW_EVENTS.demoSim, () => setReading(readNow(deviceId)));
  }, [deviceId]);

  const until = reading.until;
  useEffect(() => {
    if (until === null || deviceId === null) return;
    const clock = devicesEnvironment().valves.clock;
    const timer = clock.setTimeout(() => setReading(readNow(deviceId)), Math.max(0, until - clock.now()));
    return () => clock.clearTimeout(timer);
  }, [deviceId, until]);

  return reading;
}
