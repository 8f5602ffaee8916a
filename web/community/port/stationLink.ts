// A station link opened from outside: `?station=<id>` is taken out of the address at
// start-up and a valid station id waits in session storage until the Home Station prompt
// uses it, finds it needless, or the user declines.

import { communityEnvironment } from '../communityEnvironment';
import { isStationId } from './marinaRecords';

export const PENDING_STATION_KEY = 'qb_pending_station_invite';

/** Start-up: removes `station` from the address (history replaced) and keeps a valid id. */
export function takeStationParam(): void {
  const env = communityEnvironment();
  const win = env.window();
  if (!win) return;
  const url = new URL(win.location.href);
  if (!url.searchParams.has('station')) return;
  const id = url.searchParams.get('station') ?? '';
  url.searchParams.delete('station');
  win.history.replaceState(null, '', url.toString());
  if (!isStationId(id)) return;
  try {
    env.session()?.setItem(PENDING_STATION_KEY, id);
  } catch {
    // Without session storage the link cannot wait for a sign-in; it is dropped.
  }
}

/** The waiting station id, when a valid one waits. */
export function pendingStationId(): string | null {
  try {
    const id = communityEnvironment().session()?.getItem(PENDING_STATION_KEY) ?? null;
    return isStationId(id) ? id : null;
  } catch {
    return null;
  }
}

export function dropPendingStation(): void {
  try {
    communityEnvironment().session()?.removeItem(PENDING_STATION_KEY);
  } catch {
    // Nothing more can be done; the prompt does not open again for it in this page.
  }
}
