// Opening and closing one valve. A command goes through the vessel's hub (its LAN door, or
// the cloud relay, which may hold it until an offline hub reconnects). An open command is
// never sent to the LinkTap gateway: if no hub takes it, it fails and says so. A stop
// always has the gateway as its last route when this build can reach the LAN.
//
// The engine below is plain TypeScript on an injected clock; `useValveCommands` mounts it
// in a card. It also owns the run flags the poller shares (the expected watering state and
// when the last command went out), and the delayed starts that a stop or a flood cancels.

import { useEffect, useRef, useState } from 'react';

import type { TimerHandle } from '../../core/base/clock';
import { getWebStorage } from '../../core/base/webStorage';
import { extractJsonFromMaybeHtml, type BasicResponse } from '../../shell/index';
import { hubErrorText, isHoldPending, type HeldAck, type HeldView } from '../../hub/index';
import { HeldTracker, type HeldAction, type HeldDisplay, type HeldEnd } from './heldTracker';
import {
  UNLIMITED_LITRES,
  VALVE_MAX_MINUTES,
  VALVE_TEXT,
  gatewayRefusedText,
  hubCouldNotRun,
  hubSuccessLine,
  startFailedLine,
  stopFailedLine,
  type ValveLog,
} from './valveConstants';
import { type ValveEnvironment } from './valveEnvironment';
import { commandTimeoutMs, writeRunRecord } from './valveReadings';
import { routeValveCommandViaHub, sendValveCommandViaRelay, type HubRouteResult } from './valveRoute';
import { valveGatewayTarget, vesselHasHubOrAgent, type GatewayTarget } from './valveRouting';
import { messageOf } from '../../core/base/guards';
import { devicesEnvironment } from '../devicesEnvironment';

export type CommandLoading = 'start' | 'stop' | false;
export type StopReason = 'manual' | 'limit' | 'flood';

export const STOP_LOG_LINES: Readonly<Record<StopReason, string>> = {
  manual: VALVE_TEXT.stopManual,
  limit: VALVE_TEXT.stopLimit,
  flood: VALVE_TEXT.stopFlood,
};

/** The run state the command engine and the poller share. */
export interface RunFlags {
  /** The state the last command asked for, until a reading confirms it (null: none pending). */
  expectedWatering: boolean | null;
  lastCommandAt: number;
  /** When the last open went out (the countdown counts from it). */
  lastOpenAt: number;
  /** The current run was started by this app (or its run record says so). */
  runIsApp: boolean;
  /** The app's wash-down timer: when it passes, the Normal Run takes over (null: none). */
  washdownUntil: number | null;
  /** This app sent a stop since the last open; such a stop never auto-restarts the run. */
  appStopSent: boolean;
}

export interface ValveCommandInputs {
  gatewayIp: string;
  gatewayId: string;
  valveKey: string;
  /** The card's poll interval (the command time-out is derived from it). */
  pollIntervalMs: number;
  canControl: boolean;
  log: ValveLog;
  setError(message: string | null): void;
  /** The card's targets for the run: seconds and litres. */
  setTargets(durationSecs: number, volumeL: number): void;
  /** The run's volume and time offsets go back to 0. */
  resetRunCounters(): void;
  requestRefresh(): void;
  /** The vessel is flooded: nothing may open the valve. */
  isFlooded(): boolean;
}

export type StartOutcome =
  | { kind: 'ran' }
  | { kind: 'held'; id: string }
  | { kind: 'failed'; error: string }
  | { kind: 'refused'; error: string }
  /** A stop was sent while this open was on its way: the stop wins. */
  | { kind: 'superseded' };

export type StopOutcome =
  | { kind: 'stopped'; via: 'hub' | 'gateway' }
  /** No road delivered it yet: it is held here and tried again (or the relay holds it for the hub). */
  | { kind: 'held'; id: string }
  | { kind: 'failed'; error: string }
  | { kind: 'refused'; error: string };

