// What the alarm engine must call at run time on a higher floor: the presence postures
// (navigation's modes) say which posture the vessel is in and whether an alarm kind may
// sound in it (the mode alarm matrix). The composition root provides them.

import { needsHolder } from '../base/needs';
import type { ModeAlarmKind, PresencePosture } from './postureSeam';

export interface AlarmNeeds {
  currentPosture(): PresencePosture;
  modeAlarmEnabled(kind: ModeAlarmKind): boolean;
}

export const alarmNeeds = needsHolder<AlarmNeeds>('core/alarm');

/** Provides every need (the composition root); answers the function that puts back what was there. */
export function installAlarmNeeds(given: AlarmNeeds): () => void {
  return alarmNeeds.provide(given);
}

export const currentPosture = (): PresencePosture => alarmNeeds.get.currentPosture();
export const modeAlarmEnabled = (kind: ModeAlarmKind): boolean => alarmNeeds.get.modeAlarmEnabled(kind);
