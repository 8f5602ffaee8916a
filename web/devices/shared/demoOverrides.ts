// The event simulator's stand-in readings for demo devices: for a while (25 s unless told
// otherwise) a device reads as reporting the given state document. Kept in session
// storage, so a reload of the tab keeps them and another tab does not see them.

import { WINDOW_EVENTS, raiseWindowEvent } from '../../core/base/windowEvents';
import { isPlainObject } from '../../core/base/guards';
import { DEMO_QUIET_READINGS } from '../../core/store/demoDevices';
import { devicesEnvironment } from '../devicesEnvironment';

export const DEMO_OVERRIDES_KEY = 'demo_overrides';
export const DEMO_OVERRIDE_MS = 25_000;

export interface DemoOverride {
  doc: unknown;
  /** ms since the epoch; null means it never expires. */
  until: number | null;
}

function readAll(): Record<string, DemoOverride> {
  try {
    const raw = devicesEnvironment().valves.sessionStorage()?.getItem(DEMO_OVERRIDES_KEY);
    const v = raw ? (JSON.parse(raw) as unknown) : {};
    return isPlainObject(v) ? (v as Record<string, DemoOverride>) : {};
  } catch {
    return {};
  }
}

function writeAll(map: Record<string, DemoOverride>): void {
  try {
    devicesEnvironment().valves.sessionStorage()?.setItem(DEMO_OVERRIDES_KEY, JSON.stringify(map));
  } catch {
    // Without session storage the simulator simply has no effect.
  }
}

/** `ms` ≤ 0 keeps the override until it is cleared. */
export function setDemoOverride(deviceId: string, doc: unknown, ms = DEMO_OVERRIDE_MS, now = devicesEnvironment().valves.clock.now()): void {
  const map = readAll();
  map[deviceId] = { doc, until: ms <= 0 ? null : now + ms };
  writeAll(map);
  raiseWindowEvent(WINDOW_EVENTS.demoSim);
}

export function clearDemoOverrides(): void {
  try {
    devicesEnvironment().valves.sessionStorage()?.removeItem(DEMO_OVERRIDES_KEY);
  } catch {
    // Nothing stored.
  }
  raiseWindowEvent(WINDOW_EVENTS.demoSim);
}

/** The time the overrides are read on (the valve environment's clock). */
export const demoNow = (): number => devicesEnvironment().valves.clock.now();

function liveOverride(deviceId: string, now: number): DemoOverride | undefined {
  const o = readAll()[deviceId];
  if (!o || !isPlainObject(o)) return undefined;
  if (o.until !== null && !(typeof o.until === 'number' && now < o.until)) return undefined;
  return o;
}

/** The device's override document while it lasts, else undefined. */
export function readDemoOverride(deviceId: string, now = devicesEnvironment().valves.clock.now()): unknown {
  return liveOverride(deviceId, now)?.doc;
}

export interface DemoReading {
  /** The report document the device shows now; null for a device with no demo reading. */
  doc: Readonly<Record<string, unknown>> | null;
  /** The document is the simulator's stand-in, not the device's quiet reading. */
  simulated: boolean;
  /** When the stand-in ends (ms since the epoch); null while none lasts or it never ends. */
  until: number | null;
}

/** What a demo device reads at `now`: the simulator's stand-in while it lasts, else its quiet reading. */
export function demoReading(deviceId: string, now = devicesEnvironment().valves.clock.now()): DemoReading {
  const o = liveOverride(deviceId, now);
  if (o && isPlainObject(o.doc)) return { doc: o.doc, simulated: true, until: o.until };
  return { doc: DEMO_QUIET_READINGS[deviceId] ?? null, simulated: false, until: null };
}
