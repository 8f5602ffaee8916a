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
