// This device's alarm preferences (all device-local keys): whether alerts notify, which
// sound plays, how loud, and how often a latched alarm repeats. Read here independently of
// the settings screen's object, with the same meaning for an absent key: the screen shows
// "siren" for a sound never chosen, so that is the sound this device plays (a flood's
// repeats are the siren the user heard first, not a short beep).

import { ALARM_REPEAT_VALUES, type AlarmRepeatValue } from '../store/vesselSettings';
import { getWebStorage, type StorageLike } from '../base/webStorage';

export type { AlarmRepeatValue } from '../store/vesselSettings';

export type AlarmSound = 'siren' | 'beep' | 'off';
export const ALARM_SOUNDS: readonly AlarmSound[] = Object.freeze(['siren', 'beep', 'off']);

export const NOTIF_ENABLED_KEY = 'lt_notif_enabled';
export const ALARM_SOUND_KEY = 'lt_alarm_sound';
export const ALARM_VOL_KEY = 'lt_alarm_vol';
export const ALARM_REPEAT_KEY = 'lt_alarm_repeat';

export interface AlarmRepeatChoice {
  value: AlarmRepeatValue;
  label: string;
  /** Seconds between repeats; 0 never repeats. */
  seconds: number;
}

export const ALARM_REPEAT_CHOICES: readonly AlarmRepeatChoice[] = Object.freeze([
  { value: 'until', label: 'Until silenced', seconds: 10 },
  { value: 'once', label: 'Once', seconds: 0 },
  { value: '5', label: 'Every 5 Seconds', seconds: 5 },
  { value: '15', label: 'Every 15 Seconds', seconds: 15 },
  { value: '30', label: 'Every 30 Seconds', seconds: 30 },
  { value: '60', label: 'Every 60 Seconds', seconds: 60 },
]);

function isRepeatValue(v: unknown): v is AlarmRepeatValue {
  return typeof v === 'string' && (ALARM_REPEAT_VALUES as readonly string[]).includes(v);
}

function read(storage: StorageLike, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/** The given choice, or the stored one when none is given; anything unknown is "until". */
export function getAlarmRepeat(value?: string | null, storage: StorageLike = getWebStorage()): AlarmRepeatValue {
  const v = value === undefined ? read(storage, ALARM_REPEAT_KEY) : value;
  return isRepeatValue(v) ? v : 'until';
}

export function alarmRepeatSecs(choice: string | null | undefined): number {
  return ALARM_REPEAT_CHOICES.find((c) => c.value === getAlarmRepeat(choice ?? null))?.seconds ?? 10;
}

export interface AlarmPrefs {
  notificationsOn: boolean;
  sound: AlarmSound;
  /** 0.1 to 1.0. */
  volume: number;
  repeat: AlarmRepeatValue;
}

export const MIN_ALARM_VOLUME = 0.1;
export const MAX_ALARM_VOLUME = 1.0;

/**
 * The volume as a gain factor. A stored value outside 0.1 to 1.0 is brought inside it: a
 * gain above 1 would clip the siren, and 0 would make an alarm that cannot be heard.
 */
export function parseAlarmVolume(raw: string | null): number {
  const n = raw === null || raw.trim() === '' ? NaN : Number(raw);
  if (!Number.isFinite(n)) return MAX_ALARM_VOLUME;
  return Math.min(MAX_ALARM_VOLUME, Math.max(MIN_ALARM_VOLUME, n));
}

export function readAlarmPrefs(storage: StorageLike = getWebStorage()): AlarmPrefs {
  const sound = read(storage, ALARM_SOUND_KEY);
  return {
    notificationsOn: read(storage, NOTIF_ENABLED_KEY) !== 'false',
    sound: (ALARM_SOUNDS as readonly (string | null)[]).includes(sound) ? (sound as AlarmSound) : 'siren',
    volume: parseAlarmVolume(read(storage, ALARM_VOL_KEY)),
    repeat: getAlarmRepeat(undefined, storage),
  };
}
