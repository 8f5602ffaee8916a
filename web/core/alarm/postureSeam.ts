// The mode alarm matrix and the postures' words, and the watch alarms that the alarm
// banner shows, held in memory. Which posture the vessel is in, and whether an alarm kind
// may sound in it, the engine asks of the presence postures (needs.ts).

import { isPlainObject } from '../base/guards';
import { readKey, removeKey, writeKey } from '../base/webStorage';
import { WINDOW_EVENTS, announceSettingsUpdated, raiseWindowEvent } from '../base/windowEvents';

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

// ---- The stored matrix ----------------------------------------------------------------------

export const MODE_ALARMS_KEY = 'lt_mode_alarms';

function copyMatrix(m: Readonly<ModeAlarmMatrix>): ModeAlarmMatrix {
  return {
    aboard: { ...m.aboard },
    away: { ...m.away },
    anchor: { ...m.anchor },
  };
}

/**
 * The matrix from its stored text: the defaults, with each known posture's known kinds set
 * by 1/true (on) or 0/false (off); anything else, and unreadable text, keeps the default.
 */
export function parseModeAlarms(text: string | null | undefined): ModeAlarmMatrix {
  const out = copyMatrix(MODE_ALARM_DEFAULTS);
  if (!text) return out;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text) as unknown;
  } catch {
    return out;
  }
  if (!isPlainObject(parsed)) return out;
  for (const posture of PRESENCE_POSTURES) {
    const row = parsed[posture];
    if (!isPlainObject(row)) continue;
    for (const kind of MODE_ALARM_KINDS) {
      const v = row[kind];
      if (v === 1 || v === true) out[posture][kind] = true;
      else if (v === 0 || v === false) out[posture][kind] = false;
    }
  }
  return out;
}

/** The stored form: only the switches that differ from the defaults; "" when none does. */
export function modeAlarmsText(matrix: ModeAlarmMatrix): string {
  const diff: Record<string, Record<string, number>> = {};
  for (const posture of PRESENCE_POSTURES) {
    for (const kind of MODE_ALARM_KINDS) {
      const on = matrix[posture]?.[kind] === true;
      if (on !== MODE_ALARM_DEFAULTS[posture][kind]) (diff[posture] ??= {})[kind] = on ? 1 : 0;
    }
  }
  return Object.keys(diff).length === 0 ? '' : JSON.stringify(diff);
}

export function readModeAlarms(): ModeAlarmMatrix {
  return parseModeAlarms(readKey(MODE_ALARMS_KEY));
}

export function writeModeAlarms(matrix: ModeAlarmMatrix): void {
  writeKey(MODE_ALARMS_KEY, modeAlarmsText(matrix));
  announceSettingsUpdated();
}

export type WatchAlarmKind = 'anchor' | 'anchor-warn' | 'zone' | 'offline';

export interface WatchAlarm {
  kind: WatchAlarmKind;
  message: string;
  since: number;
  episodeId?: string;
}

export interface PostureSeam {
  /** With a message raises or updates the kind's alarm (keeping its `since`); with null clears it. */
  setWatchAlarm(kind: WatchAlarmKind, message: string | null, now: number, episodeId?: string): void;
  /** The watch alarms up now, in the order anchor, anchor-warn, zone, offline. */
  activeWatchAlarms(): WatchAlarm[];
}

// ---- The watch alarms, held in memory ---------------------------------------------------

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
    setWatchAlarm: defaultSetWatchAlarm,
    activeWatchAlarms: heldWatchAlarmList,
  };
}

const seam: PostureSeam = defaultSeam();

/** Replaces how watch alarms are held (tests); answers the function that puts back what was there. */
export function replaceWatchAlarmHolder(patch: Partial<PostureSeam>): () => void {
  const before = { ...seam };
  Object.assign(seam, patch);
  return () => {
    Object.assign(seam, before);
  };
}

/** Back to the watch alarms held in memory, none up (tests). */
export function resetWatchAlarms(): void {
  Object.assign(seam, defaultSeam());
  heldWatchAlarms.clear();
}

export const setWatchAlarm = (kind: WatchAlarmKind, message: string | null, now: number, episodeId?: string): void =>
  seam.setWatchAlarm(kind, message, now, episodeId);

/** The watch alarms held by the default implementation, in banner order. */
export function heldWatchAlarmList(): WatchAlarm[] {
  return WATCH_ORDER.flatMap((k) => {
    const a = heldWatchAlarms.get(k);
    return a ? [{ ...a }] : [];
  });
}

export const activeWatchAlarms = (): WatchAlarm[] => seam.activeWatchAlarms();

// ---- Mutes ---------------------------------------------------------------------------------
// Device-local: `lt_watch_mute_<kind>` holds a mute end (ms), `lt_watch_mute_<kind>_ep` the
// episode whose alarm was muted (that mute lasts for the episode).

export const WATCH_MUTE_MS = 15 * 60_000;
export const watchMuteKey = (kind: WatchAlarmKind): string => `lt_watch_mute_${kind}`;
export const watchMuteEpisodeKey = (kind: WatchAlarmKind): string => `lt_watch_mute_${kind}_ep`;

/** Mutes a kind: for its episode when its alarm carries one, else for 15 minutes. */
export function snoozeWatchAlarm(kind: WatchAlarmKind, now: number = Date.now()): void {
  const current = activeWatchAlarms().find((a) => a.kind === kind);
  // Storage failures are ignored: the alarm then simply stays unmuted.
  if (current?.episodeId) writeKey(watchMuteEpisodeKey(kind), current.episodeId);
  else writeKey(watchMuteKey(kind), String(now + WATCH_MUTE_MS));
  raiseWindowEvent(WINDOW_EVENTS.watchAlarmChanged);
}

/** The stored mute end, or 0. */
export function watchMuteEnd(kind: WatchAlarmKind): number {
  const n = Number(readKey(watchMuteKey(kind)) ?? '');
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export function isWatchAlarmSnoozed(kind: WatchAlarmKind, now: number, episodeId?: string): boolean {
  if (episodeId && readKey(watchMuteEpisodeKey(kind)) === episodeId) return true;
  return now < watchMuteEnd(kind);
}

/** Forgets every mute (tests). */
export function clearWatchMutes(): void {
  for (const k of WATCH_ORDER) {
    removeKey(watchMuteKey(k));
    removeKey(watchMuteEpisodeKey(k));
  }
}
