// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { readDemoOverride, readEventLog } from '../../devices';
import { valveTestPage, type ValveTestPage } from '../../devices/testing/valveTestKit';
import { EventSimulator, SIM_COLLAPSED_KEY } from './EventSimulator';
import { FIRE_ALL_ORDER, SIMULATED_EVENTS, fireAllSimulatedEvents, fireSimulatedEvent, resetSimulatedEvents } from './simulatedEvents';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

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
    host = document.body.appendChild(document.createElement('div'));
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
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
    act(() => root.unmount());
    root = createRoot(host);
    act(() => root.render(<EventSimulator />));
    expect(button('Show ▾')).toBeDefined();
    act(() => button('Show ▾').click());
    expect(page.storage.getItem(SIM_COLLAPSED_KEY)).toBe('0');
  });
});
