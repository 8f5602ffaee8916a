// The valve watcher as a hook for a valve's watch (the valve station): mounted with it, fed
// its latest readings on every render, and answering the flood state the valve card shows.

import { useEffect, useRef, useState } from 'react';

import { createValveWatcher, type ValveWatcher, type ValveWatcherDeps, type ValveWatchInputs } from './valveWatch';

export interface UseValveWatchResult {
  isFlooded: boolean;
  setIsFlooded(flooded: boolean): void;
}

/** `deps` replaces the clock, the event source or the threshold (tests); read once, at mount. */
export function useValveWatch(inputs: ValveWatchInputs, deps: Omit<ValveWatcherDeps, 'onFlood'> = {}): UseValveWatchResult {
  const [isFlooded, setIsFlooded] = useState(false);
  const watcherRef = useRef<ValveWatcher | null>(null);
  const inputsRef = useRef(inputs);
  inputsRef.current = inputs;
  const depsRef = useRef(deps);

  useEffect(() => {
    const watcher = createValveWatcher(inputsRef.current, { ...depsRef.current, onFlood: setIsFlooded });
    watcherRef.current = watcher;
    return () => {
      watcher.stop();
      watcherRef.current = null;
    };
  }, []);

  useEffect(() => {
    watcherRef.current?.update(inputs);
  });

  return { isFlooded, setIsFlooded };
}
