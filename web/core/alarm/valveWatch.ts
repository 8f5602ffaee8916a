// The alarm watcher every valve's watch runs: a genuine flood event from the vessel
// network stops the valve (and sounds the siren when the posture allows flood alarms);
// a radio link that stays down raises the "offline" watch alarm; a low gateway battery and
// the valve opening or closing raise their notices. The rules are pure steps below; the
// watcher drives them from the valve's readings, the native event and a 15 s check.

import { listenNative } from '../../shell/index';
import { systemClock, type Clock, type TimerHandle } from '../base/clock';
import type { AlarmSound } from './alarmPrefs';
import type { AlertOptions } from './alertPlan';
import { isGenuineLocalEvent } from './localEvents';
import { getOfflineThresholdMs } from './offline';
import { currentPosture, modeAlarmEnabled } from './needs';
import { PRESENCE_MODE_LABELS, setWatchAlarm } from './postureSeam';

export const FLOOD_ALARM_EVENT = 'flood-alarm';
export const FLOOD_ALERT_TITLE = 'CRITICAL';
export const FLOOD_ALERT_MESSAGE = 'Flood Sensor Triggered! Instantly closing the valve.';
export const LINK_LOST_MESSAGE = 'The valve lost its radio link to the LinkTap gateway.';
export const LINK_CHECK_MS = 15_000;
export const LOW_BATTERY_PERCENT = 20;

// ---- Pure steps ---------------------------------------------------------------------------

export interface LinkState {
  /** When this watcher first saw the link down (null while linked or unknown). */
  downSeenAt: number | null;
  /** This watcher raised the "offline" watch alarm. */
  raised: boolean;
}

export type LinkAction = { kind: 'none' } | { kind: 'raise'; since: number } | { kind: 'clear' };

export const INITIAL_LINK_STATE: LinkState = Object.freeze({ downSeenAt: null, raised: false });

// Valves whose watch went away while their "offline" alarm stood. The alarm outlives the watch
// (the valve is still unreachable); the next watch of the same valve takes it over, so a link
// seen back there clears it.
const linkAlarmsLeftStanding = new Set<string>();

export function stepLink(
  state: LinkState,
  linked: boolean | null | undefined,
  reportedDownSince: unknown,
  now: number,
  thresholdMs: number,
): { state: LinkState; action: LinkAction } {
  if (linked === null || linked === undefined) return { state, action: { kind: 'none' } };
  if (linked) {
    return { state: { downSeenAt: null, raised: false }, action: state.raised ? { kind: 'clear' } : { kind: 'none' } };
  }
  const downSeenAt = state.downSeenAt ?? now;
  const reported =
    typeof reportedDownSince === 'number' && Number.isFinite(reportedDownSince) && reportedDownSince > 0
      ? reportedDownSince
      : Infinity;
  const since = Math.min(reported, downSeenAt);
  if (now - since >= thresholdMs) return { state: { downSeenAt, raised: true }, action: { kind: 'raise', since } };
  return { state: { downSeenAt, raised: state.raised }, action: { kind: 'none' } };
}

/** Answers the low-battery text to raise, once per dip to 20 % or below. */
export function stepBattery(
  warned: boolean,
  battery: unknown,
  noticesOn: boolean,
  batteryAlarmOn: boolean,
): { warned: boolean; message: string | null } {
  if (typeof battery !== 'number' || !Number.isFinite(battery)) return { warned, message: null };
  if (battery > LOW_BATTERY_PERCENT) return { warned: false, message: null };
  if (warned || !noticesOn || battery <= 0 || !batteryAlarmOn) return { warned, message: null };
  return { warned: true, message: `Gateway battery is low (${battery}%).` };
}

export interface WateringAlert {
  title: string;
  message: string;
  infoOnly: boolean;
}

/** The first reading is only recorded; each later change may raise its notice. */
export function stepWatering(
  previous: boolean | undefined,
  watering: unknown,
  noticesOn: boolean,
  valveAlarmOn: boolean,
  postureLabel: string,
): { previous: boolean | undefined; alert: WateringAlert | null } {
  if (typeof watering !== 'boolean') return { previous, alert: null };
  if (previous === undefined || previous === watering || !noticesOn) return { previous: watering, alert: null };
  if (!watering) return { previous: watering, alert: { title: 'Water Valve Closed', message: 'Water flow has stopped.', infoOnly: true } };
  const alert = valveAlarmOn
    ? { title: 'Water Valve Opened', message: `Water flow has started — and the vessel is in ${postureLabel} mode.`, infoOnly: false }
    : { title: 'Water Valve Opened', message: 'Water flow has started.', infoOnly: true };
  return { previous: watering, alert };
}

// ---- The watcher ----------------------------------------------------------------------------

export type ValveStopReason = 'manual' | 'limit' | 'flood';

export interface ValveWatchInputs {
  /** The valve this card watches: a later card of the same valve inherits its link alarm. */
  valveKey?: string;
  isWatering: boolean | null | undefined;
  lastUpdated?: number | null;
  battery: number | null | undefined;
  isRfLinked: boolean | null | undefined;
  rfDownSince: number | null | undefined;
  /** The card's notice switches (its push destination's categories). */
  notify: { lowBattery: boolean; watering: boolean };
  triggerAlert(title: string, message: string, infoOnly?: boolean, options?: AlertOptions): void;
  playSynthesizedAlarm(sound: AlarmSound, category?: string): void;
  /**
   * The card's demo flood sensor reports a flood (the event simulator on the demo vessel):
   * its turning true is handled as a genuine flood event.
   */
  simulatedFlood?: boolean;
  /** The card's stop command; a flood stops with reason "limit", which needs no control right. */
  executeStopCommand(reason: ValveStopReason): unknown;
}

