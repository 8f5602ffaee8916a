import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../base/windowEvents';
import {
  MODE_ALARM_DEFAULTS,
  activeWatchAlarms,
  isWatchAlarmSnoozed,
  modeAlarmsText,
  parseModeAlarms,
  readModeAlarms,
  setWatchAlarm,
  snoozeWatchAlarm,
  watchMuteEnd,
  writeModeAlarms,
} from './postureSeam';
import { alarmNeeds, modeAlarmEnabled } from './needs';
import { resetPostureSeam } from './testing/neutralNeeds';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
  resetPostureSeam();
});
afterEach(() => {
  resetPostureSeam();
  setWebStorage(null);
});

describe('the mode alarm matrix', () => {
  it.each([
    ['', MODE_ALARM_DEFAULTS],
    ['not json', MODE_ALARM_DEFAULTS],
    ['{"away":{"valve":0}}', { ...MODE_ALARM_DEFAULTS, away: { ...MODE_ALARM_DEFAULTS.away, valve: false } }],
    ['{"aboard":{"moved":true,"flood":"0"},"anchor":[1],"dock":{"flood":0}}', { ...MODE_ALARM_DEFAULTS, aboard: { ...MODE_ALARM_DEFAULTS.aboard, moved: true } }],
  ])('%s', (text, want) => expect(parseModeAlarms(text)).toEqual(want));

  it('stores only the differences, empty text for the defaults, and the posture reads it', () => {
    expect(modeAlarmsText(parseModeAlarms(''))).toBe('');
    let events = 0;
    const stop = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => events++);
    const m = readModeAlarms();
    m.aboard.flood = false;
    writeModeAlarms(m);
    stop();
    expect(storage.getItem('lt_mode_alarms')).toBe('{"aboard":{"flood":0}}');
    expect(events).toBe(1);
    expect(modeAlarmEnabled('flood')).toBe(false);
    alarmNeeds.providePart({ currentPosture: () => 'away' });
    expect(modeAlarmEnabled('flood')).toBe(true);
  });
});

describe('watch mutes', () => {
  const now = 1_000_000;
  it('a plain alarm is muted for 15 minutes', () => {
    setWatchAlarm('anchor', 'Dragging', now);
    let changes = 0;
    const stop = onWindowEvent(WINDOW_EVENTS.watchAlarmChanged, () => changes++);
    snoozeWatchAlarm('anchor', now);
    stop();
    expect(changes).toBe(1);
    expect(watchMuteEnd('anchor')).toBe(now + 15 * 60_000);
    expect(isWatchAlarmSnoozed('anchor', now + 14 * 60_000)).toBe(true);
    expect(isWatchAlarmSnoozed('anchor', now + 15 * 60_000)).toBe(false);
    expect(isWatchAlarmSnoozed('zone', now)).toBe(false);
  });

  it('an alarm of an episode is muted for that episode only', () => {
    setWatchAlarm('zone', 'Moved', now, 'ep1');
    snoozeWatchAlarm('zone', now);
    expect(watchMuteEnd('zone')).toBe(0);
    expect(isWatchAlarmSnoozed('zone', now + 86_400_000, 'ep1')).toBe(true);
    expect(isWatchAlarmSnoozed('zone', now, 'ep2')).toBe(false);
    expect(activeWatchAlarms()).toEqual([{ kind: 'zone', message: 'Moved', since: now, episodeId: 'ep1' }]);
  });
});
