// The event simulator's stand-in readings for demo devices: for a while (25 s unless told
// otherwise) a device reads as reporting the given state document. Kept in session
// storage, so a reload of the tab keeps them and another tab does not see them.

import { WINDOW_EVENTS, raiseWindowEvent } from '../core/base/windowEvents';
import { isPlainObject } from '../core/base/guards';
import { valveEnvironment } from './valveEnvironment';

export const DEMO_OVERRIDES_KEY = 'demo_overrides';
export const DEMO_OVERRIDE_MS = 25_000;

export interface DemoOverride {
  doc: unknown;
  /** ms since the epoch; null means it never expires. */
  until: number | null;
}

function readAll(): Record<string, DemoOverride> {
  try {
    const raw = valveEnvironment().sessionStorage()?.getItem(DEMO_OVERRIDES_KEY);
    const v = raw ? (JSON.parse(raw) as unknown) : {};
    return isPlainObject(v) ? (v as Record<string, DemoOverride>) : {};
  } catch {
    return {};
  }
}

function writeAll(map: Record<string, DemoOverride>): void {
  try {
    valveEnvironment().sessionStorage()?.setItem(DEMO_OVERRIDES_KEY, JSON.stringify(map));
  } catch {
    // Without session storage the simulator simply has no effect.
  }
}

/** `ms` ≤ 0 keeps the override until it is cleared. */
export function setDemoOverride(deviceId: string, doc: unknown, ms = DEMO_OVERRIDE_MS, now = valveEnvironment().clock.now()): void {
  const map = readAll();
  map[deviceId] = { doc, until: ms <= 0 ? null : now + ms };
  writeAll(map);
  raiseWindowEvent(WINDOW_EVENTS.demoSim);
}

export function clearDemoOverrides(): void {
  try {
    valveEnvironment().sessionStorage()?.removeItem(DEMO_OVERRIDES_KEY);
  } catch {
    // Nothing stored.
  }
  raiseWindowEvent(WINDOW_EVENTS.demoSim);
}

/** The device's override document while it lasts, else undefined. */
export function readDemoOverride(deviceId: string, now = valveEnvironment().clock.now()): unknown {
  const o = readAll()[deviceId];
  if (!o || !isPlainObject(o)) return undefined;
  if (o.until !== null && !(typeof o.until === 'number' && now < o.until)) return undefined;
  return o.doc;
}