export interface ValveWatcherDeps {
  clock?: Clock;
  listen?: typeof listenNative;
  /** The link-loss threshold (default the vessel's "device" offline threshold). */
  thresholdMs?: () => number;
  isGenuine?: (payload: unknown) => boolean;
  /** The flood state changed (the card shows it). */
  onFlood?: (flooded: boolean) => void;
  warn?: (what: string, failure: unknown) => void;
}

export interface ValveWatcher {
  update(inputs: ValveWatchInputs): void;
  stop(): void;
}

export function createValveWatcher(initial: ValveWatchInputs, deps: ValveWatcherDeps = {}): ValveWatcher {
  const clock = deps.clock ?? systemClock;
  const listen = deps.listen ?? listenNative;
  const thresholdMs = deps.thresholdMs ?? (() => getOfflineThresholdMs('device'));
  const isGenuine = deps.isGenuine ?? ((p: unknown) => isGenuineLocalEvent(p));
  const warn = deps.warn ?? ((what: string, failure: unknown) => console.error(what, failure));

  let inputs = initial;
  let stopped = false;
  const key = initial.valveKey ?? '';
  let link: LinkState = INITIAL_LINK_STATE;
  if (key && linkAlarmsLeftStanding.delete(key)) link = { downSeenAt: null, raised: true };
  let batteryWarned = false;
  let watering: boolean | undefined;
  let timer: TimerHandle | null = null;
  let unlisten: (() => void) | null = null;

  function onFloodEvent(payload: unknown): void {
    if (stopped || !isGenuine(payload)) return;
    raiseFlood();
  }

  function raiseFlood(): void {
    const card = inputs;
    deps.onFlood?.(true);
    try {
      if (modeAlarmEnabled('flood')) {
        // Judged as a flood by quiet mode, so "non_emergency" never silences it.
        card.playSynthesizedAlarm('siren', 'flood');
        card.triggerAlert(FLOOD_ALERT_TITLE, FLOOD_ALERT_MESSAGE, false, { category: 'flood', latch: true });
      }
    } catch (failure) {
      warn('Flood alert failed:', failure);
    } finally {
      // Whatever happened to the alert, the water stops.
      try {
        Promise.resolve(card.executeStopCommand('flood')).catch((failure: unknown) => warn('Flood stop failed:', failure));
      } catch (failure) {
        warn('Flood stop failed:', failure);
      }
    }
  }

  function checkLink(): void {
    const r = stepLink(link, inputs.isRfLinked, inputs.rfDownSince, clock.now(), thresholdMs());
    link = r.state;
    if (r.action.kind === 'raise') setWatchAlarm('offline', LINK_LOST_MESSAGE, r.action.since);
    else if (r.action.kind === 'clear') setWatchAlarm('offline', null, clock.now());
  }

  function schedule(): void {
    timer = clock.setTimeout(() => {
      timer = null;
      if (stopped) return;
      checkLink();
      schedule();
    }, LINK_CHECK_MS);
  }

  function readings(): void {
    const b = stepBattery(batteryWarned, inputs.battery, inputs.notify.lowBattery, modeAlarmEnabled('battery'));
    batteryWarned = b.warned;
    if (b.message) inputs.triggerAlert('Low Battery', b.message, true, { category: 'battery' });
    const w = stepWatering(
      watering,
      inputs.isWatering,
      inputs.notify.watering,
      modeAlarmEnabled('valve'),
      PRESENCE_MODE_LABELS[currentPosture()],
    );
    watering = w.previous;
    if (w.alert) inputs.triggerAlert(w.alert.title, w.alert.message, w.alert.infoOnly, { category: 'water' });
  }

  try {
    listen<unknown>(FLOOD_ALARM_EVENT, (e) => onFloodEvent(e.payload)).then(
      (end) => {
        if (stopped) end();
        else unlisten = end;
      },
      (failure: unknown) => warn('Failed to setup flood listener:', failure),
    );
  } catch (failure) {
    warn('Failed to setup flood listener:', failure);
  }
  checkLink();
  readings();
  schedule();

  return {
    update(next) {
      if (stopped) return;
      const before = inputs;
      inputs = next;
      if (next.simulatedFlood === true && before.simulatedFlood !== true) raiseFlood();
      if (next.isRfLinked !== before.isRfLinked || next.rfDownSince !== before.rfDownSince) checkLink();
      if (
        next.battery !== before.battery ||
        next.isWatering !== before.isWatering ||
        next.notify.lowBattery !== before.notify.lowBattery ||
        next.notify.watering !== before.notify.watering
      ) {
        readings();
      }
    },
    stop() {
      stopped = true;
      if (timer !== null) clock.clearTimeout(timer);
      timer = null;
      unlisten?.();
      unlisten = null;
      // The watch going away does not bring the valve back: the alarm stands until a watch of
      // this valve sees the link again.
      if (link.raised && key) linkAlarmsLeftStanding.add(key);
    },
  };
}
