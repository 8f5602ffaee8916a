// The valve watcher as a hook for a valve's watch (the valve station): mounted with it and fed
// its latest readings on every render. Floods are not the watcher's: the valve's watch
// follows the page's flood watch (useValveFloodEpisode) and closes the valve from it.

import { useEffect, useRef } from 'react';

import { createValveWatcher, type ValveWatcher, type ValveWatcherDeps, type ValveWatchInputs } from './valveWatch';

/** `deps` replaces the clock or the threshold (tests); read once, at mount. */
export function useValveWatch(inputs: ValveWatchInputs, deps: ValveWatcherDeps = {}): void {
  const watcherRef = useRef<ValveWatcher | null>(null);
  const inputsRef = useRef(inputs);
  inputsRef.current = inputs;
  const depsRef = useRef(deps);

  useEffect(() => {
    const watcher = createValveWatcher(inputsRef.current, depsRef.current);
    watcherRef.current = watcher;
    return () => {
      watcher.stop();
      watcherRef.current = null;
    };
  }, []);

  useEffect(() => {
    watcherRef.current?.update(inputs);
  });
}
