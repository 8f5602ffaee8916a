// The alarm engine's needs in their neutral form, for tests: a vessel with no posture chosen
// ("aboard") whose alarms follow the stored mode alarm matrix.

import { alarmNeeds, currentPosture, type AlarmNeeds } from '../needs';
import { readModeAlarms, resetWatchAlarms } from '../postureSeam';

export function neutralAlarmNeeds(): AlarmNeeds {
  return {
    currentPosture: () => 'aboard',
    modeAlarmEnabled: (kind) => readModeAlarms()[currentPosture()]?.[kind] === true,
  };
}

/** The neutral needs, and the watch alarms held in memory with none up. */
export function resetPostureSeam(): void {
  alarmNeeds.provide(neutralAlarmNeeds());
  resetWatchAlarms();
}
