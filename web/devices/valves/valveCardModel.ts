// What the valve card shows, computed from the valve logic's state: the per-card inputs
// kept in storage, the header's badges, the status line, the button labels and the run's
// progress texts. Pure; ValveCard.tsx only lays these out.

import { NOT_CONNECTED_TEXT } from '../../core/alarm/index';
import type { StorageLike } from '../../core/base/webStorage';
import { UNLIMITED_LITRES, VALVE_KEYS, litresToDisplay, type UnitSystem } from './valveConstants';
import type { CommandLoading } from './valveCommands';
import type { VolumeSource } from './valvePolling';
import { capText, type RunView } from './valveReadings';

// ---- Per-card inputs -----------------------------------------------------------------------

export interface CardInputs {
  /** Tank fill: maximum duration (minutes), volume (display unit), start delay. */
  fillMinutes: number;
  fillVolume: number;
  delayMinutes: number;
  delaySeconds: number;
  /** Wash-down duration (minutes, at most 720) and whether the Normal Run follows it. */
  washMinutes: number;
  washResume: boolean;
  /** The current run's targets: seconds, litres (9999 or more: unlimited). */
  targetDurationSecs: number;
  targetVolumeL: number;
}

export const WASH_MAX_MINUTES = 720;

export const WASH_CHOICES: readonly { minutes: number; label: string }[] = Object.freeze([
  { minutes: 5, label: '5 Minutes' },
  { minutes: 15, label: '15 Minutes' },
  { minutes: 30, label: '30 Minutes' },
  { minutes: 60, label: '60 Minutes' },
  { minutes: 120, label: '2 Hours' },
  { minutes: 240, label: '4 Hours' },
  { minutes: 480, label: '8 Hours' },
  { minutes: 720, label: '12 Hours' },
]);

function stored(storage: StorageLike, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

function storedNumber(storage: StorageLike, key: string, fallback: number): number {
  const raw = stored(storage, key);
  if (raw === null || raw.trim() === '') return fallback;
  const n = Number(raw);
  return Number.isFinite(n) ? n : fallback;
}

const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));

export function readCardInputs(valveKey: string, storage: StorageLike): CardInputs {
  const k = VALVE_KEYS;
  return {
    fillMinutes: Math.max(1, storedNumber(storage, k.inputDuration + valveKey, 15)),
    fillVolume: Math.max(1, storedNumber(storage, k.inputVolume + valveKey, 50)),
    delayMinutes: Math.max(0, storedNumber(storage, k.delayMinutes + valveKey, 0)),
    delaySeconds: clamp(storedNumber(storage, k.delaySeconds + valveKey, 15), 0, 59),
    washMinutes: clamp(storedNumber(storage, k.washDuration + valveKey, 30), 1, WASH_MAX_MINUTES),
    washResume: stored(storage, k.washResume + valveKey) === 'true',
    targetDurationSecs: Math.max(0, storedNumber(storage, k.targetDuration + valveKey, 0)),
    targetVolumeL: Math.max(0, storedNumber(storage, k.targetVolume + valveKey, 0)),
  };
}

const INPUT_KEYS: Record<keyof CardInputs, string> = {
  fillMinutes: VALVE_KEYS.inputDuration,
  fillVolume: VALVE_KEYS.inputVolume,
  delayMinutes: VALVE_KEYS.delayMinutes,
  delaySeconds: VALVE_KEYS.delaySeconds,
  washMinutes: VALVE_KEYS.washDuration,
  washResume: VALVE_KEYS.washResume,
  targetDurationSecs: VALVE_KEYS.targetDuration,
  targetVolumeL: VALVE_KEYS.targetVolume,
};

export function writeCardInput<K extends keyof CardInputs>(valveKey: string, field: K, value: CardInputs[K], storage: StorageLike): void {
  try {
    storage.setItem(INPUT_KEYS[field] + valveKey, String(value));
  } catch {
    // The value lives in the card until the page closes.
  }
}

// ---- Polling choices --------------------------------------------------------------------------

/**
 * Whether the card polls the hub (local) and the cloud. When the card mounts a configured
 * gateway turns both on; after a settings change the stored flags alone decide. Local
 * polling exists only in builds that can dial the LAN.
 */
