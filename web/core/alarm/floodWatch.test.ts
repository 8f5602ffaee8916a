import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ShellEvent } from '../../shell/index';
import { createManualClock, type ManualClock } from '../base/clock';
import { MemoryStorage, setWebStorage } from '../base/webStorage';
import { FLOOD_EPISODES_KEY, MAX_EPISODE_SOURCES } from './floodEpisodes';
import { FLOOD_ALERT_MESSAGE } from './floodWatch';
import { applyQuietMode, resetQuietMode } from './quietMode';
import { startFloodWatchHarness, type FloodHarness } from './testing/floodWatchHarness';
import { recordingAudio } from './testing/recordingAudio';

const CRITICAL = `CRITICAL: ${FLOOD_ALERT_MESSAGE}`;
let clock: ManualClock;
let storage: MemoryStorage;
let audio: ReturnType<typeof recordingAudio>;
let handlers: ((e: ShellEvent<unknown>) => void)[];
let ended: number;
let harness: FloodHarness | null;

beforeEach(() => {
  clock = createManualClock();
  storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  storage.setItem('sh_webhook_secret', 'k-right');
  storage.setItem('sh_webhook_secret_vid', 'v_boat');
  storage.setItem('lt_alarm_sound', 'siren');
  audio = recordingAudio();
  handlers = [];
  ended = 0;
  harness = null;
  resetQuietMode();
});
afterEach(() => {
  harness?.stop();
  setWebStorage(null);
  resetQuietMode();
});

function start(over: { alarmEnabled?: () => boolean } = {}): FloodHarness {
  harness = startFloodWatchHarness({
    audio: audio.factory,
    clock,
    storage,
    alarmEnabled: over.alarmEnabled,
    listen: async (event, h) => {
      expect(event).toBe('flood-alarm');
      handlers.push(h as (e: ShellEvent<unknown>) => void);
      return () => ended++;
    },
  });
  return harness;
}

const flood = (payload: unknown = { k: 'k-right', vid: 'v_boat' }) => {
  for (const h of handlers) h({ event: 'flood-alarm', id: 1, payload });
};
const settle = () => Promise.resolve().then(() => Promise.resolve());

describe('a genuine flood report', () => {
  it('raises the alarm once: siren, latched critical alert, its line, its notification, and the valve closes', async () => {
    const h = start();
    await settle();
    flood();
    expect(h.flooded()).toBe(true);
    expect(h.sounding()).toBe(true);
    expect(h.record.logs).toEqual([['danger', CRITICAL, 'v_boat']]);
    expect(h.record.notes).toEqual([{ title: 'CRITICAL', body: FLOOD_ALERT_MESSAGE, silent: false }]);
    expect(audio.played().map((o) => o.type)).toEqual(['square', 'square']);
    expect(h.record.closes).toHaveLength(1);
    expect(JSON.parse(storage.getItem(FLOOD_EPISODES_KEY)!)).toMatchObject([{ vid: 'v_boat', sources: ['flood-alarm'] }]);
  });

  it.each([
    { what: 'a wrong secret', payload: { k: 'k-wrong', vid: 'v_boat' } },
    { what: 'no secret', payload: { k: '', vid: 'v_boat' } },
    { what: "another vessel's id", payload: { k: 'k-right', vid: 'v_other' } },
    { what: 'no payload', payload: null },
  ])('with $what raises nothing and closes nothing', async ({ payload }) => {
    const h = start();
    await settle();
    flood(payload);
    expect([h.flooded(), h.record.logs, h.record.notes, h.record.closes, audio.contexts]).toEqual([false, [], [], [], []]);
  });

  it('"all" quiet mode keeps the line and a silent notification but no sound; the valve still closes', async () => {
    applyQuietMode('all');
    const h = start();
    await settle();
    flood({ k: 'k-right', vid: '' });
    expect(audio.played()).toEqual([]);
    expect(h.record.notes[0].silent).toBe(true);
    expect(h.record.logs).toHaveLength(1);
    expect(h.record.closes).toHaveLength(1);
  });

  it('with flood alarms off in the posture nothing sounds, the overlay still shows and the valve still closes', async () => {
    const h = start({ alarmEnabled: () => false });
    await settle();
    flood();
    expect([h.record.logs, h.record.notes, audio.contexts]).toEqual([[], [], []]);
    expect([h.flooded(), h.sounding(), h.record.closes.length]).toEqual([true, false, 1]);
  });
});

