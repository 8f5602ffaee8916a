import { describe, expect, it } from 'vitest';
import { ALARM_REPEAT_VALUES, readVesselSettings } from '../store/vesselSettings';
import { createManualClock } from '../base/clock';
import { MemoryStorage, setWebStorage } from '../base/webStorage';
import { ALARM_REPEAT_CHOICES, alarmRepeatSecs, getAlarmRepeat, readAlarmPrefs } from './alarmPrefs';
import { createAlarmService } from './alarmService';
import { recordingAudio } from './testing/recordingAudio';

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
    { stored: {}, want: { notificationsOn: true, sound: 'siren', volume: 1, repeat: 'until' } },
    {
      stored: { lt_notif_enabled: 'false', lt_alarm_sound: 'siren', lt_alarm_vol: '0.4', lt_alarm_repeat: 'once' },
      want: { notificationsOn: false, sound: 'siren', volume: 0.4, repeat: 'once' },
    },
    { stored: { lt_alarm_sound: 'klaxon', lt_alarm_vol: '7' }, want: { notificationsOn: true, sound: 'siren', volume: 1, repeat: 'until' } },
    { stored: { lt_alarm_vol: '0' }, want: { notificationsOn: true, sound: 'siren', volume: 0.1, repeat: 'until' } },
    { stored: { lt_alarm_vol: 'loud' }, want: { notificationsOn: true, sound: 'siren', volume: 1, repeat: 'until' } },
  ])('$stored', ({ stored, want }) => {
    const s = new MemoryStorage();
    for (const [k, v] of Object.entries(stored)) s.setItem(k, v as string);
    expect(readAlarmPrefs(s)).toEqual(want);
  });
});

describe('a flood alarm on this device', () => {
  // The sound a repeat plays is the latched one; the Settings screen shows "siren" for a sound
  // never chosen, so a fresh install must repeat the siren, not a half-second beep.
  it.each([
    { what: 'a fresh install', stored: {}, shown: 'siren', want: ['square', 'square', 'square'] },
    { what: 'a user who chose the beep', stored: { lt_alarm_sound: 'beep' }, shown: 'beep', want: ['sine', 'sine', 'sine'] },
    { what: 'a user who chose the siren', stored: { lt_alarm_sound: 'siren' }, shown: 'siren', want: ['square', 'square', 'square'] },
  ])('for $what plays, then repeats, the sound the Settings screen shows', ({ stored, shown, want }) => {
    const storage = new MemoryStorage();
    for (const [k, v] of Object.entries(stored)) storage.setItem(k, v);
    const clock = createManualClock();
    const audio = recordingAudio();
    const service = createAlarmService({ log: () => {}, clock, audio: audio.factory, notify: async () => {}, storage, quietMode: () => 'standard', defaultCategory: 'water' });
    setWebStorage(storage);
    try {
      expect(readVesselSettings().alarmSound).toBe(shown);
      service.triggerAlert('CRITICAL', 'Flood Sensor Triggered!', false, { category: 'flood', latch: true });
      clock.advance(10_000);
      clock.advance(10_000);
      expect(audio.played().map((o) => o.type)).toEqual(want);
    } finally {
      service.dispose();
      setWebStorage(null);
    }
  });
});
