// The watch screens' redraw: on every event that changes what they read, and on a clock.

import { useEffect, useState } from 'react';

import type { WatchEvent, WatchPorts } from './watchPorts';

/** Redraws on the given events and every `periodMs`; answers the ports' clock at this draw. */
export function useWatchClock(ports: WatchPorts, periodMs: number, events: readonly WatchEvent[]): number {
  const [, setTick] = useState(0);
  const key = events.join(',');
  useEffect(() => {
    const bump = () => setTick((t) => t + 1);
    const offs = key.split(',').map((e) => ports.subscribe(e as WatchEvent, bump));
    const timer = setInterval(bump, periodMs);
    return () => {
      clearInterval(timer);
      for (const off of offs) off();
    };
  }, [ports, periodMs, key]);
  return ports.now();
}