/** How a held command the engine sent finally ended (the flood overlay follows stops). */
export interface HeldOutcome {
  id: string;
  action: HeldAction;
  ok: boolean;
}

/** A stop held on this device because no road delivered it: when it is tried next. */
export type StopRetryDisplay = null | { id: string; nextTryAt: number };

export interface ValveCommandState {
  isCommandLoading: CommandLoading;
  valveHold: HeldDisplay;
  stopRetry: StopRetryDisplay;
}

const REFRESH_AFTER_MS = 2500;
/** A held stop is tried again on every road this often until one delivers it. */
export const STOP_RETRY_MS = 5000;

type GatewayResult = { ok: true } | { ok: false; error: string };

interface StopHold {
  id: string;
  /** A manual stop among those held: the relay may hold it for the hub too. */
  manual: boolean;
  timer: TimerHandle | null;
}

/** The open command's body: a cap of 0 (no cap) makes it a wash-down run. */
export function openCommandBody(minutes: number, litres: number, resumeNormal: boolean): Record<string, unknown> {
  const cap = litres >= UNLIMITED_LITRES ? 0 : Math.max(0, Math.round(litres));
  const mode = cap === 0 ? 'washdown' : 'normal';
  const body: Record<string, unknown> = { durationSecs: Math.round(minutes * 60) };
  if (cap > 0) body.volumeCapL = cap;
  body.mode = mode;
  if (resumeNormal && mode === 'washdown') body.resumeNormal = true;
  return body;
}

/**
 * The gateway's refusal in its answer, or null. The raw gateway path reports status 200
 * for any answer, so the body decides: JSON with a `ret` other than 0 is a refusal (a
 * wrong gateway or device id, for example); `ret` 0, no `ret`, or no JSON is success.
 */
export function gatewayRefusal(body: string): string | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(extractJsonFromMaybeHtml(body.trim()));
  } catch {
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
  if (!Object.prototype.hasOwnProperty.call(parsed, 'ret')) return null;
  const ret = (parsed as { ret: unknown }).ret;
  return Number(ret) === 0 && ret !== null && ret !== '' ? null : gatewayRefusedText(ret);
}

const deliveredOk = (view: HeldView): boolean => view.status === undefined || (view.status >= 200 && view.status <= 299);

export class ValveCommandEngine {
  readonly flags: RunFlags = {
    expectedWatering: null,
    lastCommandAt: 0,
    lastOpenAt: 0,
    runIsApp: false,
    washdownUntil: null,
    appStopSent: false,
  };
  private commandState: ValveCommandState = { isCommandLoading: false, valveHold: null, stopRetry: null };
  private readonly listeners = new Set<(s: ValveCommandState) => void>();
  private readonly heldListeners = new Set<(o: HeldOutcome) => void>();
  private timeout: TimerHandle | null = null;
  private readonly timers = new Set<TimerHandle>();
  private readonly delayed = new Map<TimerHandle, () => void>();
  private held: HeldTracker;
  private recovered = false;
  private disposed = false;
  /** Counts the stops sent: an open answered after a later stop was sent is late. */
  private stopsSent = 0;
  private lastStopReason: StopReason = 'manual';
  private stopHold: StopHold | null = null;
  private stopHolds = 0;

  constructor(
    private latestInputs: ValveCommandInputs,
    private readonly env: () => ValveEnvironment = () => devicesEnvironment().valves,
  ) {
    this.held = this.newTracker();
  }

  private newTracker(): HeldTracker {
    return new HeldTracker({
      env: this.env,
      vid: () => this.env().activeVid(),
      log: (type, message) => this.latestInputs.log(type, message),
      onDisplay: (valveHold) => this.setState({ valveHold }),
    });
  }

  /** Brings a disposed engine back (a card mounted again, as React's strict mode does). */
  revive(): void {
    if (!this.disposed) return;
    this.disposed = false;
    this.held = this.newTracker();
  }

  get inputs(): ValveCommandInputs {
    return this.latestInputs;
  }

