// The current time for screens that show ages and countdowns, refreshed every `ms`.

import { useEffect, useState } from 'react';
import { devicesEnvironment } from '../devicesEnvironment';


export function useNow(ms = 60_000): number {
  const [now, setNow] = useState(() => devicesEnvironment().valves.clock.now());
  useEffect(() => {
    const clock = devicesEnvironment().valves.clock;
    let timer: unknown = null;
    const tick = () => {
      setNow(clock.now());
      timer = clock.setTimeout(tick, ms);
    };
    // A faster refresh (a countdown just shown) starts from the time now, not the last tick.
    setNow(clock.now());
    timer = clock.setTimeout(tick, ms);
    return () => clock.clearTimeout(timer);
  }, [ms]);
  return now;
}
