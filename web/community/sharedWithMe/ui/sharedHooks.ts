// The hooks the shared cards stand on: a clock that ticks, and a list loaded at mount and
// again on a period while the page is visible (and at once when it is shown again). Each
// round replaces the whole list, so nothing from an earlier round outlives a read that no
// longer gives it.

import { useEffect, useRef, useState } from 'react';

import { documentVisible, onDocumentVisibilityChange, pollWhileVisible, type PollSource } from '../../../core/base/pollWhileVisible';
import { communityEnvironment } from '../../communityEnvironment';

export function useTicking(ms: number): number {
  const [now, setNow] = useState(() => communityEnvironment().clock.now());
  useEffect(() => {
    const clock = communityEnvironment().clock;
    let timer: unknown;
    const tick = () => {
      setNow(clock.now());
      timer = clock.setTimeout(tick, ms);
    };
    timer = clock.setTimeout(tick, ms);
    return () => clock.clearTimeout(timer);
  }, [ms]);
  return now;
}

/** null until the first round has answered; `enabled` false keeps it null and loads nothing. */
export function usePolledList<T>(load: () => Promise<T[]>, ms: number, enabled = true): T[] | null {
  const [list, setList] = useState<T[] | null>(null);
  const loader = useRef(load);
  loader.current = load;
  useEffect(() => {
    setList(null);
    if (!enabled) return;
    let live = true;
    let round = 0;
    const once = async () => {
      const mine = ++round;
      let next: T[];
      try {
        next = await loader.current();
      } catch {
        next = [];
      }
      if (live && mine === round) setList(next);
    };
    const source: PollSource = { clock: communityEnvironment().clock, isVisible: documentVisible, onVisibilityChange: onDocumentVisibilityChange };
    void once();
    const stop = pollWhileVisible(once, ms, source);
    return () => {
      live = false;
      stop();
    };
  }, [ms, enabled]);
  return list;
}