  setInputs(inputs: ValveCommandInputs): void {
    this.latestInputs = inputs;
  }

  get state(): ValveCommandState {
    return this.commandState;
  }

  subscribe(fn: (s: ValveCommandState) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  onHeldOutcome(fn: (o: HeldOutcome) => void): () => void {
    this.heldListeners.add(fn);
    return () => this.heldListeners.delete(fn);
  }

  private setState(patch: Partial<ValveCommandState>): void {
    this.commandState = { ...this.commandState, ...patch };
    if (this.disposed) return;
    for (const fn of [...this.listeners]) fn(this.commandState);
  }

  private get clock() {
    return this.env().clock;
  }

  private later(ms: number, fn: () => void): TimerHandle {
    const h = this.clock.setTimeout(() => {
      this.timers.delete(h);
      if (!this.disposed) fn();
    }, ms);
    this.timers.add(h);
    return h;
  }

  private clearTimer(h: TimerHandle | null): void {
    if (h === null) return;
    this.clock.clearTimeout(h);
    this.timers.delete(h);
  }

  // ---- Timers shared with the poller ------------------------------------------------------

  /** Arms the command time-out: an unconfirmed expected state is dropped when it passes. */
  private armTimeout(): void {
    this.clearTimer(this.timeout);
    this.timeout = this.later(commandTimeoutMs(this.latestInputs.pollIntervalMs), () => {
      this.timeout = null;
      if (this.flags.expectedWatering !== null) {
        this.flags.expectedWatering = null;
        this.setState({ isCommandLoading: false });
      }
    });
  }

  private clearPending(): void {
    this.clearTimer(this.timeout);
    this.timeout = null;
    this.flags.expectedWatering = null;
    this.setState({ isCommandLoading: false });
  }

  /** A reading confirmed the command: the expected state and the command state end. */
  confirm(): void {
    this.clearPending();
  }

  private completed(): void {
    this.armTimeout();
    this.later(REFRESH_AFTER_MS, () => this.latestInputs.requestRefresh());
  }

  /**
   * Runs `fn` after `ms` unless a stop or a flood cancels it first. Tank fills with a delay
   * and the auto-restart of the Normal Run wait here, so neither can re-open a valve that
   * was told to stop meanwhile.
   */
  scheduleDelayedStart(ms: number, fn: () => void): void {
    const h = this.later(ms, () => {
      this.delayed.delete(h);
      fn();
    });
    this.delayed.set(h, fn);
  }

  hasDelayedStart(): boolean {
    return this.delayed.size > 0;
  }

  /** Cancels every pending delayed start; answers how many there were. */
  cancelDelayedStarts(): number {
    const n = this.delayed.size;
    for (const h of this.delayed.keys()) this.clearTimer(h);
    this.delayed.clear();
    return n;
  }

  /** A flood was detected: pending starts go, and a run the app meant to resume does not. */
  onFlood(): void {
    if (this.cancelDelayedStarts() > 0) this.latestInputs.log('warning', VALVE_TEXT.delayedStartFlood);
    this.flags.washdownUntil = null;
    this.cancelHeldOpen();
  }

  /**
   * An open the relay still holds for an offline hub would open the valve whenever the hub
   * comes back; a stop (or a flood) must not leave one waiting. A stop that is itself held
   * replaces it in the cloud, but the limit and flood stops are not held, so it is cancelled.
   */
  private cancelHeldOpen(): void {
    if (this.held.trackedAction === 'open') void this.held.cancel();
  }

  // ---- Held commands -----------------------------------------------------------------------

  private trackHeld(
    held: { id: string; action: string; until: number },
    action: HeldAction,
    keepState: boolean,
    onDelivered: (view: HeldView) => void,
  ): void {
    if (!keepState) this.clearPending();
    const stopsAtTrack = this.stopsSent;
    this.held.track({
      id: held.id,
      action,
      until: held.until,
      onEnd: (end: HeldEnd) => {
        // A stop held here reports for itself; the relay's copy of it only ends it when delivered.
        const ownedByStopHold = action === 'close' && this.stopHold !== null;
        if (end.state === 'delivered' && action === 'open' && this.stopsSent !== stopsAtTrack) {
          // A stop went out after this open: the valve must end closed, so the stop goes again.
          this.emitHeld({ id: held.id, action, ok: false });
          this.latestInputs.log('info', VALVE_TEXT.stopAfterLateStart);
          void this.resendStop();
          return;
        }
        if (end.state === 'delivered') {
          this.flags.lastCommandAt = this.clock.now();
          this.flags.expectedWatering = action === 'open';
          this.setState({ isCommandLoading: action === 'open' ? 'start' : 'stop' });
          this.armTimeout();
          onDelivered(end.view);
          if (!ownedByStopHold) this.emitHeld({ id: held.id, action, ok: deliveredOk(end.view) });
        } else if (!ownedByStopHold) {
          this.emitHeld({ id: held.id, action, ok: false });
        }
      },
    });
  }

  private emitHeld(o: HeldOutcome): void {
    for (const fn of [...this.heldListeners]) fn(o);
  }

  /** Cancel on the card: the relay's hold and a stop held here both end. */
  cancelValveHold(): Promise<void> {
    this.endStopHold('cancelled');
    return this.held.cancel();
  }

  dismissValveHold(): void {
    this.held.dismiss();
  }

  /**
   * Once per card, at the first moment the page is visible: a command the cloud still
   * holds for this valve (sent from an earlier page) is tracked again.
   */
  async recoverHeld(): Promise<void> {
    const env = this.env();
    if (this.recovered || !env.isVisible()) return;
    this.recovered = true;
    if (!this.latestInputs.canControl || env.isDemoVessel() || !vesselHasHubOrAgent(env.devices())) return;
    const list = await env.hub.listHeldCommands(env.activeVid(), env.hubContext());
    if (!list || this.disposed || this.held.trackedId) return;
    const key = this.latestInputs.valveKey;
    const pending = list
      .filter((v) => v.devId === key && isHoldPending(v.state))
      .sort((a, b) => b.heldAt - a.heldAt)[0];
    if (!pending) return;
    this.trackHeld(pending, pending.action, false, (view) => {
      if (deliveredOk(view)) this.latestInputs.log('success', hubSuccessLine(pending.action));
      else this.latestInputs.log('warning', hubCouldNotRun(hubErrorText(view.status ?? 0, view.body)));
      this.latestInputs.requestRefresh();
    });
  }

  // ---- Open --------------------------------------------------------------------------------

  /** The user's open: needs the right to control devices, and may be held for the hub. */
  executeStartCommand(minutes: number, litres: number, resumeNormal = false): Promise<StartOutcome> {
    if (!this.latestInputs.canControl) {
      this.flags.washdownUntil = null;
      this.latestInputs.log('warning', VALVE_TEXT.monitorOnlyLog);
      return Promise.resolve({ kind: 'refused', error: VALVE_TEXT.monitorOnlyLog });
    }
    return this.start(minutes, litres, resumeNormal, true);
  }

  /** The app's own open (auto-restart, take-over, wash-down resume): no role check, never held. */
  executeStartCommandRaw(minutes: number, litres: number, resumeNormal = false): Promise<StartOutcome> {
    return this.start(minutes, litres, resumeNormal, false);
  }

  private async start(minutes: number, litres: number, resumeNormal: boolean, holdAllowed: boolean): Promise<StartOutcome> {
    const inputs = this.latestInputs;
    if (inputs.isFlooded()) {
      this.flags.washdownUntil = null;
      inputs.log('warning', VALVE_TEXT.floodOpenRefused);
      return { kind: 'refused', error: VALVE_TEXT.floodOpenRefused };
    }
    // The member's newer open replaces a stop still held here; the app's own opens (a
    // take-over, an auto-restart) never do, and wait until the stop is delivered.
    if (this.stopHold && !holdAllowed) return { kind: 'refused', error: VALVE_TEXT.stopHeldWaiting };
    const stopsAtStart = this.stopsSent;
    this.endStopHold('superseded');
    if (minutes > VALVE_MAX_MINUTES) {
      inputs.log(
        'info',
        `Requested ${minutes} min exceeds the gateway's ${VALVE_MAX_MINUTES}-minute maximum — running for ${VALVE_MAX_MINUTES} minutes.`,
      );
      minutes = VALVE_MAX_MINUTES;
    }
    const now = this.clock.now();
    inputs.setTargets(minutes * 60, litres);
    inputs.resetRunCounters();
    Object.assign(this.flags, { expectedWatering: true, runIsApp: true, lastCommandAt: now, lastOpenAt: now, appStopSent: false });
    writeRunRecord(inputs.valveKey, { startedAt: now, targetVolumeL: litres, durationMins: minutes }, getWebStorage());
    this.setState({ isCommandLoading: 'start' });
    // The limit is logged whole, as the card shows it and the valve is sent it (a limit set in
    // gallons is a long fraction of litres).
    inputs.log('info', `Sending API command: START watering. Duration: ${minutes}m, Limit: ${Math.round(litres)} L`);

    const body = openCommandBody(minutes, litres, resumeNormal);
    const log = (type: Parameters<ValveLog>[0], message: string) => this.latestInputs.log(type, message);
    let r: HubRouteResult = await routeValveCommandViaHub('open', inputs.valveKey, body, holdAllowed, { log, env: this.env() });
    if (r.kind === 'down') {
      const reason = r.reason;
      r = await sendValveCommandViaRelay('open', inputs.valveKey, body, { env: this.env() });
      if (r.kind === 'ran') log('success', hubSuccessLine('open'));
      else if (r.kind === 'not-run') log('info', reason);
    }
    if (this.disposed) return { kind: 'failed', error: 'The card was closed.' };
    if (this.stopsSent !== stopsAtStart) return this.lateStart(r);

    if (r.kind === 'ran') {
      this.startSucceeded(body);
      return { kind: 'ran' };
    }
    if (r.kind === 'held') {
      this.trackHeld(r.held, 'open', false, (view) => {
        if (deliveredOk(view)) {
          log('success', hubSuccessLine('open'));
          this.startSucceeded(body);
        } else {
          log('warning', hubCouldNotRun(hubErrorText(view.status ?? 0, view.body)));
          this.startFailed();
        }
      });
      return { kind: 'held', id: r.held.id };
    }
    return this.startFailed();
  }

  /**
   * An open answered after a stop was sent: the stop wins. Nothing of the open's success is
   * taken (the expected state stays closed); an open that ran is followed by the stop again,
   * in case the hub ran the two the other way round, and one the relay holds is cancelled.
   */
  private lateStart(r: HubRouteResult): StartOutcome {
    if (r.kind === 'ran') {
      this.latestInputs.log('info', VALVE_TEXT.stopAfterLateStart);
      void this.resendStop();
    } else if (r.kind === 'held') {
      void this.cancelLateHeldOpen(r.held.id);
    }
    return { kind: 'superseded' };
  }

  private async cancelLateHeldOpen(id: string): Promise<void> {
    const env = this.env();
    const c = await env.hub.cancelHeldCommand(env.activeVid(), id, env.hubContext()).catch(() => ({ kind: 'error' as const }));
    if (this.disposed || c.kind === 'cancelled' || c.kind === 'unknown') return;
    // Delivered already, or the cancel did not get through: a newer stop replaces it.
    this.latestInputs.log('info', VALVE_TEXT.stopAfterLateStart);
    await this.resendStop();
  }

  private startSucceeded(body: Record<string, unknown>): void {
    // The hub resumes the Normal Run itself after a wash-down sent with resumeNormal.
    if (body.resumeNormal === true) this.flags.washdownUntil = null;
    this.completed();
  }

  private startFailed(): StartOutcome {
    // A wash-down that never started must not hand over to the Normal Run later.
    this.flags.washdownUntil = null;
    const line = startFailedLine(VALVE_TEXT.openNotTaken);
    this.latestInputs.log('danger', line);
    this.latestInputs.setError(line);
    this.clearPending();
    return { kind: 'failed', error: VALVE_TEXT.openNotTaken };
  }

  // ---- Close -------------------------------------------------------------------------------

  async executeStopCommand(reason: StopReason): Promise<StopOutcome> {
    const inputs = this.latestInputs;
    if (reason === 'manual' && !inputs.canControl) {
      inputs.log('warning', VALVE_TEXT.monitorOnlyLog);
      return { kind: 'refused', error: VALVE_TEXT.monitorOnlyLog };
    }
    if (this.cancelDelayedStarts() > 0) inputs.log('info', VALVE_TEXT.delayedStartCancelled);
    this.cancelHeldOpen();
    // The volume limit, seen again on every reading, joins a stop already held here quietly.
    if (reason === 'limit' && this.stopHold) return { kind: 'held', id: this.stopHold.id };
    inputs.log('warning', STOP_LOG_LINES[reason]);
    this.flags.washdownUntil = null;
    this.flags.appStopSent = true;
    return this.sendStop(reason);
  }

  /** The stop again, after an open that was answered late (no new reason is logged). */
  private resendStop(): Promise<StopOutcome> {
    if (this.disposed) return Promise.resolve({ kind: 'failed', error: 'The card was closed.' });
    return this.sendStop(this.lastStopReason);
  }

  private beginStop(): void {
    this.flags.expectedWatering = false;
    this.flags.lastCommandAt = this.clock.now();
    this.setState({ isCommandLoading: 'stop' });
  }

  /** This valve's own gateway, read from its record when the stop goes out. */
  private gatewayTarget(): GatewayTarget {
    const inputs = this.latestInputs;
    return valveGatewayTarget(inputs.valveKey, this.env().devices(), { ip: inputs.gatewayIp, id: inputs.gatewayId });
  }

  /**
   * One stop on every road: the hub (its LAN door, or the relay, which may hold it for an
   * offline hub) and this valve's gateway. A stop that no road delivered is held here and
   * tried again on every road until one delivers it.
   */
  private async sendStop(reason: StopReason): Promise<StopOutcome> {
    this.stopsSent++;
    this.lastStopReason = reason;
    this.beginStop();
    const env = this.env();
    const log = (type: Parameters<ValveLog>[0], message: string) => this.latestInputs.log(type, message);
    const gateway = this.gatewayTarget();
    const gatewayUsable = env.canDialLan() && gateway.ip !== '';
    const key = this.latestInputs.valveKey;
    const manual = reason === 'manual';

    const r = await routeValveCommandViaHub('close', key, {}, manual, { log, env });
    if (this.disposed) return { kind: 'failed', error: 'The card was closed.' };

    let hubRan = r.kind === 'ran';
    let relayHeld: HeldAck | null = r.kind === 'held' ? r.held : null;
    let gw: GatewayResult | null = null;
    if (r.kind === 'held' && gatewayUsable) gw = await this.gatewayStop(gateway);
    else if (r.kind === 'down') {
      // The relay may hold the stop for the hub; the gateway, when there is one, gets it now.
      const relay = sendValveCommandViaRelay('close', key, {}, { env });
      if (gatewayUsable) {
        log('info', r.reason);
        gw = await this.gatewayStop(gateway);
      }
      const rr = await relay;
      if (rr.kind === 'held') relayHeld = rr.held;
      else if (rr.kind === 'ran') {
        log('success', hubSuccessLine('close'));
        hubRan = true;
      }
      if (!gatewayUsable && !hubRan && !relayHeld) {
        log('info', r.reason);
        gw = await this.gatewayStop(gateway);
      }
    } else if (r.kind === 'not-run') gw = await this.gatewayStop(gateway);
    if (this.disposed) return { kind: 'failed', error: 'The card was closed.' };

    const delivered = hubRan || gw?.ok === true;
    if (gw && !gw.ok) this.stopFailedLine(gw.error);
    if (relayHeld) this.trackHeld(relayHeld, 'close', delivered, this.closeDelivered());
    if (delivered) {
      this.stopDelivered();
      this.completed();
      return { kind: 'stopped', via: gw?.ok === true ? 'gateway' : 'hub' };
    }
    // The relay's waiting line says it when the relay holds it; otherwise this device's does.
    return this.holdStop(manual, relayHeld === null);
  }

  /** What a stop the relay held does when the hub took it. */
  private closeDelivered(): (view: HeldView) => void {
    return (view) => {
      const log = this.latestInputs.log;
      if (deliveredOk(view)) {
        log('success', hubSuccessLine('close'));
        this.stopDelivered();
        this.completed();
      } else {
        log('warning', hubCouldNotRun(hubErrorText(view.status ?? 0, view.body)));
        // The hub refused it: a stop held here goes on trying the other roads.
        if (this.stopHold) this.clearPending();
      }
    };
  }

  // ---- A stop held on this device ----------------------------------------------------------

  private holdStop(manual: boolean, announce: boolean): StopOutcome {
    this.clearPending();
    if (!this.stopHold) {
      this.stopHold = { id: `stop_here_${++this.stopHolds}`, manual, timer: null };
      if (announce) this.latestInputs.log('info', VALVE_TEXT.stopHeldWaiting);
    } else {
      this.stopHold.manual ||= manual;
    }
    this.scheduleStopRetry(this.stopHold);
    return { kind: 'held', id: this.stopHold.id };
  }

  private scheduleStopRetry(hold: StopHold): void {
    this.clearTimer(hold.timer);
    hold.timer = this.later(STOP_RETRY_MS, () => {
      hold.timer = null;
      void this.retryStop(hold);
    });
    this.setState({ stopRetry: { id: hold.id, nextTryAt: this.clock.now() + STOP_RETRY_MS } });
  }

  /** One more try of a held stop on every road; quiet until one delivers it. */
  private async retryStop(hold: StopHold): Promise<void> {
    if (this.disposed || this.stopHold !== hold) return;
    const env = this.env();
    const key = this.latestInputs.valveKey;
    const quiet: ValveLog = () => {};
    const relayWaiting = this.held.trackedAction === 'close';
    let via: 'hub' | 'gateway' | null = null;
    try {
      const r = await routeValveCommandViaHub('close', key, {}, hold.manual && !relayWaiting, { log: quiet, env });
      let relayHeld: HeldAck | null = r.kind === 'held' ? r.held : null;
      if (r.kind === 'ran') via = 'hub';
      else if (r.kind === 'down') {
        const rr = await sendValveCommandViaRelay('close', key, {}, { env });
        if (rr.kind === 'ran') via = 'hub';
        else if (rr.kind === 'held') relayHeld = rr.held;
      }
      if (this.disposed || this.stopHold !== hold) return;
      if (relayHeld && !relayWaiting) this.trackHeld(relayHeld, 'close', false, this.closeDelivered());
      const gateway = this.gatewayTarget();
      if (via === null && env.canDialLan() && gateway.ip !== '') {
        if ((await this.gatewayStop(gateway)).ok) via = 'gateway';
      }
    } catch {
      // A road that throws counts as not delivered: the next try comes as usual.
    }
    if (this.disposed || this.stopHold !== hold) return;
    if (via === null) return this.scheduleStopRetry(hold);
    if (via === 'hub') this.latestInputs.log('success', hubSuccessLine('close'));
    this.beginStop();
    this.stopDelivered();
    this.completed();
  }

  /** A road delivered the stop: a stop held here ends, reported as delivered. */
  private stopDelivered(): void {
    const hold = this.stopHold;
    if (!hold) return;
    this.clearTimer(hold.timer);
    this.stopHold = null;
    this.setState({ stopRetry: null });
    // The failure the card showed when the stop was held is over.
    this.latestInputs.setError(null);
    this.emitHeld({ id: hold.id, action: 'close', ok: true });
  }

  /** A stop held here ends undelivered: cancelled on the card, or replaced by a newer open. */
  private endStopHold(kind: 'cancelled' | 'superseded'): void {
    const hold = this.stopHold;
    if (!hold) return;
    this.clearTimer(hold.timer);
    this.stopHold = null;
    this.setState({ stopRetry: null });
    this.latestInputs.log('info', kind === 'cancelled' ? VALVE_TEXT.heldCancelled : VALVE_TEXT.heldSuperseded);
    this.emitHeld({ id: hold.id, action: 'close', ok: false });
  }

  /** The stop straight to this valve's LinkTap gateway (command 7), the last road of every stop. */
  private async gatewayStop(gateway: GatewayTarget): Promise<GatewayResult> {
    const env = this.env();
    try {
      if (!env.canDialLan()) throw new Error(VALVE_TEXT.browserUndelivered);
      if (gateway.ip === '') throw new Error(VALVE_TEXT.noRoute);
      const payload = JSON.stringify({ cmd: 7, gw_id: gateway.id, dev_id: this.latestInputs.valveKey });
      const res: BasicResponse = await env.gatewayPost(`http://${gateway.ip}/api.shtml`, payload);
      if (!res.ok) throw new Error(`Local HTTP Error ${res.status}`);
      const refusal = gatewayRefusal(await res.text().catch(() => ''));
      if (refusal) throw new Error(refusal);
      if (!this.disposed) this.latestInputs.log('success', VALVE_TEXT.gatewayReceived);
      return { ok: true };
    } catch (e) {
      return { ok: false, error: messageOf(e) };
    }
  }

  /** The stop's failure on the card: the log line and the card's error. */
  private stopFailedLine(message: string): void {
    const line = stopFailedLine(message);
    this.latestInputs.log('danger', line);
    this.latestInputs.setError(line);
  }

  dispose(): void {
    this.disposed = true;
    this.stopHold = null;
    this.held.dispose();
    for (const h of [...this.timers]) this.clock.clearTimeout(h);
    this.timers.clear();
    this.delayed.clear();
    this.timeout = null;
  }
}

export interface UseValveCommandsResult extends ValveCommandState {
  executeStartCommand: ValveCommandEngine['executeStartCommand'];
  executeStartCommandRaw: ValveCommandEngine['executeStartCommandRaw'];
  executeStopCommand: ValveCommandEngine['executeStopCommand'];
  cancelValveHold(): void;
  dismissValveHold(): void;
  /** The shared run flags (a live object: read it when needed, do not copy it). */
  flags: RunFlags;
  engine: ValveCommandEngine;
}

/** The command engine of one valve's watch; the inputs are re-read on every render. */
export function useValveCommands(inputs: ValveCommandInputs): UseValveCommandsResult {
  const [engine] = useState(() => new ValveCommandEngine(inputs));
  engine.setInputs(inputs);
  const [state, setState] = useState(engine.state);
  const engineRef = useRef(engine);

  useEffect(() => {
    const e = engineRef.current;
    e.revive();
    const unsubscribe = e.subscribe(setState);
    const env = devicesEnvironment().valves;
    const tryRecover = () => void e.recoverHeld();
    tryRecover();
    const stopVisibility = env.onVisibilityChange(tryRecover);
    return () => {
      unsubscribe();
      stopVisibility();
      e.dispose();
    };
  }, []);

  return {
    ...state,
    executeStartCommand: (m, l, r) => engine.executeStartCommand(m, l, r),
    executeStartCommandRaw: (m, l, r) => engine.executeStartCommandRaw(m, l, r),
    executeStopCommand: (reason) => engine.executeStopCommand(reason),
    cancelValveHold: () => void engine.cancelValveHold(),
    dismissValveHold: () => engine.dismissValveHold(),
    flags: engine.flags,
    engine,
  };
}
