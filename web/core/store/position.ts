// The position words every subsystem shares (the hub link, the devices, the routers and
// navigation): they live here, below all of them, so no two subsystems import each other
// for them.

/** One position fix. */
export interface LiveFix {
  lat: number;
  lon: number;
  /** Metres, when the sender gave a usable accuracy. */
  acc?: number;
  /** ms since the epoch: the fix's own time. */
  at: number;
}

/** A fix as a live feed on this device delivered it, stamped with this device's time. */
export interface FeedFix {
  lat: number;
  lon: number;
  acc?: number;
  /** ms since the epoch. */
  ts: number;
}

// Live feeds deliver a fix as often as every second, while the position record is written
// only when the save gate says so (after 10 m or a minute). Watches that must judge every
// fix hear them here; nothing is stored.
const feedFixListeners = new Set<(fix: FeedFix) => void>();

/** Hears every fix of this device's live feeds; answers the function that stops listening. */
export function onFeedFix(listener: (fix: FeedFix) => void): () => void {
  feedFixListeners.add(listener);
  return () => feedFixListeners.delete(listener);
}

export function publishFeedFix(fix: FeedFix): void {
  for (const listener of [...feedFixListeners]) listener(fix);
}
