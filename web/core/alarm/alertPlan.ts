// What raising one alert does, decided without touching audio, storage or the shell: the
// category it is judged by, whether its sound plays or latches, its log line and the
// notification it sends. The alarm service carries the plan out.

import type { AlarmSound } from './alarmPrefs';
import { quietModeSilences, type QuietMode } from './quietMode';

export type AlertLogLevel = 'info' | 'danger';

export interface AlertOptions {
  /** The alert category, as alert destinations name them; default: the screen's. */
  category?: string;
  /** Keep the sound as the active alarm until a screen clears it (and repeat it). */
  latch?: boolean;
}

export interface AlertInput {
  title: string;
  message: string;
  infoOnly: boolean;
  options: AlertOptions;
  defaultCategory: string | undefined;
  quietMode: QuietMode;
  sound: AlarmSound;
  notificationsOn: boolean;
}

export interface NotificationRequest {
  title: string;
  body: string;
  /** Quiet mode silences this alert: shown, but without a sound. */
  silent: boolean;
}

export interface AlertPlan {
  category: string | undefined;
  quieted: boolean;
  /** The sound to play now (null: none). */
  play: AlarmSound | null;
  /** The sound that becomes the latched alarm (null: the latch is left as it is). */
  latch: AlarmSound | null;
  log: { level: AlertLogLevel; text: string };
  notification: NotificationRequest | null;
}

export function planAlert(a: AlertInput): AlertPlan {
  const category = a.options.category ?? a.defaultCategory;
  const quieted = !a.infoOnly && quietModeSilences(category, a.quietMode);
  const audible = !a.infoOnly && a.sound !== 'off';
  return {
    category,
    quieted,
    play: audible && !quieted ? a.sound : null,
    // Latched even when quiet mode holds it back: each repeat asks quiet mode again, so the
    // alarm is heard if quiet mode is lifted while it is still active.
    latch: audible && a.options.latch ? a.sound : null,
    log: { level: a.infoOnly ? 'info' : 'danger', text: `${a.title}: ${a.message}` },
    notification: a.notificationsOn ? { title: a.title, body: a.message, silent: quieted } : null,
  };
}
