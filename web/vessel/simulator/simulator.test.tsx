// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { reportFlood, resetQuietMode, runningFloodWatch, startFloodWatch } from '../../core/alarm/index';
import { recordingAudio } from '../../core/alarm/testing/recordingAudio';
import { DEMO_DEVICES, isDemoDeviceId } from '../../core/store/demoDevices';
import { readDemoOverride, readEventLog, startFloodSources } from '../../devices';
import { FloodAlarmLayer, SensorCard, ValveCard, ValveWatches } from '../../devices/screens';
import { valveTestPage, type ValveTestPage } from '../../devices/testing/valveTestKit';
import { EventSimulator, SIM_COLLAPSED_KEY } from './EventSimulator';
import { FIRE_ALL_ORDER, SIMULATED_EVENTS, fireAllSimulatedEvents, fireSimulatedEvent, resetSimulatedEvents } from './simulatedEvents';
import { cleanup, mountRoot, remount } from '../../core/base/testing/dom';

let page: ValveTestPage;
beforeEach(() => {
  page = valveTestPage();
});
afterEach(() => page.done());

const byId = (id: string) => SIMULATED_EVENTS.find((e) => e.id === id)!;

describe('simulated events', () => {
  it('has twelve events, and the fire-all order names seven of them', () => {
    expect(SIMULATED_EVENTS).toHaveLength(12);
    expect(FIRE_ALL_ORDER.map((id) => byId(id).id)).toEqual(FIRE_ALL_ORDER);
  });

  it('every device the events name is on the demo vessel', () => {
    const named = [...new Set(SIMULATED_EVENTS.flatMap((e) => [e.overrideKey, e.logDeviceId]))];
    expect(named.filter((id) => !isDemoDeviceId(id))).toEqual([]);
  });

  it('an override reads for 25 s, then expires; the log line stays; screens are told', () => {
    let told = 0;
    const stop = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => void told++);
    const t = page.clock.now();
    fireSimulatedEvent(byId('valve-open'), t);
    stop();
    expect(told).toBe(1);
    expect(readDemoOverride('demo-taplinker')).toEqual({ watering: '1', flow: '7.9', event: 'flowMeterValue', kind: 'telemetry' });
    page.clock.advance(24_999);
    expect(readDemoOverride('demo-taplinker')).toBeDefined();
    page.clock.advance(1);
    expect(readDemoOverride('demo-taplinker')).toBeUndefined();
    expect(readEventLog('demo-valve')).toEqual([{ ts: t, type: 'info', message: 'Fresh-water valve opened — flowing 7.9 L/min.' }]);
  });

  it('Fire all writes seven lines 1 ms apart in the fire-all order', () => {
    const t = 1_700_000_000_000;
    fireAllSimulatedEvents(t);
    const lines = FIRE_ALL_ORDER.map((id) => readEventLog(byId(id).logDeviceId)[0]);
    expect(lines.map((l) => l.ts)).toEqual([0, 1, 2, 3, 4, 5, 6].map((n) => t + n));
    expect(lines.map((l) => l.message)).toEqual(FIRE_ALL_ORDER.map((id) => byId(id).logMessage));
  });

  it('Reset clears the overrides', () => {
    fireSimulatedEvent(byId('flood-on'), page.clock.now());
    resetSimulatedEvents();
    expect(readDemoOverride('demo-flood')).toBeUndefined();
  });
});

describe('EventSimulator', () => {
  let host: HTMLElement;
  let root: Root;
  beforeEach(() => {
    vi.useFakeTimers();
    ({ host, root } = mountRoot());
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });
  const button = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === label) as HTMLButtonElement;

  it('shows the categories in order, fires a button, and shows what fired for 1.8 s', () => {
    act(() => root.render(<EventSimulator />));
    expect([...host.querySelectorAll('.event-sim-category')].map((c) => c.textContent)).toEqual(['💧 Water', '🔋 Power', '🚨 Flood', '🌡️ Climate']);
    const flood = button('🚨 Flood alarm');
    expect(flood.title).toBe(byId('flood-on').logMessage);
    act(() => flood.click());
    expect(host.textContent).toContain('▶ Flood alarm');
    expect(readEventLog('demo-flood')).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1800));
    expect(host.textContent).not.toContain('▶');
  });

  it('folds away and remembers it', () => {
    act(() => root.render(<EventSimulator />));
    act(() => button('Hide ▴').click());
    expect(page.storage.getItem(SIM_COLLAPSED_KEY)).toBe('1');
    expect(host.querySelector('.event-sim-columns')).toBeNull();
    root = remount();
    act(() => root.render(<EventSimulator />));
    expect(button('Show ▾')).toBeDefined();
    act(() => button('Show ▾').click());
    expect(page.storage.getItem(SIM_COLLAPSED_KEY)).toBe('0');
  });
});

