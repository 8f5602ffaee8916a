// The hub panel's heartbeat line: the hub's online state from its heartbeat document.

import { getOfflineThresholdMs } from '../../core/alarm/index';
import type { HubHeartbeatStatus } from '../../hub/index';
import { formatDurationShort, hubOnlineStatus, parseHubHeartbeat } from './routerStatus';

export function hubHeartbeatStatus(heartbeat: Record<string, unknown> | null, now: number): HubHeartbeatStatus {
  const status = hubOnlineStatus(parseHubHeartbeat(heartbeat), now, false, getOfflineThresholdMs('hub'));
  return {
    headline: status.headline,
    age: status.age !== null ? formatDurationShort(status.age) : null,
    healthy: status.online && !status.late,
    stale: status.stale,
  };
}
