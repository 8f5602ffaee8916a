// The platform services the bridge's requests rely on, behind one seam so that tests can
// hand in a fetch that records its calls and timers that a fake clock drives.

import { createOverrideSeam } from './overrideSeam';

export type TimerHandle = unknown;

export interface ShellEnvironment {
  fetch(url: string, init?: RequestInit): Promise<Response>;
  /** The platform's time-out signal (`AbortSignal.timeout`), or null where it has none. */
  timeoutSignal: ((ms: number) => AbortSignal) | null;
  setTimer(fn: () => void, ms: number): TimerHandle;
  clearTimer(handle: TimerHandle): void;
}

function platformEnvironment(): ShellEnvironment {
  return {
    fetch: (url, init) => globalThis.fetch(url, init),
    timeoutSignal: typeof AbortSignal.timeout === 'function' ? (ms) => AbortSignal.timeout(ms) : null,
    setTimer: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimer: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
}

const seam = createOverrideSeam(platformEnvironment);

export function shellEnvironment(): ShellEnvironment {
  return seam.current();
}

/** Replaces some services until the returned function restores the previous ones. */
export function setShellEnvironment(replacement: Partial<ShellEnvironment>): () => void {
  return seam.replace(replacement);
}
