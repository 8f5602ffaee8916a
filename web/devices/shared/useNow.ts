// The current time for screens that show ages and countdowns, refreshed every `ms`.

import { useEffect, useState } from 'react';

import { valveEnvironment } from '../valves/valveEnvironment';

export function useNow(ms = 60_000): number {
  const [now, setNow] = useState(() => valveEnvironment().clock.now());
  useEffect(() => {
    const clock = valveEnvironment().clock;
    let timer: unknown = null;
    const tick = () => {
      setNow(clock.now());
      timer = clock.setTimeout(tick, ms);
    };
    timer = clock.setTimeout(tick, ms);
    return () => clock.clearTimeout(timer);
  }, [ms]);
  return now;
}
