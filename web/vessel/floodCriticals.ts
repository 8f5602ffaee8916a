// The Alerts screen's live criticals with the floods the valve cards hold open: a flood
// counts until the crew acknowledges it, whatever the valve's cloud state says meanwhile.

import type { LiveCritical } from '../core/views';
import type { ValveFloodAlarm } from '../devices';

export const FLOOD_CRITICAL_TEXT = 'FLOOD DETECTED!';

/** An active flood is the valve's live critical, in place of what its cloud state says. */
export function withActiveFloods(live: readonly LiveCritical[], floods: readonly ValveFloodAlarm[]): LiveCritical[] {
  const flooded = floods.filter((f) => f.flooded);
  const ids = new Set(flooded.map((f) => f.deviceId));
  return [
    ...flooded.map((f) => ({ deviceId: f.deviceId, deviceName: f.valveName, message: FLOOD_CRITICAL_TEXT })),
    ...live.filter((c) => !ids.has(c.deviceId)),
  ];
}
