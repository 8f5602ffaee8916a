import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createManualClock, type ManualClock } from '../base/clock';
import { MemoryStorage } from '../base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../base/windowEvents';
import type { NotificationRequest } from './alertPlan';
import { createAlarmService, type AlarmService } from './alarmService';
import type { QuietMode } from './quietMode';
import { recordingAudio, type RecordingAudioContext } from './testing/recordingAudio';

let clock: ManualClock;
let storage: MemoryStorage;
let audio: ReturnType<typeof recordingAudio>;
let mode: QuietMode;
let logs: [string, string][];
let notes: NotificationRequest[];
let warnings: string[];
let service: AlarmService;

function start(defaultCategory = 'battery') {
  service = createAlarmService({
    log: (level, text) => logs.push([level, text]),
    defaultCategory,
    clock,
    audio: audio.factory,
    notify: async (n) => {
      notes.push(n);
    },
    storage,
    quietMode: () => mode,
    warn: (what) => warnings.push(what),
  });
}

const sounds = () => audio.played().map((o) => o.type);

beforeEach(() => {
  clock = createManualClock();
  storage = new MemoryStorage();
  audio = recordingAudio();
  mode = 'standard';
  logs = [];
  notes = [];
  warnings = [];
});
afterEach(() => service.dispose());

describe('synthesised sounds', () => {
  it('the siren is one square wave sweeping 400–800 Hz for 2 s, fading from half volume', () => {
    storage.setItem('lt_alarm_vol', '0.6');
    start();
    service.playSynthesizedAlarm('siren');
    const ctx = audio.contexts[0] as RecordingAudioContext;
    const [osc] = ctx.oscillators;
    const [gain] = ctx.gains;
    expect(ctx.oscillators).toHaveLength(1);
    expect(osc.type).toBe('square');
    expect(osc.frequency.events).toEqual([
      ['set', 400, 3],
      ['linear', 800, 3.5],
      ['linear', 400, 4],
      ['linear', 800, 4.5],
      ['linear', 400, 5],
    ]);
    expect(gain.gain.events).toEqual([
      ['set', 0.3, 3],
      ['exp', 0.006, 5],
    ]);
    expect([osc.started, osc.stopped]).toEqual([3, 5]);
    expect(osc.connections).toEqual([gain]);
    expect(gain.connections).toEqual([ctx.destination]);
  });

  it('the beep is a 1 kHz sine pulsed three times in 0.5 s', () => {
    start();
    service.playSynthesizedAlarm('beep');
    const ctx = audio.contexts[0];
    const [osc] = ctx.oscillators;
    expect(osc.type).toBe('sine');
    expect(osc.frequency.events).toEqual([['set', 1000, 3]]);
    const gains = ctx.gains[0].gain.events.map(([k, v, t]) => [k, v, +t.toFixed(3)]);
    expect(gains).toEqual([
      ['set', 1, 3],
      ['set', 0, 3.1],
      ['set', 1, 3.2],
      ['set', 0, 3.3],
      ['set', 1, 3.4],
      ['exp', 0.01, 3.5],
    ]);
    expect(osc.stopped).toBe(3.5);
  });

  it('one context serves every sound: resumed before each, kept while sounds come', () => {
    start();
    service.playSynthesizedAlarm('beep');
    service.playSynthesizedAlarm('siren');
    expect(audio.contexts).toHaveLength(1);
    expect(audio.contexts[0].oscillators.map((o) => o.type)).toEqual(['sine', 'square']);
    expect(audio.contexts[0].resumedBefore).toEqual([0, 1]);
    expect(audio.contexts[0].closed).toBe(false);
  });

  it('an audio platform failure is logged and nothing else happens', () => {
    service = createAlarmService({
      log: (level, text) => logs.push([level, text]),
      clock,
      storage,
      audio: () => {
        throw new Error('no audio device');
      },
      notify: async (n) => void notes.push(n),
      quietMode: () => mode,
      warn: (what) => warnings.push(what),
    });
    service.triggerAlert('CRITICAL', 'x');
    expect(warnings).toEqual(['AudioContext failed:']);
    expect(logs).toEqual([['danger', 'CRITICAL: x']]);
    expect(notes).toHaveLength(1);
  });

  it('"off" and a silenced category play nothing', () => {
    start('battery');
    service.playSynthesizedAlarm('off');
    mode = 'non_emergency';
    service.playSynthesizedAlarm('siren');
    expect(audio.played()).toHaveLength(0);
    service.playSynthesizedAlarm('siren', 'flood');
    expect(sounds()).toEqual(['square']);
  });
});

describe('triggerAlert', () => {
  it('plays the siren while no sound was ever chosen, logs and notifies', () => {
    start();
    service.triggerAlert('Low Battery', 'Gateway battery is low (12%).');
    expect(sounds()).toEqual(['square']);
    expect(logs).toEqual([['danger', 'Low Battery: Gateway battery is low (12%).']]);
    expect(notes).toEqual([{ title: 'Low Battery', body: 'Gateway battery is low (12%).', silent: false }]);
  });

  it('quiet mode "all" still logs and still notifies, silently', () => {
    mode = 'all';
    start();
    service.triggerAlert('CRITICAL', 'x', false, { category: 'flood' });
    expect(audio.played()).toHaveLength(0);
    expect(logs).toEqual([['danger', 'CRITICAL: x']]);
    expect(notes).toEqual([{ title: 'CRITICAL', body: 'x', silent: true }]);
  });

  it('an information alert never sounds, whatever the settings', () => {
    storage.setItem('lt_alarm_sound', 'siren');
    start();
    service.triggerAlert('Water Valve Closed', 'Water flow has stopped.', true, { latch: true });
    expect(audio.played()).toHaveLength(0);
    expect(service.activeAlarmSound()).toBeNull();
    expect(logs).toEqual([['info', 'Water Valve Closed: Water flow has stopped.']]);
  });

  it('sends no notification with "lt_notif_enabled" false', () => {
    storage.setItem('lt_notif_enabled', 'false');
    start();
    service.triggerAlert('A', 'b');
    expect(notes).toEqual([]);
    expect(audio.played()).toHaveLength(1);
  });

  it('answers the window event test_alert with the test alert', () => {
    start();
    raiseWindowEvent(WINDOW_EVENTS.testAlert);
    expect(logs).toEqual([['danger', 'Test Alert: This is a test of the Quaybright alert system.']]);
  });
});

