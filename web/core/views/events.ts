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

/**
 * One log's entries with a real time, newest first, named by its device; entries of the same
 * time keep their order. A log already newest first (as the logs are written) is not sorted.
 */
export function newestFirstEntries(log: DeviceLog): VesselEvent[] {
  const out: VesselEvent[] = [];
  let sorted = true;
  for (const e of log.entries) {
    if (typeof e.ts !== 'number' || !Number.isFinite(e.ts)) continue;
    if (out.length > 0 && e.ts > out[out.length - 1].ts) sorted = false;
    out.push({ ...e, deviceId: log.deviceId, deviceName: log.deviceName });
  }
  return sorted ? out : out.sort((a, b) => b.ts - a.ts);
}

/**
 * The newest `limit` entries of lists that are each newest first, in the order one stable
 * sort of them all (list by list) would give: a heap over the lists' heads, so the cost
 * follows `limit` and the number of lists, not the entries held.
 */
export function mergeNewestFirst(lists: readonly (readonly VesselEvent[])[], limit = MERGED_EVENTS_LIMIT): VesselEvent[] {
  // Each heap item is a list index; its head is at `at[list]`. Newer first, then the earlier list.
  const at = lists.map(() => 0);
  const before = (a: number, b: number): boolean => {
    const ta = lists[a][at[a]].ts;
    const tb = lists[b][at[b]].ts;
    return ta > tb || (ta === tb && a < b);
  };
  const heap: number[] = [];
  const up = (i: number): void => {
    while (i > 0) {
      const p = (i - 1) >> 1;
      if (!before(heap[i], heap[p])) return;
      [heap[i], heap[p]] = [heap[p], heap[i]];
      i = p;
    }
  };
  const down = (i: number): void => {
    for (;;) {
      const l = 2 * i + 1;
      const r = l + 1;
      let best = i;
      if (l < heap.length && before(heap[l], heap[best])) best = l;
      if (r < heap.length && before(heap[r], heap[best])) best = r;
      if (best === i) return;
      [heap[i], heap[best]] = [heap[best], heap[i]];
      i = best;
    }
  };
  lists.forEach((list, i) => {
    if (list.length > 0) {
      heap.push(i);
      up(heap.length - 1);
    }
  });
  const out: VesselEvent[] = [];
  while (out.length < limit && heap.length > 0) {
    const i = heap[0];
    out.push(lists[i][at[i]]);
    at[i]++;
    if (at[i] < lists[i].length) down(0);
    else {
      const last = heap.pop()!;
      if (heap.length > 0) {
        heap[0] = last;
        down(0);
      }
    }
  }
  return out;
}

/** Every log's entries, newest first, at most 200; entries without a real time are left out. */
export function mergeEventLogs(logs: readonly DeviceLog[], limit = MERGED_EVENTS_LIMIT): VesselEvent[] {
  return mergeNewestFirst(logs.map(newestFirstEntries), limit);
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