export function pollingChoice(input: {
  canDialLan: boolean;
  atMount: boolean;
  localFlag: string | null;
  cloudFlag: string | null;
  gatewayId: string;
  recordHasLinktapId: boolean;
}): { local: boolean; cloud: boolean } {
  const configured = input.gatewayId.trim() !== '' || input.recordHasLinktapId;
  const local = input.localFlag === 'true' || (input.atMount && configured);
  const cloud = input.cloudFlag === 'true' || (input.atMount && configured);
  return { local: input.canDialLan && local, cloud };
}

export const VALVE_REFRESH_SECS = 5;
export const CLOUD_POLL_SECS = 31;

export const pollIntervalMs = (local: boolean, gatewayIp: string): number =>
  (local && gatewayIp.trim() !== '' ? VALVE_REFRESH_SECS : CLOUD_POLL_SECS) * 1000;

// ---- Header ---------------------------------------------------------------------------------

export function batteryText(battery: number | null): { text: string; low: boolean } {
  if (battery === null || !Number.isFinite(battery)) return { text: '—', low: false };
  return { text: `${battery}%`, low: battery < 15 };
}

/** null while the link state is unknown (the badge is hidden). */
export function rfText(linked: boolean | null, signal: number | null): string | null {
  if (linked === null) return null;
  if (!linked) return 'GATEWAY OFFLINE';
  return signal !== null && signal > 0 ? `LINK OK (${signal}%)` : 'LINK OK';
}

export function connectionText(input: {
  status: 'connected' | 'disconnected';
  cloudPolling: boolean;
  signedIn: boolean;
  localPolling: boolean;
  gatewayIp: string;
}): string {
  if (input.status !== 'connected') return 'DISCONNECTED';
  const cloud = input.cloudPolling && input.signedIn;
  const local = input.localPolling && input.gatewayIp.trim() !== '';
  if (cloud && local) return 'CLOUD & LOCAL CONNECTED';
  if (cloud) return 'CLOUD CONNECTED';
  if (local) return 'LOCAL CONNECTED';
  return 'CONNECTED';
}

// ---- Status and meters ------------------------------------------------------------------------

export const WAITING_FIRST_REPORT = 'Waiting for its first report…';

export function valveStatusText(input: {
  lastUpdated: number;
  now: number;
  staleAfterMs: number;
  isRfLinked: boolean | null;
  isWatering: boolean | null;
  lastReportText: string;
}): string {
  if (!(input.lastUpdated > 0) || input.isWatering === null) return WAITING_FIRST_REPORT;
  if (input.now - input.lastUpdated > input.staleAfterMs) return `⚠ ${NOT_CONNECTED_TEXT} (last report ${input.lastReportText})`;
  if (input.isRfLinked === false) return '⚠ UNKNOWN — GATEWAY OFFLINE';
  return input.isWatering ? 'OPEN (WATERING)' : 'CLOSED (SECURE)';
}

/** The volume consumed in the display unit, or null when it cannot be measured here. */
export function consumedVolume(input: {
  isWatering: boolean | null;
  volumeSource: VolumeSource;
  volumeL: number;
  volumeOffsetL: number;
  unit: UnitSystem;
}): { value: number; estimated: boolean } | null {
  if (input.isWatering === null || (input.isWatering && input.volumeSource === 'none')) return null;
  const litres = Math.max(0, input.volumeL - input.volumeOffsetL);
  return { value: litresToDisplay(litres, input.unit), estimated: input.volumeSource === 'estimated' };
}

export function consumedText(c: { value: number; estimated: boolean } | null): string {
  if (!c) return '—';
  return `${c.estimated ? '~' : ''}${c.value.toFixed(2)}`;
}

export function consumedUnitLine(c: { estimated: boolean } | null, unitLabel: string): string {
  if (!c) return 'not measurable off-boat';
  return c.estimated ? `${unitLabel} (estimated)` : unitLabel;
}

export function remainingLine(isWatering: boolean | null, remainSecs: number): string {
  if (isWatering === null) return WAITING_FIRST_REPORT;
  if (!isWatering) return 'Waiting for flow...';
  return `${(remainSecs / 60).toFixed(1)} mins remaining`;
}

export function timeRemainingText(remainSecs: number, known: boolean): string {
  if (!known || !Number.isFinite(remainSecs) || remainSecs <= 0) return 'Unknown / Infinite';
  const h = Math.floor(remainSecs / 3600);
  const m = Math.floor((remainSecs % 3600) / 60);
  return `${h}h ${m}m`;
}

