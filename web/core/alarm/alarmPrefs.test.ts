import { describe, expect, it } from 'vitest';
import { ALARM_REPEAT_VALUES } from '../store/vesselSettings';
import { MemoryStorage } from '../base/webStorage';
import { ALARM_REPEAT_CHOICES, alarmRepeatSecs, getAlarmRepeat, readAlarmPrefs } from './alarmPrefs';

describe('repeat choices', () => {
  it('are the settings object’s values, in order', () =>
    expect(ALARM_REPEAT_CHOICES.map((c) => c.value)).toEqual([...ALARM_REPEAT_VALUES]));

  it.each([
    { value: 'until', want: 10 },
    { value: 'once', want: 0 },
    { value: '5', want: 5 },
    { value: '60', want: 60 },
    { value: '45', want: 10 },
    { value: null, want: 10 },
  ])('$value repeats every $want s', ({ value, want }) => expect(alarmRepeatSecs(value)).toBe(want));

  it('reads the stored choice when given none', () => {
    const s = new MemoryStorage();
    s.setItem('lt_alarm_repeat', '15');
    expect(getAlarmRepeat(undefined, s)).toBe('15');
    expect(getAlarmRepeat('never', s)).toBe('until');
  });
});

describe('readAlarmPrefs', () => {
  it.each([
    { stored: {}, want: { notificationsOn: true, sound: 'beep', volume: 1, repeat: 'until' } },
    {
      stored: { lt_notif_enabled: 'false', lt_alarm_sound: 'siren', lt_alarm_vol: '0.4', lt_alarm_repeat: 'once' },
      want: { notificationsOn: false, sound: 'siren', volume: 0.4, repeat: 'once' },
    },
    { stored: { lt_alarm_sound: 'klaxon', lt_alarm_vol: '7' }, want: { notificationsOn: true, sound: 'beep', volume: 1, repeat: 'until' } },
    { stored: { lt_alarm_vol: '0' }, want: { notificationsOn: true, sound: 'beep', volume: 0.1, repeat: 'until' } },
    { stored: { lt_alarm_vol: 'loud' }, want: { notificationsOn: true, sound: 'beep', volume: 1, repeat: 'until' } },
  ])('$stored', ({ stored, want }) => {
    const s = new MemoryStorage();
    for (const [k, v] of Object.entries(stored)) s.setItem(k, v as string);
    expect(readAlarmPrefs(s)).toEqual(want);
  });
});
