// Keeps the screen lit while a watch screen is shown: the screen wake lock is asked for at
// mount and again each time the page becomes visible (the browser drops it when hidden), a
// lock granted after unmount is let go at once, and every refusal is ignored. WebKitGTK
// offers the API but refuses each request, so on Linux the quiet failure path is what runs.

import { useEffect } from 'react';

interface WakeLockSentinelLike {
  release(): Promise<void>;
}

export interface WakeLockLike {
  request(type: 'screen'): Promise<WakeLockSentinelLike>;
}

export interface WakeLockHost {
  wakeLock?: WakeLockLike;
  document: { visibilityState: string; addEventListener(t: 'visibilitychange', f: () => void): void; removeEventListener(t: 'visibilitychange', f: () => void): void };
}

/** The lock's life for one mount; answers the release to run at unmount. */
export function holdScreenWakeLock(host: WakeLockHost): () => void {
  const api = host.wakeLock;
  if (!api || typeof api.request !== 'function') return () => {};
  let held: WakeLockSentinelLike | null = null;
  let mounted = true;
  const ask = () => {
    if (host.document.visibilityState !== 'visible') return;
    let pending: Promise<WakeLockSentinelLike>;
    try {
      pending = api.request('screen');
    } catch {
      return;
    }
    pending.then(
      (lock) => {
        if (!mounted) {
          lock.release().catch(() => {});
          return;
        }
        held = lock;
      },
      () => {},
    );
  };
  ask();
  host.document.addEventListener('visibilitychange', ask);
  return () => {
    mounted = false;
    host.document.removeEventListener('visibilitychange', ask);
    held?.release().catch(() => {});
    held = null;
  };
}

export function useScreenWakeLock(): void {
  useEffect(() => {
    if (typeof navigator === 'undefined' || typeof document === 'undefined') return;
    return holdScreenWakeLock({ wakeLock: (navigator as { wakeLock?: WakeLockLike }).wakeLock, document });
  }, []);
}