describe('episodes', () => {
  it('repeats within an active flood are one episode; a flood after the acknowledgement is a new one', async () => {
    const h = start();
    await settle();
    for (let i = 0; i < 1000; i++) {
      flood();
      h.watch.report({ vid: 'v_boat', source: 'shelly:flood-a1', deviceId: 'sensor-1' });
    }
    expect(h.watch.state().episodes).toHaveLength(1);
    const first = h.watch.episodeOf('v_boat')!;
    expect([first.reports, first.sources]).toEqual([2000, ['flood-alarm', 'shelly:flood-a1']]);
    expect([h.record.notes.length, h.record.logs.length, h.record.closes.length]).toEqual([1, 1, 1]);

    h.watch.acknowledge();
    expect([h.flooded(), h.sounding(), h.record.ends, storage.getItem(FLOOD_EPISODES_KEY)]).toEqual([false, false, 1, null]);
    // The acknowledged flood's sound context rests, kept for the next flood.
    expect([audio.contexts[0].suspended, audio.contexts[0].closed]).toEqual([true, false]);

    flood();
    const second = h.watch.episodeOf('v_boat')!;
    expect(second.id).not.toBe(first.id);
    expect([h.record.notes.length, h.record.logs.length, h.record.closes]).toEqual([2, 2, [first.id, second.id]]);
    expect([audio.contexts.length, audio.contexts[0].suspended]).toEqual([1, false]);
  });

  it('a source that says its water is gone ends only an episode no one else reported', async () => {
    const h = start();
    await settle();
    h.watch.report({ vid: 'v_boat', source: 'simulator' });
    h.watch.endSource('v_boat', 'simulator');
    expect(h.flooded()).toBe(false);
    h.watch.report({ vid: 'v_boat', source: 'simulator' });
    flood();
    h.watch.endSource('v_boat', 'simulator');
    expect(h.flooded()).toBe(true);
  });
});

describe('what the page keeps while a flood lasts', () => {
  it('1,000 reports from ever new sources and an hour of repeats keep one episode, one sound context, no sound nodes left', async () => {
    const h = start();
    await settle();
    const stored: number[] = [];
    for (let i = 0; i < 1000; i++) {
      h.watch.report({ vid: 'v_boat', source: `shelly:sensor-${i}` });
      flood();
      if (i % 100 === 0) stored.push(storage.getItem(FLOOD_EPISODES_KEY)!.length);
    }
    // An hour unacknowledged: the latched alarm repeats every 10 s.
    for (let s = 0; s < 3600; s += 10) {
      clock.advance(10_000);
      audio.contexts.forEach((c) => c.finishAll());
    }
    const e = h.watch.episodeOf('v_boat')!;
    expect(e.sources).toHaveLength(MAX_EPISODE_SOURCES);
    expect(new Set(stored).size).toBe(1);
    expect(h.watch.state().episodes).toHaveLength(1);
    expect(audio.contexts).toHaveLength(1);
    expect(audio.played().length).toBeGreaterThan(300);
    expect(audio.contexts[0].liveNodes()).toBe(0);
    expect(handlers).toHaveLength(1);
    expect([h.record.notes.length, h.record.logs.length, h.record.closes.length]).toEqual([1, 1, 1]);
  });

  it('stopping ends the native subscription', async () => {
    const h = start();
    await settle();
    h.stop();
    harness = null;
    expect(ended).toBe(1);
  });
});

describe('a page loaded again', () => {
  it('brings the open flood back unacknowledged and sounding, without a second line or notification', async () => {
    const first = start();
    await settle();
    flood();
    const id = first.watch.episodeOf('v_boat')!.id;
    // The page goes with its web process: nothing is stopped, the storage stays.
    harness = null;
    handlers = [];
    audio = recordingAudio();

    const again = start();
    await settle();
    expect(again.watch.episodeOf('v_boat')).toMatchObject({ id, restored: true });
    expect([again.flooded(), again.sounding()]).toEqual([true, true]);
    expect(audio.played().map((o) => o.type)).toEqual(['square']);
    expect([again.record.notes, again.record.logs]).toEqual([[], []]);
    // The valve is told again: the earlier stop's outcome went with the page.
    expect(again.record.closes).toEqual([id]);
    // A report now joins it.
    flood();
    expect(again.record.notes).toEqual([]);
    again.watch.acknowledge();
    expect(storage.getItem(FLOOD_EPISODES_KEY)).toBeNull();
  });

  it.each([
    { what: 'not JSON', text: '{' },
    { what: 'not a list', text: '{"vid":"v_boat"}' },
    { what: 'an entry without an id', text: '[{"vid":"v_boat","startedAt":1,"sources":[]}]' },
  ])('a stored value that is $what brings nothing back', async ({ text }) => {
    storage.setItem(FLOOD_EPISODES_KEY, text);
    const h = start();
    await settle();
    expect([h.flooded(), audio.contexts]).toEqual([false, []]);
  });
});
