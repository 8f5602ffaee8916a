// The vessel's events as the dashboard and the Alerts screen show them: every device's
// event log and the vessel's watch log merged newest first, the issues of the last day
// (each device's newest entry, when it is a warning or worse), and the live criticals
// joined in front of them. Pure: the callers read the logs and the time.

export interface LoggedEvent {
  ts: number;
  type: string;
  message: string;
}

export interface DeviceLog {
  deviceId: string;
  /** The device's name, else its id. */
  deviceName: string;
  entries: readonly LoggedEvent[];
}

export interface VesselEvent extends LoggedEvent {
  deviceId: string;
  deviceName: string;
}

export const WATCH_LOG_NAME = 'Anchor & Away Mode watch';
export const watchLogId = (vid: string): string => `watch-${vid}`;
export const MERGED_EVENTS_LIMIT = 200;
export const ISSUE_WINDOW_MS = 24 * 60 * 60 * 1000;

/** The logs of a vessel: one per device (named by its name, else its id), then the watch log. */
export function vesselLogIds(
  vid: string,
  devices: readonly { id: string; name?: unknown }[],
): { deviceId: string; deviceName: string }[] {
  const named = devices.map((d) => ({
    deviceId: d.id,
    deviceName: typeof d.name === 'string' && d.name.trim() !== '' ? d.name : d.id,
  }));
  return vid ? [...named, { deviceId: watchLogId(vid), deviceName: WATCH_LOG_NAME }] : named;
}

/** Every log's entries, newest first, at most 200; entries without a real time are left out. */
export function mergeEventLogs(logs: readonly DeviceLog[], limit = MERGED_EVENTS_LIMIT): VesselEvent[] {
  const all: VesselEvent[] = [];
  for (const log of logs) {
    for (const e of log.entries) {
      if (typeof e.ts !== 'number' || !Number.isFinite(e.ts)) continue;
      all.push({ ...e, deviceId: log.deviceId, deviceName: log.deviceName });
    }
  }
  return all.sort((a, b) => b.ts - a.ts).slice(0, limit);
}

/** Within the last 24 hours, each device's newest entry, kept when "danger" or "warning". */
export function recentIssues(events: readonly VesselEvent[], now: number): VesselEvent[] {
  const newest = new Map<string, VesselEvent>();
  for (const e of events) {
    if (now - e.ts > ISSUE_WINDOW_MS) continue;
    const seen = newest.get(e.deviceId);
    if (!seen || e.ts > seen.ts) newest.set(e.deviceId, e);
  }
  return [...newest.values()].filter((e) => e.type === 'danger' || e.type === 'warning').sort((a, b) => b.ts - a.ts);
}

/**
 * The line shown when nothing needs attention: it says whether the last 24 hours were quiet
 * or held issues that have since cleared (a flood an hour ago is not "no issues").
 */
export function allClearLine(events: readonly VesselEvent[], now: number): string {
  const cleared = events.some((e) => (e.type === 'danger' || e.type === 'warning') && now - e.ts <= ISSUE_WINDOW_MS);
  return cleared
    ? '✅ Nothing needs attention now — the issues of the last 24 hours have cleared (see Recent events).'
    : '✅ All systems normal — no issues in the last 24 hours.';
}

export interface LiveCritical {
  deviceId: string;
  deviceName: string;
  message: string;
}

export type AttentionItem =
  | { live: true; deviceId: string; deviceName: string; type: 'danger'; message: string }
  | ({ live: false } & VesselEvent);

/** The live criticals first, then the issues of devices that have no live critical. */
export function joinCriticalsWithIssues(live: readonly LiveCritical[], issues: readonly VesselEvent[]): AttentionItem[] {
  const liveIds = new Set(live.map((l) => l.deviceId));
  return [
    ...live.map((l) => ({ live: true as const, deviceId: l.deviceId, deviceName: l.deviceName, type: 'danger' as const, message: l.message })),
    ...issues.filter((i) => !liveIds.has(i.deviceId)).map((i) => ({ live: false as const, ...i })),
  ];
}

const TYPE_ICONS: Readonly<Record<string, string>> = Object.freeze({ danger: '🚨', warning: '⚠️', success: '✅', info: 'ℹ️' });

/** The icon of an event type; any other type shows as info. */
export const eventTypeIcon = (type: string): string => TYPE_ICONS[type] ?? TYPE_ICONS.info;
