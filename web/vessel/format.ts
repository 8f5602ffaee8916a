// Times as the alert screens show them: a clock time in the vessel's zone, and the time
// since a moment.

import { formatTime } from '../core/store/vesselTime';

/** Hours and minutes, two digits each, in the vessel's time zone. */
export const clockTime = (ms: number): string => formatTime(ms, { hour: '2-digit', minute: '2-digit', hour12: false });

/** "just now", "5 min", "3 h 10 min", "2 d". */
export function timeSince(since: number, now: number): string {
  const s = Math.max(0, Math.floor((now - since) / 1000));
  if (s < 60) return 'just now';
  const m = Math.floor(s / 60);
  if (m < 60) return `${m} min`;
  const h = Math.floor(m / 60);
  if (h < 24) return m % 60 === 0 ? `${h} h` : `${h} h ${m % 60} min`;
  return `${Math.floor(h / 24)} d`;
}
