// One alarm service per screen (device cards, the watch runners): raises alerts with their
// sound, log line and notification, and keeps this screen's latched alarm repeating until
// the screen clears it. The React hook `useAlarm` wraps it; everything that depends on time,
// audio or the shell is handed in so the rules can run on a manual clock.

import { systemClock, type Clock, type TimerHandle } from '../base/clock';
import { getWebStorage, type StorageLike } from '../base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../base/windowEvents';
import { alarmRepeatSecs, readAlarmPrefs, type AlarmPrefs, type AlarmRepeatValue, type AlarmSound } from './alarmPrefs';
import { planAlert, type AlertLogLevel, type AlertOptions, type NotificationRequest } from './alertPlan';
import { deliverNotification } from './notifications';
import { getQuietMode, quietModeSilences, type QuietMode } from './quietMode';
import { createSoundPlayer, platformAudioContext, type AudioContextFactory } from './synth';

export type AlarmLog = (level: AlertLogLevel, text: string) => void;

export const TEST_ALERT_TITLE = 'Test Alert';
export const TEST_ALERT_MESSAGE = 'This is a test of the Quaybright alert system.';

export interface AlarmServiceDeps {
  /** The screen's log. */
  log: AlarmLog;
  /** The screen's alert category, used when an alert names none. */
  defaultCategory?: string;
  clock?: Clock;
  audio?: AudioContextFactory;
  notify?: (n: NotificationRequest) => Promise<void>;
  storage?: StorageLike;
  quietMode?: () => QuietMode;
  /** Where audio failures are written (default the console). */
  warn?: (what: string, failure: unknown) => void;
}

export type ActiveSoundUpdate = AlarmSound | null | undefined | ((current: AlarmSound | null) => AlarmSound | null);

export interface AlarmService {
  triggerAlert(title: string, message: string, infoOnly?: boolean, options?: AlertOptions): void;
  playSynthesizedAlarm(sound: AlarmSound, category?: string): void;
  activeAlarmSound(): AlarmSound | null;
  /** With nothing (or null) clears the latched alarm: the screens' acknowledge buttons. */
  setActiveAlarmSound(next?: ActiveSoundUpdate): void;
  alarmRepeatInterval(): AlarmRepeatValue;
  /** Called when the latched sound or the repeat choice changed (for the hook's state). */
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

export function createAlarmService(deps: AlarmServiceDeps): AlarmService {
  const clock = deps.clock ?? systemClock;
  const player = createSoundPlayer(deps.audio ?? platformAudioContext);
  const notify = deps.notify ?? ((n: NotificationRequest) => deliverNotification(n));
  const storage = deps.storage ?? getWebStorage();
  const quietMode = deps.quietMode ?? getQuietMode;
  const warn = deps.warn ?? ((what: string, failure: unknown) => console.warn(what, failure));

  let prefs: AlarmPrefs = readAlarmPrefs(storage);
  // The latched alarm, with the category its repeats are judged by: the screen's, except
  // that a flood latch stays a flood (so "non_emergency" never silences its repeats).
  let latched: { sound: AlarmSound; category: string | undefined } | null = null;
  let timer: TimerHandle | null = null;
  let disposed = false;
  const listeners = new Set<() => void>();

  const changed = () => {
    for (const l of [...listeners]) l();
  };

  function play(sound: AlarmSound, category: string | undefined): void {
    if (disposed || sound === 'off' || quietModeSilences(category, quietMode())) return;
    try {
      player.play(sound, prefs.volume);
    } catch (failure) {
      warn('AudioContext failed:', failure);
    }
  }

  function stopTimer(): void {
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
  }

  function restartTimer(): void {
    stopTimer();
    const secs = alarmRepeatSecs(prefs.repeat);
    if (!latched || secs <= 0 || disposed) return;
    const tick = () => {
      timer = null;
      if (!latched || disposed) return;
      play(latched.sound, latched.category);
      timer = clock.setTimeout(tick, secs * 1000);
    };
    timer = clock.setTimeout(tick, secs * 1000);
  }

  function latch(next: { sound: AlarmSound; category: string | undefined } | null): void {
    const same = next?.sound === latched?.sound && next?.category === latched?.category;
    latched = next;
    if (same && timer !== null) return;
    // The alarm stopped: its sound context rests until the next alarm.
    if (!next) player.quiet();
    restartTimer();
    changed();
  }

  const stops = [
    onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => {
      const before = prefs.repeat;
      prefs = readAlarmPrefs(storage);
      if (prefs.repeat !== before) {
        restartTimer();
        changed();
      }
    }),
    onWindowEvent(WINDOW_EVENTS.testAlert, () => service.triggerAlert(TEST_ALERT_TITLE, TEST_ALERT_MESSAGE)),
  ];

  const service: AlarmService = {
    triggerAlert(title, message, infoOnly = false, options = {}) {
      if (disposed) return;
      const plan = planAlert({
        title,
        message,
        infoOnly,
        options,
        defaultCategory: deps.defaultCategory,
        quietMode: quietMode(),
        sound: prefs.sound,
        notificationsOn: prefs.notificationsOn,
      });
      if (plan.play) play(plan.play, plan.category);
      if (plan.latch) latch({ sound: plan.latch, category: plan.category === 'flood' ? 'flood' : deps.defaultCategory });
      try {
        deps.log(plan.log.level, plan.log.text);
      } catch (failure) {
        warn('Alert log failed:', failure);
      }
      if (plan.notification) {
        notify(plan.notification).catch((failure: unknown) => warn('Notification failed:', failure));
      }
    },
    playSynthesizedAlarm(sound, category = deps.defaultCategory) {
      play(sound, category);
    },
    activeAlarmSound: () => latched?.sound ?? null,
    setActiveAlarmSound(next) {
      const value = typeof next === 'function' ? next(latched?.sound ?? null) : next;
      if (!value || value === 'off') latch(null);
      // The same sound again keeps the category it was latched with.
      else if (value !== latched?.sound) latch({ sound: value, category: deps.defaultCategory });
    },
    alarmRepeatInterval: () => prefs.repeat,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispose() {
      disposed = true;
      stopTimer();
      latched = null;
      player.close();
      for (const stop of stops) stop();
      listeners.clear();
    },
  };
  return service;
}
