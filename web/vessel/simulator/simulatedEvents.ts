// The event simulator's table: demo-device events that make the demo vessel's flood,
// power, climate and valve devices report for a while, so that alarms, banners and event
// logs can be exercised without hardware. Firing one overrides its demo device's state for
// 25 seconds, writes its line to that device's event log and tells every screen to re-read.

import { announceSettingsUpdated } from '../../core/base/windowEvents';
import { appendEventLog, clearDemoOverrides, demoNow, setDemoOverride } from '../../devices';

export type SimTone = 'danger' | 'warning' | 'success' | 'info';
export type SimCategory = 'Water' | 'Power' | 'Flood' | 'Climate';

export interface SimulatedEvent {
  id: string;
  label: string;
  icon: string;
  category: SimCategory;
  tone: SimTone;
  /** The demo device whose state it overrides. */
  overrideKey: string;
  /** The state document it reports (every value a text). */
  overrideDoc: Readonly<Record<string, string>>;
  logDeviceId: string;
  logType: SimTone;
  logMessage: string;
  ttlMs?: number;
}

export const SIM_OVERRIDE_MS = 25_000;

export const TONE_COLOURS: Readonly<Record<SimTone, string>> = Object.freeze({
  danger: '#b3271b',
  warning: '#f59e0b',
  success: '#0b7a4c',
  info: '#0b7a4c',
});

export const SIM_CATEGORIES: readonly { name: SimCategory; icon: string }[] = Object.freeze([
  { name: 'Water', icon: '💧' },
  { name: 'Power', icon: '🔋' },
  { name: 'Flood', icon: '🚨' },
  { name: 'Climate', icon: '🌡️' },
]);

const ev = (
  id: string,
  label: string,
  icon: string,
  category: SimCategory,
  tone: SimTone,
  overrideKey: string,
  overrideDoc: Record<string, string>,
  logDeviceId: string,
  logMessage: string,
): SimulatedEvent => Object.freeze({ id, label, icon, category, tone, overrideKey, overrideDoc: Object.freeze(overrideDoc), logDeviceId, logType: tone, logMessage });

export const SIMULATED_EVENTS: readonly SimulatedEvent[] = Object.freeze([
  ev('valve-open', 'Valve opened', '💧', 'Water', 'info', 'demo-taplinker', { watering: '1', flow: '7.9', event: 'flowMeterValue', kind: 'telemetry' }, 'demo-valve', 'Fresh-water valve opened — flowing 7.9 L/min.'),
  ev('valve-close', 'Valve closed', '⏹️', 'Water', 'info', 'demo-taplinker', { watering: '0', flow: '0', event: 'wateringOff', kind: 'watering' }, 'demo-valve', 'Fresh-water valve closed.'),
  ev('flood-on', 'Flood alarm', '🚨', 'Flood', 'danger', 'demo-flood', { event: 'flood.alarm on', batt: '100' }, 'demo-flood', '🚨 Flood detected in the bilge — fresh-water valve auto-closed (safety shutoff).'),
  ev('flood-clear', 'Flood clear', '✅', 'Flood', 'success', 'demo-flood', { event: 'flood.alarm inactive', batt: '100' }, 'demo-flood', 'Bilge dry again — flood cleared. Valve safe to reopen.'),
  ev('shore-lost', 'Shore power lost', '🔌', 'Power', 'danger', 'demo-shore', { event: 'pm1.voltage_change', v: '0', vraw: '0' }, 'demo-shore', 'Shore power lost — 0 V at the inlet. Running on the house bank.'),
  ev('shore-high', 'Shore over-voltage', '⚡', 'Power', 'warning', 'demo-shore', { event: 'pm1.voltage_change', v: '133', vraw: '133' }, 'demo-shore', 'Shore over-voltage — 133 V at the inlet.'),
  ev('house-low', 'House battery low', '🪫', 'Power', 'danger', 'demo-house-batt', { event: 'voltmeter.change', v: '11.6', vraw: '11.6' }, 'demo-house-batt', 'House battery critical — 11.6 V. Shed loads.'),
  ev('house-charge', 'House charging', '🔋', 'Power', 'success', 'demo-house-batt', { event: 'voltmeter.change', v: '14.1', vraw: '14.1' }, 'demo-house-batt', 'House battery charging — 14.1 V on solar/charger.'),
  ev('engine-low', 'Engine battery low', '🪫', 'Power', 'warning', 'demo-engine-batt', { event: 'voltmeter.change', v: '11.9', vraw: '11.9' }, 'demo-engine-batt', 'Engine battery low — 11.9 V.'),
  ev('freeze', 'Freeze warning', '🧊', 'Climate', 'danger', 'demo-climate', { event: 'temperature.change', tC: '0.5', rh: '70', batt: '100' }, 'demo-climate', '🧊 Cabin at 0.5 °C — freeze risk. Heater may have failed.'),
  ev('heat', 'Cabin heat', '🥵', 'Climate', 'warning', 'demo-climate', { event: 'temperature.change', tC: '36', rh: '40', batt: '100' }, 'demo-climate', 'Cabin hot — 36 °C. Ventilation recommended.'),
  ev('reefer-warm', 'Reefer warming', '🌡️', 'Climate', 'warning', 'demo-fridge', { event: 'temperature.change', tC: '11', rh: '55', batt: '100' }, 'demo-fridge', 'Reefer warming — 11 °C. Check the box / power.'),
]);

export const FIRE_ALL_ORDER: readonly string[] = Object.freeze(['flood-on', 'shore-lost', 'house-low', 'engine-low', 'freeze', 'reefer-warm', 'valve-open']);

// Times default to the clock the overrides are read on, so a stand-in lasts its 25 s there.
export function fireSimulatedEvent(event: SimulatedEvent, time: number = demoNow()): void {
  setDemoOverride(event.overrideKey, { ...event.overrideDoc }, event.ttlMs ?? SIM_OVERRIDE_MS, time);
  appendEventLog(event.logDeviceId, { ts: time, type: event.logType, message: event.logMessage });
  announceSettingsUpdated();
}

/** The fire-all events in order, 1 ms apart, so their log lines keep that order. */
export function fireAllSimulatedEvents(time: number = demoNow()): void {
  FIRE_ALL_ORDER.forEach((id, n) => {
    const event = SIMULATED_EVENTS.find((e) => e.id === id);
    if (event) fireSimulatedEvent(event, time + n);
  });
}

export function resetSimulatedEvents(): void {
  clearDemoOverrides();
  announceSettingsUpdated();
}
