// The alarm watcher every valve's watch runs: a radio link that stays down raises the
// "offline" watch alarm; a low gateway battery and the valve opening or closing raise their
// notices. The rules are pure steps below; the watcher drives them from the valve's readings
// and a 15 s check. Floods are the flood watch's (floodWatch.ts): the valve's watch closes
// the valve from its episodes.

import { systemClock, type Clock, type TimerHandle } from '../base/clock';
import type { AlarmSound } from './alarmPrefs';
import type { AlertOptions } from './alertPlan';
import { getOfflineThresholdMs } from './offline';
import { currentPosture, modeAlarmEnabled } from './needs';
import { PRESENCE_MODE_LABELS, setWatchAlarm } from './postureSeam';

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
}

export interface ValveWatcherDeps {
  clock?: Clock;
  /** The link-loss threshold (default the vessel's "device" offline threshold). */
  thresholdMs?: () => number;
}

export interface ValveWatcher {
  update(inputs: ValveWatchInputs): void;
  stop(): void;
}

export function createValveWatcher(initial: ValveWatchInputs, deps: ValveWatcherDeps = {}): ValveWatcher {
  const clock = deps.clock ?? systemClock;
  const thresholdMs = deps.thresholdMs ?? (() => getOfflineThresholdMs('device'));

  let inputs = initial;
  let stopped = false;
  const key = initial.valveKey ?? '';
  let link: LinkState = INITIAL_LINK_STATE;
  if (key && linkAlarmsLeftStanding.delete(key)) link = { downSeenAt: null, raised: true };
  let batteryWarned = false;
  let watering: boolean | undefined;
  let timer: TimerHandle | null = null;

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

  checkLink();
  readings();
  schedule();

  return {
    update(next) {
      if (stopped) return;
      const before = inputs;
      inputs = next;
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
      // The watch going away does not bring the valve back: the alarm stands until a watch of
      // this valve sees the link again.
      if (link.raised && key) linkAlarmsLeftStanding.add(key);
    },
  };
}
