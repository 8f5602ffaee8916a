// The hub panel's heartbeat line: the hub's online state from its heartbeat document.

import { getOfflineThresholdMs } from '../../core/alarm/index';
import { formatDurationShort, hubOnlineStatus, parseHubHeartbeat } from './routerStatus';

export function hubHeartbeatStatus(heartbeat: Record<string, unknown> | null, now: number): { headline: string | null; age: string | null } {
  const status = hubOnlineStatus(parseHubHeartbeat(heartbeat), now, false, getOfflineThresholdMs('hub'));
  return { headline: status.headline, age: status.age !== null ? formatDurationShort(status.age) : null };
}
