// Whether the watches can still see the vessel: from the heartbeat of the hub or agent that
// enforces exactly these watch settings, else from the age of the last fix. Pure.

import type { GpsHeartbeat } from '../../core/store/gpsLiveFeed';
import { formatAge, formatTimeAgo } from '../../core/store/vesselTime';

export type FeedState = 'ok' | 'unreliable' | 'lost';

export interface FeedHealth {
  state: FeedState;
  source: 'heartbeat' | 'fix';
}

/** A heartbeat older than two of the sender's 300 s intervals means the feed is lost. */
export const HEARTBEAT_LOST_MS = 600_000;
export const ANCHOR_FEED_STALE_MS = 600_000;

/** The signature of the armed watches, as the enforcing hub reports it in its heartbeat. */
export function watchSig(anchorArmedTs?: number | null, zoneArmedTs?: number | null): string {
  const n = (v: number | null | undefined) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  return String(Math.max(0, Math.floor(n(anchorArmedTs) + n(zoneArmedTs))));
}

export function gpsFeedHealth(input: {
  hb: GpsHeartbeat | null;
  sig: string;
  now: number;
  fixAt: number | null;
  armedTs: number;
  staleMs: number;
}): FeedHealth {
  const { hb, sig, now, fixAt, armedTs, staleMs } = input;
  if (hb && sig !== '0' && hb.sig === sig) {
    if (now - hb.at > HEARTBEAT_LOST_MS) return { state: 'lost', source: 'heartbeat' };
    return { state: hb.unreliable ? 'unreliable' : 'ok', source: 'heartbeat' };
  }
  if (!fixAt) return { state: 'lost', source: 'fix' };
  return { state: now - Math.max(fixAt, armedTs) > staleMs ? 'lost' : 'ok', source: 'fix' };
}

/** The away zone's lost-feed limit: 60 minutes from a phone, else 120. */
export const zoneFeedLimitMin = (positionSrc: string | undefined): number => (positionSrc === 'phone' ? 60 : 120);

export function zoneFeedLost(fixAt: number | null, armedTs: number, now: number, positionSrc: string | undefined): boolean {
  return gpsFeedHealth({ hb: null, sig: '0', now, fixAt, armedTs, staleMs: zoneFeedLimitMin(positionSrc) * 60_000 }).state === 'lost';
}

/** A heartbeat's age: seconds under a minute ("12 s ago"), then the age in hours at most. */
export function formatCheckInAgo(ms: number): string {
  const s = Math.round(Math.max(0, ms) / 1000);
  return s < 60 ? `${s} s ago` : `${formatAge(s * 1000, Infinity)} ago`;
}

export function feedStatusText(health: FeedHealth, opts: { hb: GpsHeartbeat | null; fixAt: number | null; now: number }): string {
  if (health.source === 'heartbeat' && opts.hb) {
    const age = formatCheckInAgo(opts.now - opts.hb.at);
    if (health.state === 'lost') return `no check-in for ${age.replace(/ ago$/, '')}`;
    const parts = [`checked in ${age}`];
    if (typeof opts.hb.distFromCenterM === 'number') parts.push(`${Math.round(opts.hb.distFromCenterM)} m from anchor`);
    const line = parts.join(' · ');
    return health.state === 'unreliable' ? `${line} · fix unreliable` : line;
  }
  if (!opts.fixAt) return 'none yet';
  return formatTimeAgo(opts.fixAt, opts.now);
}
