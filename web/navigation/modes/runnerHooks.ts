// The watches' runners as the root frame mounts them: each with the alarm engine's service
// for its alert category and the watch event log; the runner hears `settings_updated` (the
// position or the watch changed), `watch_alarm_changed` and its own 60 s check; the anchor
// runner also hears every fix of this device's live feeds.

import { useEffect, useRef } from 'react';

import { useAlarm, type AlarmServiceDeps } from '../../core/alarm';
import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { onFeedFix } from '../../core/store/position';
import { getActiveVehicleId } from '../../core/store/VehicleManager';
import { appendEventLog } from '../../devices';
import { createAnchorNativeSide } from './backgroundWatch';
import { AnchorWatchRunner, AwayZoneRunner, watchLogId, type WatchAlarmPort } from './runners';
import { navigationEnvironment } from '../navigationEnvironment';

type AlarmDeps = Omit<AlarmServiceDeps, 'log' | 'defaultCategory'>;

function logToWatch(level: string, text: string): void {
  const vid = getActiveVehicleId();
  if (!vid) return;
  const type = level === 'success' || level === 'warning' || level === 'danger' ? level : 'info';
  appendEventLog(watchLogId(vid), { ts: navigationEnvironment().position.clock.now(), type, message: text });
}

function useAlarmPort(category: string, deps: AlarmDeps): () => WatchAlarmPort {
  const alarm = useAlarm(logToWatch, category, deps);
  const ref = useRef(alarm);
  ref.current = alarm;
  return () => ({
    triggerAlert: (title, text) => ref.current.triggerAlert(title, text),
    playSynthesizedAlarm: (sound) => ref.current.playSynthesizedAlarm(sound),
    setActiveAlarmSound: (next) => ref.current.setActiveAlarmSound(next ?? null),
  });
}

function useRunner(make: (port: () => WatchAlarmPort) => AnchorWatchRunner | AwayZoneRunner, port: () => WatchAlarmPort): void {
  const portRef = useRef(port);
  portRef.current = port;
  useEffect(() => {
    const runner = make(() => portRef.current());
    runner.start();
    const offs = [
      onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => runner.evaluate()),
      onWindowEvent(WINDOW_EVENTS.watchAlarmChanged, () => runner.watchAlarmChanged()),
      onWindowEvent(WINDOW_EVENTS.quietModeChanged, () => runner.watchAlarmChanged()),
    ];
    // The anchor watch judges every fix of this device's live feeds, not only the stored ones.
    if (runner instanceof AnchorWatchRunner) offs.push(onFeedFix((fix) => runner.liveFix(fix)));
    return () => {
      for (const off of offs) off();
      runner.stop();
    };
    // The runner lives as long as the frame.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

/** `alarmDeps` replaces the alarm engine's clock, audio or notifications (tests). */
export function useAnchorWatchRunner(alarmDeps: AlarmDeps = {}): void {
  const port = useAlarmPort('anchor', alarmDeps);
  useRunner((p) => {
    let runner: AnchorWatchRunner | null = null;
    const native = createAnchorNativeSide({ handover: (armedTs) => runner?.handover(armedTs) });
    runner = new AnchorWatchRunner({ clock: navigationEnvironment().position.clock, vid: getActiveVehicleId, alarm: p, native: native ?? undefined });
    return runner;
  }, port);
}

export function useAwayZoneRunner(alarmDeps: AlarmDeps = {}): void {
  const port = useAlarmPort('security_zone', alarmDeps);
  useRunner((p) => new AwayZoneRunner({ clock: navigationEnvironment().position.clock, vid: getActiveVehicleId, alarm: p }), port);
}