export function volumeRemainingText(input: {
  view: RunView;
  targetVolumeL: number;
  consumed: { value: number; estimated: boolean } | null;
  unit: UnitSystem;
  unitLabel: string;
  volumeText: (litres: number) => string;
}): string {
  const { view, targetVolumeL, consumed, unit, unitLabel, volumeText } = input;
  if (!view.capKnown && !(targetVolumeL > 0)) return 'Unknown';
  if (view.capKnown && view.capLitres <= 0) return capText(view, volumeText);
  const limitL = targetVolumeL > 0 ? targetVolumeL : view.capLitres;
  // A wash-down is sent with an unlimited volume: there is nothing to count down from.
  if (limitL >= UNLIMITED_LITRES) return capText({ capKnown: true, capLitres: limitL }, volumeText);
  if (!consumed) return 'Unknown — volume isn’t measurable away from the boat';
  const rest = Math.max(0, litresToDisplay(limitL, unit) - consumed.value);
  return `${consumed.estimated ? '~' : ''}${rest.toFixed(2)} ${unitLabel}`;
}

// ---- Buttons ----------------------------------------------------------------------------------

const pendingLabel = (loading: CommandLoading): string | null =>
  loading === 'start' ? '⏳ STARTING...' : loading === 'stop' ? '⏳ STOPPING...' : null;

export function normalRunButton(loading: CommandLoading, watering: boolean): { label: string; disabled: boolean } {
  const pending = pendingLabel(loading);
  if (pending) return { label: pending, disabled: true };
  if (watering) return { label: '🛑 STOP CURRENT CYCLE FIRST', disabled: true };
  return { label: '▶ START NORMAL RUN', disabled: false };
}

export function washDownButton(input: {
  loading: CommandLoading;
  watering: boolean;
  runMode: string | undefined;
  targetVolumeL: number;
  appTimerSet: boolean;
}): { label: string; disabled: boolean } {
  const pending = pendingLabel(input.loading);
  if (pending) return { label: pending, disabled: true };
  const washing = input.watering && (input.runMode === 'washdown' || input.targetVolumeL >= UNLIMITED_LITRES || input.appTimerSet);
  if (washing) return { label: '🌊 RESTART WASH DOWN', disabled: false };
  if (input.watering) return { label: '🌊 OVERRIDE WITH WASH DOWN', disabled: false };
  return { label: '🌊 START WASH DOWN', disabled: false };
}

export function tankFillButton(loading: CommandLoading, watering: boolean): { label: string; disabled: boolean } {
  const pending = pendingLabel(loading);
  if (pending) return { label: pending, disabled: true };
  if (watering) return { label: '🛑 STOP CURRENT CYCLE FIRST', disabled: true };
  return { label: '💧 START TANK FILL', disabled: false };
}

/** Stop is refused only while a stop is on its way: a pending start never keeps the water on. */
export function stopButton(loading: CommandLoading): { label: string; disabled: boolean } {
  return loading === 'stop'
    ? { label: '🛑 STOPPING...', disabled: true }
    : { label: '🛑 Stop Water (Close Valve)', disabled: false };
}

/** "⏱️ Reset Timer & Volume" re-sends the run only when the hub reports its duration and cap. */
export function resetRunEnabled(view: RunView): boolean {
  return view.source === 'hub' && view.durationSecs > 0 && view.capKnown && view.capLitres > 0;
}

// ---- The flood overlay -------------------------------------------------------------------------

export type FloodStopState =
  | { kind: 'sending' }
  | { kind: 'stopped' }
  | { kind: 'held' }
  | { kind: 'failed'; error: string };

export const FLOOD_TITLE = 'Flood Detected!';
export const FLOOD_TEXT_STOPPED =
  'A high water level was detected by the local flood sensor. The smart valve has been instructed to instantly stop water flow.';

/** What the overlay says about the valve: only a stop that went through says it was stopped. */
export function floodOverlayText(stop: FloodStopState): string {
  switch (stop.kind) {
    case 'stopped':
      return FLOOD_TEXT_STOPPED;
    case 'sending':
      return 'A high water level was detected by the local flood sensor. The stop command is on its way to the smart valve…';
    case 'held':
      return 'A high water level was detected by the local flood sensor. The stop command is waiting for the hub to reconnect — until it is delivered, water may still be flowing. Close the water supply by hand if you can.';
    case 'failed':
      return `A high water level was detected by the local flood sensor. The smart valve could not be told to stop: ${stop.error} Close the water supply by hand now, and check the hub and the gateway.`;
  }
}