describe('the event simulator on the demo vessel', () => {
  let host: HTMLElement;
  let root: Root;
  let audio: ReturnType<typeof recordingAudio>;
  const device = (id: string) => DEMO_DEVICES.find((d) => d.id === id)!;

  beforeEach(() => {
    page.done();
    page = valveTestPage({ devices: [...DEMO_DEVICES] });
    const s = page.storage;
    s.setItem('lt_active_vehicle_id', 'demo-vehicle');
    s.setItem('lt_devices', JSON.stringify(DEMO_DEVICES));
    s.setItem('lt_my_role', 'control');
    s.setItem('lt_alarm_sound', 'siren');
    audio = recordingAudio();
    page.env({
      isDemoVessel: () => true,
      activeVid: () => 'demo-vehicle',
      devices: () => [...DEMO_DEVICES],
      alarmDeps: () => ({ audio: audio.factory, notify: async () => undefined, clock: page.clock }),
    });
    resetQuietMode();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    ({ host, root } = mountRoot());
    // The page's flood watch and its sources, as the root frame starts them.
    const stopWatch = startFloodWatch({ clock: page.clock, alarm: { audio: audio.factory, notify: async () => undefined, clock: page.clock } });
    const stopSources = startFloodSources({ report: reportFlood, endSource: (vid, source) => runningFloodWatch()?.endSource(vid, source) });
    stopFlood = () => {
      stopSources();
      stopWatch();
    };
  });
  let stopFlood = () => {};
  afterEach(() => {
    stopFlood();
    cleanup();
    vi.restoreAllMocks();
  });

  async function mount() {
    await act(async () =>
      root.render(
        <>
          <EventSimulator />
          <ValveWatches />
          <div hidden>
            <ValveCard device={device('demo-valve')} />
          </div>
          <SensorCard device={device('demo-flood')} />
          <SensorCard device={device('demo-house-batt')} />
          <FloodAlarmLayer />
        </>,
      ),
    );
    await act(() => page.settle());
  }
  const q = (sel: string) => host.querySelector(sel)?.textContent ?? null;
  const card = (name: string) => host.querySelector(`[aria-label="${name}"]`)!;
  const fire = async (label: string) => {
    const b = [...host.querySelectorAll('button')].find((x) => x.textContent === label)!;
    await act(async () => b.click());
    await act(() => page.settle());
  };

  it('a flood sounds the siren, shows the overlay and banner, stops nothing real, and ends with its 25 s', async () => {
    await mount();
    expect(card('Bilge flood sensor').querySelector('.sensor-main')?.textContent).toBe('✅ DRY (SAFE)');
    expect(q('[data-testid="valve-status"]')).toBe('CLOSED (SECURE)');
    expect(q('[data-testid="flood-overlay"]')).toBeNull();

    await fire('🚨 Flood alarm');
    expect(card('Bilge flood sensor').querySelector('.sensor-main')?.textContent).toBe('🚨 FLOOD DETECTED');
    expect(q('[data-testid="flood-overlay"]')).toContain('The smart valve has been instructed to instantly stop water flow.');
    expect(q('[data-testid="alarm-active-banner"]')).toBe('🚨 ALARM ACTIVE - CLICK ANYWHERE TO ACKNOWLEDGE & MUTE 🚨');
    expect(audio.played().length).toBeGreaterThan(0);
    expect(readEventLog('demo-flood')[0]?.message).toBe(byId('flood-on').logMessage);
    expect(q('[data-testid="event-log"]')).toContain('🌊 Valve turned off because the flood sensor detected water.');
    expect(page.hub.commands).toEqual([]);
    expect(page.gateway.posts).toEqual([]);

    await act(() => page.advance(24_900, 1000));
    expect(q('[data-testid="flood-overlay"]')).not.toBeNull();
    await act(() => page.advance(200, 100));
    expect(card('Bilge flood sensor').querySelector('.sensor-main')?.textContent).toBe('✅ DRY (SAFE)');
    expect([q('[data-testid="flood-overlay"]'), q('[data-testid="alarm-active-banner"]'), q('[data-testid="alarm-mute-layer"]')]).toEqual([null, null, null]);
    const played = audio.played().length;
    await act(() => page.advance(60_000, 5000));
    expect(audio.played()).toHaveLength(played);
  });

  it.each([
    { label: '💧 Valve opened', status: 'OPEN (WATERING)' },
    { label: '⏹️ Valve closed', status: 'CLOSED (SECURE)' },
  ])('$label: the valve reads so for 25 s', async ({ label, status }) => {
    await mount();
    await fire(label);
    expect(q('[data-testid="valve-status"]')).toBe(status);
    await act(() => page.advance(25_100, 1000));
    expect(q('[data-testid="valve-status"]')).toBe('CLOSED (SECURE)');
  });

  it('a flood while the demo valve waters closes it', async () => {
    await mount();
    await fire('💧 Valve opened');
    expect(q('[data-testid="valve-status"]')).toBe('OPEN (WATERING)');
    await fire('🚨 Flood alarm');
    expect(q('[data-testid="valve-status"]')).toBe('CLOSED (SECURE)');
    expect(page.hub.commands).toEqual([]);
  });

  it('a low house battery shows on its card until the stand-in ends; Reset ends it at once', async () => {
    await mount();
    const main = () => card('House battery').querySelector('.sensor-main')?.textContent;
    expect(main()).toBe('12.80 V');
    await fire('🪫 House battery low');
    expect(main()).toBe('11.60 V');
    await fire('↺ Reset');
    expect(main()).toBe('12.80 V');
  });
});
