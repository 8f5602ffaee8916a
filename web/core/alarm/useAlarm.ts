// The alarm service as a React hook, one per mounted screen: the screen's log function and
// its default alert category in, the alert functions and the latched sound out. The
// service lives as long as the screen; its latched alarm ends with it.

import { useCallback, useEffect, useRef, useState } from 'react';

import type { AlarmRepeatValue, AlarmSound } from './alarmPrefs';
import type { AlertOptions } from './alertPlan';
import { createAlarmService, type ActiveSoundUpdate, type AlarmLog, type AlarmService, type AlarmServiceDeps } from './alarmService';

export interface UseAlarmResult {
  triggerAlert(title: string, message: string, infoOnly?: boolean, options?: AlertOptions): void;
  playSynthesizedAlarm(sound: AlarmSound, category?: string): void;
  activeAlarmSound: AlarmSound | null;
  setActiveAlarmSound(next?: ActiveSoundUpdate): void;
  alarmRepeatInterval: AlarmRepeatValue;
}

/** `deps` replaces the clock, audio, notifications or storage (tests); read once, at mount. */
export function useAlarm(
  log: AlarmLog,
  defaultCategory?: string,
  deps: Omit<AlarmServiceDeps, 'log' | 'defaultCategory'> = {},
): UseAlarmResult {
  const logRef = useRef(log);
  logRef.current = log;
  const depsRef = useRef(deps);
  const serviceRef = useRef<AlarmService | null>(null);
  const [activeAlarmSound, setActive] = useState<AlarmSound | null>(null);
  const [alarmRepeatInterval, setRepeat] = useState<AlarmRepeatValue>('until');

  useEffect(() => {
    const service = createAlarmService({
      ...depsRef.current,
      log: (level, text) => logRef.current(level, text),
      defaultCategory,
    });
    serviceRef.current = service;
    const sync = () => {
      setActive(service.activeAlarmSound());
      setRepeat(service.alarmRepeatInterval());
    };
    sync();
    const unsubscribe = service.subscribe(sync);
    return () => {
      unsubscribe();
      service.dispose();
      if (serviceRef.current === service) serviceRef.current = null;
    };
  }, [defaultCategory]);

  const triggerAlert = useCallback<UseAlarmResult['triggerAlert']>(
    (title, message, infoOnly, options) => serviceRef.current?.triggerAlert(title, message, infoOnly, options),
    [],
  );
  const playSynthesizedAlarm = useCallback<UseAlarmResult['playSynthesizedAlarm']>(
    (sound, category) => serviceRef.current?.playSynthesizedAlarm(sound, category),
    [],
  );
  const setActiveAlarmSound = useCallback<UseAlarmResult['setActiveAlarmSound']>(
    (next) => serviceRef.current?.setActiveAlarmSound(next),
    [],
  );
  return { triggerAlert, playSynthesizedAlarm, activeAlarmSound, setActiveAlarmSound, alarmRepeatInterval };
}
