// The dashboard's clock: one time for every tile, moved on every 30 s. A tile reads it through
// `useTickTime` with what it shows of the time (an age's words, whether it is offline, how many
// chart points are in range), and a tick draws again only the tiles where that changed.

import { useEffect, useMemo, useSyncExternalStore } from 'react';

import type { Clock } from '../../core/base/clock';

export const DASH_TICK_MS = 30_000;

export interface DashTick {
  /** The time the tiles are drawn at: the clock's, as of the last tick. */
  now(): number;
  subscribe(onTick: () => void): () => void;
}

/** A tick on `clock`, running while the component that holds it is mounted. */
export function useDashTick(clock: Clock, everyMs = DASH_TICK_MS): DashTick {
  const tick = useMemo(() => {
    let at = clock.now();
    const listeners = new Set<() => void>();
    return {
      now: () => at,
      subscribe(onTick: () => void) {
        listeners.add(onTick);
        return () => listeners.delete(onTick);
      },
      move() {
        at = clock.now();
        for (const fn of [...listeners]) fn();
      },
    };
  }, [clock]);
  useEffect(() => {
    let timer: unknown = null;
    const step = () => {
      tick.move();
      timer = clock.setTimeout(step, everyMs);
    };
    timer = clock.setTimeout(step, everyMs);
    return () => clock.clearTimeout(timer);
  }, [tick, clock, everyMs]);
  return tick;
}

/**
 * The tick's time for a tile; the tile is drawn again at a tick only when `shown` (what the tile
 * shows of the time, as a string) differs from the last drawing's.
 */
export function useTickTime(tick: DashTick, shown: (now: number) => string): number {
  useSyncExternalStore(tick.subscribe, () => shown(tick.now()));
  return tick.now();
}
