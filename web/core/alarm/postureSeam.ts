// What the alarm engine asks of the presence postures and the watches: whether an alarm
// kind may sound in the current posture (the mode alarm matrix), the posture's label, and
// the list of watch alarms that the alarm banner shows. The postures and watches install
// their implementation here when they load; until then the engine runs as on a vessel
// with nothing armed and no posture chosen: "aboard", with the default matrix, and the
// watch alarms held in memory.

import { WINDOW_EVENTS, raiseWindowEvent } from '../base/windowEvents';

export const MODE_ALARM_KINDS = ['flood', 'battery', 'volume', 'moved', 'valve', 'drag'] as const;
export type ModeAlarmKind = (typeof MODE_ALARM_KINDS)[number];

export const MODE_ALARM_LABELS: Readonly<Record<ModeAlarmKind, string>> = Object.freeze({
  flood: 'High water',
  battery: 'Low battery',
  volume: 'Water volume limit',
  moved: 'Vessel moved',
  valve: 'Valve opened',
  drag: 'Anchor drag',
});

export const PRESENCE_POSTURES = ['aboard', 'away', 'anchor'] as const;
export type PresencePosture = (typeof PRESENCE_POSTURES)[number];

export const PRESENCE_MODE_LABELS: Readonly<Record<PresencePosture, string>> = Object.freeze({
  aboard: 'Aboard',
  away: 'Away',
  anchor: 'Anchor',
});

export type ModeAlarmMatrix = Record<PresencePosture, Record<ModeAlarmKind, boolean>>;

const row = (flood: boolean, battery: boolean, volume: boolean, moved: boolean, valve: boolean, drag: boolean) =>
  Object.freeze({ flood, battery, volume, moved, valve, drag });

export const MODE_ALARM_DEFAULTS: Readonly<ModeAlarmMatrix> = Object.freeze({
  aboard: row(true, true, true, false, false, false),
  away: row(true, true, true, true, true, false),
  anchor: row(true, true, true, false, false, true),
});

export type WatchAlarmKind = 'anchor' | 'anchor-warn' | 'zone' | 'offline';

export interface WatchAlarm {
  kind: WatchAlarmKind;
  message: string;
  since: number;
  episodeId?: string;
}

export interface PostureSeam {
  currentPosture(): PresencePosture;
  modeAlarmEnabled(kind: ModeAlarmKind): boolean;
  /** With a message raises or updates the kind's alarm (keeping its `since`); with null clears it. */
  setWatchAlarm(kind: WatchAlarmKind, message: string | null, now: number, episodeId?: string): void;
}

// ---- The defaults: nothing armed ---------------------------------------------------------

const WATCH_ORDER: readonly WatchAlarmKind[] = ['anchor', 'anchor-warn', 'zone', 'offline'];
const heldWatchAlarms = new Map<WatchAlarmKind, WatchAlarm>();

function defaultSetWatchAlarm(kind: WatchAlarmKind, message: string | null, now: number, episodeId?: string): void {
  const current = heldWatchAlarms.get(kind);
  if (message === null) {
    if (!current) return;
    heldWatchAlarms.delete(kind);
  } else {
    if (current && current.message === message && current.episodeId === episodeId) return;
    heldWatchAlarms.set(kind, { kind, message, since: current?.since ?? now, ...(episodeId ? { episodeId } : {}) });
  }
  raiseWindowEvent(WINDOW_EVENTS.watchAlarmChanged);
}

function defaultSeam(): PostureSeam {
  return {
    currentPosture: () => 'aboard',
    modeAlarmEnabled: (kind) => MODE_ALARM_DEFAULTS[seam.currentPosture()]?.[kind] === true,
    setWatchAlarm: defaultSetWatchAlarm,
  };
}

const seam: PostureSeam = defaultSeam();

/** Installs (part of) the postures' implementation; answers the function that puts back what was there. */
export function installPostureSeam(patch: Partial<PostureSeam>): () => void {
  const before = { ...seam };
  Object.assign(seam, patch);
  return () => {
    Object.assign(seam, before);
  };
}

export function resetPostureSeam(): void {
  Object.assign(seam, defaultSeam());
  heldWatchAlarms.clear();
}

export const currentPosture = (): PresencePosture => seam.currentPosture();
export const modeAlarmEnabled = (kind: ModeAlarmKind): boolean => seam.modeAlarmEnabled(kind);
export const setWatchAlarm = (kind: WatchAlarmKind, message: string | null, now: number, episodeId?: string): void =>
  seam.setWatchAlarm(kind, message, now, episodeId);

/** The watch alarms held by the default implementation, in banner order. */
export function heldWatchAlarmList(): WatchAlarm[] {
  return WATCH_ORDER.flatMap((k) => {
    const a = heldWatchAlarms.get(k);
    return a ? [{ ...a }] : [];
  });
}
