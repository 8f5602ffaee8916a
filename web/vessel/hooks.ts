// Small hooks the alert screens share: a redraw whenever one of some window events fires,
// and a clock that ticks.

import { useEffect, useState } from 'react';

import { systemClock, type Clock } from '../core/base/clock';
import { onWindowEvent, type WindowEventName } from '../core/base/windowEvents';

/** A number that changes whenever one of `events` fires (use it to re-read storage). */
export function useRereadOn(events: readonly WindowEventName[]): number {
  const [n, setN] = useState(0);
  const key = events.join(' ');
  useEffect(() => {
    const stops = key.split(' ').map((e) => onWindowEvent(e as WindowEventName, () => setN((x) => x + 1)));
    return () => stops.forEach((s) => s());
  }, [key]);
  return n;
}

/** The time, moved on every `everyMs`. */
export function useTicking(everyMs: number, clock: Clock = systemClock): number {
  const [now, setNow] = useState(() => clock.now());
  useEffect(() => {
    let timer: unknown = null;
    const tick = () => {
      setNow(clock.now());
      timer = clock.setTimeout(tick, everyMs);
    };
    timer = clock.setTimeout(tick, everyMs);
    return () => clock.clearTimeout(timer);
  }, [everyMs, clock]);
  return now;
}