describe('latched alarms', () => {
  it('with repeat "30" a latched alarm plays every 30 s until cleared', () => {
    storage.setItem('lt_alarm_repeat', '30');
    storage.setItem('lt_alarm_sound', 'siren');
    start();
    service.triggerAlert('CRITICAL', 'x', false, { latch: true });
    expect(service.activeAlarmSound()).toBe('siren');
    clock.advance(29_999);
    expect(audio.played()).toHaveLength(1);
    clock.advance(1);
    expect(audio.played()).toHaveLength(2);
    clock.advance(60_000);
    expect(audio.played()).toHaveLength(4);
    service.setActiveAlarmSound();
    clock.advance(120_000);
    expect(audio.played()).toHaveLength(4);
    expect(service.activeAlarmSound()).toBeNull();
  });

  it('with "once" it plays once; "until" repeats every 10 s', () => {
    storage.setItem('lt_alarm_repeat', 'once');
    start();
    service.triggerAlert('A', 'b', false, { latch: true });
    clock.advance(120_000);
    expect(audio.played()).toHaveLength(1);
    expect(service.activeAlarmSound()).toBe('siren');

    storage.setItem('lt_alarm_repeat', 'until');
    raiseWindowEvent(WINDOW_EVENTS.settingsUpdated);
    expect(service.alarmRepeatInterval()).toBe('until');
    clock.advance(30_000);
    expect(audio.played()).toHaveLength(4);
  });

  it('repeats of a flood latch stay floods: "non_emergency" never silences them', () => {
    storage.setItem('lt_alarm_repeat', '5');
    storage.setItem('lt_alarm_sound', 'beep');
    start('water');
    service.triggerAlert('CRITICAL', 'x', false, { category: 'flood', latch: true });
    mode = 'non_emergency';
    clock.advance(10_000);
    expect(audio.played()).toHaveLength(3);
    // A sound latched directly by the screen is judged by the screen's category.
    service.setActiveAlarmSound('siren');
    clock.advance(10_000);
    expect(audio.played()).toHaveLength(3);
  });

  it.each([
    { screen: 'water', alert: 'anchor', repeats: 0 },
    { screen: 'anchor', alert: 'battery', repeats: 2 },
    { screen: 'water', alert: 'flood', repeats: 2 },
  ])('under "non_emergency" a $alert latch on the $screen screen repeats $repeats times in 10 s', ({ screen, alert, repeats }) => {
    storage.setItem('lt_alarm_repeat', '5');
    mode = 'non_emergency';
    start(screen);
    service.triggerAlert('A', 'b', false, { category: alert, latch: true });
    const first = audio.played().length;
    clock.advance(10_000);
    expect(audio.played().length - first).toBe(repeats);
  });

  it('a latched siren and three repeats share one context, resumed before each, suspended at the stop', () => {
    storage.setItem('lt_alarm_sound', 'siren');
    start('water');
    service.triggerAlert('CRITICAL', 'x', false, { category: 'flood', latch: true });
    clock.advance(30_000);
    expect(audio.contexts).toHaveLength(1);
    const [ctx] = audio.contexts;
    expect(ctx.oscillators.map((o) => o.type)).toEqual(['square', 'square', 'square', 'square']);
    expect(ctx.resumedBefore).toEqual([0, 1, 2, 3]);
    expect([ctx.suspended, ctx.closed]).toEqual([false, false]);
    service.setActiveAlarmSound();
    expect([ctx.suspended, ctx.closed]).toEqual([true, false]);
    clock.advance(30_000);
    expect(audio.played()).toHaveLength(4);
    // Alarms raised again, however many, sound through that context; disposing the service closes it.
    for (const n of [1, 2, 3]) {
      service.triggerAlert('CRITICAL', `again ${n}`, false, { category: 'flood', latch: true });
      expect(ctx.suspended).toBe(false);
      service.setActiveAlarmSound();
    }
    expect(audio.contexts).toHaveLength(1);
    expect(ctx.oscillators).toHaveLength(4 + 3);
    service.dispose();
    expect(ctx.closed).toBe(true);
  });

  it('a quieted latch repeats silently and sounds once quiet mode lifts', () => {
    storage.setItem('lt_alarm_repeat', '15');
    mode = 'all';
    start();
    service.triggerAlert('A', 'b', false, { latch: true });
    clock.advance(30_000);
    expect(audio.played()).toHaveLength(0);
    mode = 'standard';
    clock.advance(15_000);
    expect(audio.played()).toHaveLength(1);
  });

  it('a sound function may keep the latch, and a disposed service plays nothing', () => {
    storage.setItem('lt_alarm_repeat', '5');
    start();
    service.triggerAlert('A', 'b', false, { latch: true, category: 'flood' });
    service.setActiveAlarmSound((current) => current);
    mode = 'non_emergency';
    clock.advance(5_000);
    expect(audio.played()).toHaveLength(2);
    service.dispose();
    clock.advance(60_000);
    expect(audio.played()).toHaveLength(2);
    expect(clock.pending()).toEqual([]);
  });
});
