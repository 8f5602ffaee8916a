// The newest position this device knows: the stored position record, or a live feed's fix
// when one came after it. The record is written only when the save gate says so (after 10 m
// or a minute), so a watch screen that showed it alone would show where the vessel lay up to
// a minute ago while the watch judges every fix.

import { onFeedFix, type FeedFix } from '../../core/store/position';

let latest: FeedFix | null = null;
let listening = false;

function listen(): void {
  if (listening) return;
  listening = true;
  onFeedFix((fix) => {
    if (!latest || fix.ts >= latest.ts) latest = fix;
  });
}

/** `stored`, or the newest live feed fix when it is later (keeping the stored record's source). */
export function newestPosition<T extends { lat: number; lon: number; acc?: number; ts: number; src?: string }>(stored: T | null): T | (FeedFix & { src?: string }) | null {
  listen();
  const live = latest;
  if (!live || (stored && stored.ts >= live.ts)) return stored;
  const { lat, lon, ts } = live;
  return { lat, lon, ts, ...(live.acc !== undefined ? { acc: live.acc } : {}), ...(stored?.src ? { src: stored.src } : {}) };
}

/** Forgets the fixes heard (tests). */
export function forgetNewestFix(): void {
  latest = null;
}
