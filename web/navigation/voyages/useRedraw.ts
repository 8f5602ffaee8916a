// A redraw on some window events and, when asked, on a steady tick; answers the time of
// this draw from the voyages' clock.

import { useEffect, useState } from 'react';

import { onWindowEvent, type WindowEventName } from '../../core/base/windowEvents';
import { navigationEnvironment } from '../navigationEnvironment';

export function useRedraw(events: readonly WindowEventName[], tickMs: number | null): number {
  const [, setN] = useState(0);
  const key = events.join(' ');
  useEffect(() => {
    const bump = () => setN((n) => n + 1);
    const offs = key.split(' ').map((e) => onWindowEvent(e as WindowEventName, bump));
    const timer = tickMs === null ? null : setInterval(bump, tickMs);
    return () => {
      if (timer !== null) clearInterval(timer);
      for (const off of offs) off();
    };
  }, [key, tickMs]);
  return navigationEnvironment().voyages.clock.now();
}
