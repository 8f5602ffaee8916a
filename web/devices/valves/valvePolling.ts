// Watching one valve: the hub's long poll of the valve state (a change reaches the card
// within about half a second), the cloud's live document as the fall-back, and what each
// reading means for the run: confirmation of a pending command, the software volume limit,
// auto-restart of the Normal Run, the take-over of a run started elsewhere, the app's
// wash-down timer and the hourly usage. One poll in flight per valve; nothing runs while
// the page is hidden.

import { useEffect, useRef, useState } from 'react';

import type { TimerHandle } from '../../core/base/clock';
import { getWebStorage } from '../../core/base/webStorage';
import { FLOW_HISTORY_LIMIT, UNLIMITED_LITRES, VALVE_TEXT, type ValveLog } from './valveConstants';
import { devicesEnvironment } from '../devicesEnvironment';
import type { ValveEnvironment } from './valveEnvironment';
import type { RunCommand } from './normalRun';
import type { RunFlags, StartOutcome, StopOutcome, StopReason } from './valveCommands';
import {
  CONFIRM_MIN_MS,
  NO_FAULTS,
  confirmReading,
  findValveRecord,
  readHubValveRecord,
  readLiveDoc,
  readRunRecord,
  removeRunRecord,
  revOf,
  type Faults,
  type HubValveReading,
  type LiveValveDoc,
} from './valveReadings';
import { litresAdded } from './usageHistory';
import { messageOf } from '../../core/base/guards';

export type VolumeSource = 'measured' | 'estimated' | 'none';

export interface FlowPoint {
  ts: number;
  speed: number;
}

export interface ValveReadingState {
  isRfLinked: boolean | null;
  rfDownSince: number | null;
  faults: Faults;
  signal: number | null;
  battery: number | null;
  /** null while the watering state is unknown (before the first report). */
  isWatering: boolean | null;
  /** Litres per minute; null when unknown. */
  speed: number | null;
  /** Seconds left in the run. */
  remainDuration: number;
  connectionStatus: 'connected' | 'disconnected';
  /** When the last report was taken (ms), 0 before any. */
  lastUpdated: number;
  volumeSource: VolumeSource;
  /** The run's litres as shown (measured, or the cloud's estimate). */
  volumeL: number;
  volumeOffsetL: number;
  flowHistory: FlowPoint[];
}

export const INITIAL_READING: Readonly<ValveReadingState> = Object.freeze({
  isRfLinked: null,
  rfDownSince: null,
  faults: NO_FAULTS,
  signal: null,
  battery: null,
  isWatering: null,
  speed: null,
  remainDuration: 0,
  connectionStatus: 'disconnected',
  lastUpdated: 0,
  volumeSource: 'none',
  volumeL: 0,
  volumeOffsetL: 0,
  flowHistory: [],
});

/**
 * The watering state the card shows: while a command awaits confirmation, the state it
 * asked for, so a reading from before the command does not flip the card back.
 */
export function shownWatering(flags: Pick<RunFlags, 'expectedWatering'>, reading: Pick<ValveReadingState, 'isWatering'>): boolean | null {
  return flags.expectedWatering ?? reading.isWatering;
}

/** What the poller asks of the command engine (a `ValveCommandEngine` fits). */
export interface PollerCommands {
  readonly flags: RunFlags;
  confirm(): void;
  executeStartCommandRaw(minutes: number, litres: number, resumeNormal?: boolean): Promise<StartOutcome>;
  executeStopCommand(reason: StopReason): Promise<StopOutcome>;
  scheduleDelayedStart(ms: number, fn: () => void): void;
}

export interface ValvePollInputs {
  valveKey: string;
  enabled: boolean;
  localPolling: boolean;
  cloudPolling: boolean;
  /** 5 s with local polling and a gateway address, else 31 s. */
  pollIntervalMs: number;
  /** The card's own interval (5 s): the auto-restart test's margin. */
  cardIntervalMs: number;
  liveDoc: LiveValveDoc | null;
  commands: PollerCommands;
  targets: { durationSecs: number; volumeL: number };
  setTargets(durationSecs: number, volumeL: number): void;
  /** The Normal Run's open command and its text for the take-over line. */
  normalRun: RunCommand & { volumeText: string; autoRestart: boolean };
  addUsage(litres: number, at: number): void;
  log: ValveLog;
  setError(message: string | null): void;
  isFlooded(): boolean;
}

/** A run ended by its own timer when the last remaining time seen was this close to zero. */
export const autoRestartMarginMs = (cardIntervalMs: number): number => cardIntervalMs + 15_000;
export const AUTO_RESTART_DELAY_MS = 5000;
export const LONG_POLL_WAIT_SECS = 60;
const LONG_POLL_GAP_MS = 500;
/**
 * A working hub answers each long poll by the end of its wait, so its answers are the card's
 * heartbeat: with none for the wait plus the request's 15 s margin, the hub counts as gone even
 * while a request is still open, and what it last said about the link is no longer known.
 */
export const HUB_SILENCE_LIMIT_MS = LONG_POLL_WAIT_SECS * 1000 + 15_000;

/** Which runs may be restarted by themselves when the valve goes idle, and the log line. */
export function autoRestartDecision(input: {
  autoRestart: boolean;
  lastRemainSecs: number;
  cardIntervalMs: number;
  appStopSent: boolean;
  flooded: boolean;
}): { restart: boolean; line: string | null } {
  if (!input.autoRestart) return { restart: false, line: null };
  if (input.flooded) return { restart: false, line: VALVE_TEXT.autoRestartFlood };
  if (input.appStopSent) return { restart: false, line: VALVE_TEXT.autoRestartAppStop };
  if (input.lastRemainSecs * 1000 <= autoRestartMarginMs(input.cardIntervalMs)) {
    return { restart: true, line: VALVE_TEXT.autoRestartTimer };
  }
  return { restart: false, line: VALVE_TEXT.autoRestartManual };
}

// When each valve's last poll ended and a refresh was last asked for, kept across remounts
// of its card so that switching screens does not fire a burst of polls.
const lastPollEnded = new Map<string, number>();
const lastRefreshAsked = new Map<string, number>();

export function forgetPollMemory(): void {
  lastPollEnded.clear();
  lastRefreshAsked.clear();
}

export class ValvePoller {
  private readingState: ValveReadingState = { ...INITIAL_READING };
  private readonly listeners = new Set<(s: ValveReadingState) => void>();
  private timer: TimerHandle | null = null;
  private inFlight = false;
  private refreshPending = false;
  private running = false;
  private rev: string | null = null;
  private hubWorks = false;
  private prevWatering: boolean | null = null;
  private lastRemainSecs = 0;
  private prevVolL: number | null = null;
  private noMeterWarned = false;
  /** A matching reading came too soon after the command: read again, without waiting, then. */
  private recheckInMs: number | null = null;
  private stopVisibility: (() => void) | null = null;
  private stopCloudLink: (() => void) | null = null;
  /** When the hub last answered a read; null before its first answer. */
  private hubHeardAt: number | null = null;
  private silenceTimer: TimerHandle | null = null;

  constructor(
    private inputs: ValvePollInputs,
    private readonly env: () => ValveEnvironment = () => devicesEnvironment().valves,
  ) {}

  get state(): ValveReadingState {
    return this.readingState;
  }

  setInputs(inputs: ValvePollInputs): void {
    this.inputs = inputs;
  }

  subscribe(fn: (s: ValveReadingState) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private set(patch: Partial<ValveReadingState>): void {
    this.readingState = { ...this.readingState, ...patch };
    for (const fn of [...this.listeners]) fn(this.readingState);
  }

  /** The run's volume and time offsets go back to 0 (a new run starts). */
  resetRunCounters(): void {
    this.set({ volumeOffsetL: 0 });
  }

  // ---- Lifecycle and cadence ------------------------------------------------------------

  start(): void {
    if (this.running) return;
    this.running = true;
    const env = this.env();
    this.stopVisibility = env.onVisibilityChange(() => this.onVisibility());
    // A feed that drops or comes back changes what the cloud's copy is worth: read at once.
    this.stopCloudLink = env.onCloudLinkChange(() => {
      if (this.running && this.env().isVisible()) this.refresh();
    });
    const key = this.inputs.valveKey;
    const now = env.clock.now();
    const ended = lastPollEnded.get(key);
    const asked = lastRefreshAsked.get(key) ?? -Infinity;
    const interval = this.inputs.pollIntervalMs;
    if (env.isVisible() && (ended === undefined || now - ended >= interval - 1000 || now - asked < 1000)) void this.pollNow();
    else this.schedule(interval);
  }

  stop(): void {
    this.running = false;
    this.clearTimer();
    this.stopVisibility?.();
    this.stopVisibility = null;
    this.stopCloudLink?.();
    this.stopCloudLink = null;
    this.clearSilenceWatch();
  }

  private clearSilenceWatch(): void {
    if (this.silenceTimer !== null) this.env().clock.clearTimeout(this.silenceTimer);
    this.silenceTimer = null;
  }

  /** While a hub read is open: the hub silent past its limit shows as an outage at once. */
  private watchHubSilence(): void {
    this.clearSilenceWatch();
    const clock = this.env().clock;
    const since = this.hubHeardAt ?? clock.now();
    this.silenceTimer = clock.setTimeout(
      () => {
        this.silenceTimer = null;
        if (!this.running) return;
        this.showOutage(VALVE_TEXT.hubSilent);
      },
      Math.max(0, since + HUB_SILENCE_LIMIT_MS - clock.now()),
    );
  }

  private showOutage(reason: unknown): void {
    this.hubWorks = false;
    const door = this.env().inDesktopShell() ? '(Native Proxy)' : '(Browser)';
    // What the radio link was is no longer known once nothing reports it.
    this.set({ connectionStatus: 'disconnected', isRfLinked: null });
    this.inputs.setError(`Failed to connect to gateway ${door}: ${messageOf(reason)}`);
  }

  private clearTimer(): void {
    if (this.timer !== null) this.env().clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(ms: number): void {
    this.clearTimer();
    if (!this.running || !this.env().isVisible()) return;
    this.timer = this.env().clock.setTimeout(() => {
      this.timer = null;
      void this.pollNow();
    }, ms);
  }

  private onVisibility(): void {
    if (!this.running) return;
    if (this.env().isVisible()) {
      if (!this.inFlight) void this.pollNow();
    } else {
      this.clearTimer();
    }
  }

  /** Polls at once (after the one in flight, when there is one). */
  refresh(): void {
    lastRefreshAsked.set(this.inputs.valveKey, this.env().clock.now());
    if (!this.running) return;
    if (this.inFlight) this.refreshPending = true;
    else void this.pollNow();
  }

  async pollNow(): Promise<void> {
    if (this.inFlight || !this.running) return;
    this.clearTimer();
    this.inFlight = true;
    try {
      await this.pollOnce();
    } finally {
      this.inFlight = false;
      lastPollEnded.set(this.inputs.valveKey, this.env().clock.now());
    }
    if (!this.running) return;
    if (this.refreshPending) {
      this.refreshPending = false;
      void this.pollNow();
      return;
    }
    if (this.recheckInMs !== null) {
      this.schedule(Math.max(LONG_POLL_GAP_MS, this.recheckInMs));
      return;
    }
    this.schedule(this.hubWorks ? LONG_POLL_GAP_MS : this.inputs.pollIntervalMs);
  }

  // ---- One poll ---------------------------------------------------------------------------

  private async pollOnce(): Promise<void> {
    const inputs = this.inputs;
    const env = this.env();
    if (!inputs.enabled || (!inputs.localPolling && !inputs.cloudPolling)) {
      this.hubWorks = false;
      this.set({ connectionStatus: 'disconnected' });
      return;
    }
    try {
      let record: HubValveReading | null = null;
      let hubError: unknown = null;
      if (inputs.localPolling) {
        try {
          // The hub's long poll answers only on a change; a reading that came too soon to
          // confirm a command is taken again at once, or the card would wait for the next change.
          const quick = this.recheckInMs !== null;
          this.recheckInMs = null;
          this.watchHubSilence();
          let doc: unknown;
          try {
            doc = await env.hub.hubValveState(quick ? { waitSecs: 0 } : { since: this.rev, waitSecs: LONG_POLL_WAIT_SECS }, env.hubContext());
            this.hubHeardAt = env.clock.now();
          } finally {
            this.clearSilenceWatch();
          }
          const rev = revOf(doc);
          if (rev !== null) this.rev = rev;
          const raw = findValveRecord(doc, inputs.valveKey);
          if (!raw) throw new Error(VALVE_TEXT.hubMissingValve);
          record = readHubValveRecord(raw);
          this.hubWorks = true;
        } catch (e) {
          hubError = e;
          console.warn(VALVE_TEXT.hubReadFailed, e);
          this.hubWorks = false;
          // A hub that comes back may count its revisions afresh: ask without one first.
          this.rev = null;
        }
      }
      if (!this.running) return;
      if (!record) {
        if (!(await env.isSignedIn())) throw new Error(VALVE_TEXT.pollFailed);
        // The cloud's copy stands in for the hub only while the feed keeps it current, and
        // only when there is one: otherwise the last hub reading would go on looking live.
        if (!env.cloudLinkUp()) throw new Error(VALVE_TEXT.cloudUnreachable);
        if (!this.running) return;
        if (!this.applyLiveDoc(this.inputs.liveDoc) && hubError !== null) throw hubError;
        return;
      }
      this.applyHubReading(record);
    } catch (e) {
      this.showOutage(e);
    }
  }

  private linkPatch(r: { rfLinked: boolean | null; signal: number | null; battery: number | null }): Partial<ValveReadingState> {
    return { isRfLinked: r.rfLinked, signal: r.signal, battery: r.battery };
  }

  private applyHubReading(r: HubValveReading): void {
    const inputs = this.inputs;
    const commands = inputs.commands;
    const flags = commands.flags;
    const env = this.env();
    const now = env.clock.now();

    const c = confirmReading(flags.expectedWatering, flags.lastCommandAt, r.watering, now);
    if (c === 'ignore') {
      if (r.watering === flags.expectedWatering) this.recheckInMs = CONFIRM_MIN_MS - (now - flags.lastCommandAt);
      this.set({ ...this.linkPatch(r), connectionStatus: 'connected', lastUpdated: now });
      return;
    }
    if (c === 'confirmed') commands.confirm();

    const stoppedNow = this.prevWatering === true && !r.watering;
    if (stoppedNow) this.autoRestart();
    const patch: Partial<ValveReadingState> = { ...this.linkPatch(r), faults: r.faults };
    if (stoppedNow) patch.volumeOffsetL = 0;

    // Run ownership: a run is the app's from its open until the valve is seen idle.
    const storage = getWebStorage();
    let targets = { ...inputs.targets };
    let recordTarget = 0;
    if (!r.watering) {
      flags.runIsApp = false;
      flags.appStopSent = false;
      removeRunRecord(inputs.valveKey, storage);
      this.noMeterWarned = false;
    } else if (!flags.runIsApp) {
      const rec = readRunRecord(inputs.valveKey, storage, now);
      if (rec) {
        flags.runIsApp = true;
        recordTarget = rec.targetVolumeL;
        const next = {
          durationSecs: targets.durationSecs || rec.durationMins * 60,
          volumeL: targets.volumeL || rec.targetVolumeL,
        };
        if (next.durationSecs !== targets.durationSecs || next.volumeL !== targets.volumeL) {
          targets = next;
          inputs.setTargets(next.durationSecs, next.volumeL);
        }
      }
    }

    patch.isWatering = r.watering;
    patch.speed = r.watering ? r.flowLpm : 0;
    if (r.capL > 0 && targets.volumeL === 0) {
      targets = { ...targets, volumeL: r.capL };
      inputs.setTargets(targets.durationSecs, r.capL);
    }
    const targetVol = targets.volumeL || recordTarget || r.capL;

    if (r.watering && targetVol === 0 && !flags.runIsApp && flags.expectedWatering === null && !inputs.isFlooded()) {
      const n = inputs.normalRun;
      inputs.log(
        'info',
        `Manual valve open detected — overriding with Normal Run (${n.minutes}m, ${n.volumeText} limit).`,
      );
      void commands.executeStartCommandRaw(n.minutes, n.litres);
    }

    // 9999 L or more is a wash-down: no volume limit to warn about or to enforce.
    const capped = targetVol > 0 && targetVol < UNLIMITED_LITRES;
    if (r.watering && capped && !r.meters && !this.noMeterWarned) {
      this.noMeterWarned = true;
      inputs.log('warning', VALVE_TEXT.noMetering);
    }
    if (r.watering && capped && r.volL > 0 && r.volL >= targetVol && flags.expectedWatering !== false) {
      inputs.log('success', VALVE_TEXT.limitReached);
      void commands.executeStopCommand('limit');
    }

    const added = litresAdded(this.prevVolL, r.volL);
    if (added > 0) inputs.addUsage(added, now);
    this.prevVolL = r.volL;

    if (r.meters) Object.assign(patch, { volumeL: r.volL, volumeSource: 'measured' as const });
    else if (r.watering) Object.assign(patch, { volumeL: inputs.liveDoc?.cycleLitres ?? 0, volumeSource: 'estimated' as const });
    else Object.assign(patch, { volumeL: 0, volumeSource: 'none' as const });

    let remain = r.remainS;
    if (flags.washdownUntil !== null) {
      if (now >= flags.washdownUntil) {
        flags.washdownUntil = null;
        // The Normal Run takes over a wash-down that is still running; a valve closed
        // meanwhile stays closed.
        if (r.watering) {
          inputs.log('info', VALVE_TEXT.washdownDone);
          void commands.executeStartCommandRaw(inputs.normalRun.minutes, inputs.normalRun.litres);
        }
      } else {
        remain = (flags.washdownUntil - now) / 1000;
      }
    }
    patch.remainDuration = remain;
    patch.connectionStatus = 'connected';
    patch.lastUpdated = now;
    patch.flowHistory = [...this.readingState.flowHistory, { ts: now, speed: patch.speed ?? 0 }].slice(-FLOW_HISTORY_LIMIT);
    this.prevWatering = r.watering;
    if (r.watering) this.lastRemainSecs = remain;
    this.set(patch);
  }

  private autoRestart(): void {
    const inputs = this.inputs;
    const d = autoRestartDecision({
      autoRestart: inputs.normalRun.autoRestart,
      lastRemainSecs: this.lastRemainSecs,
      cardIntervalMs: inputs.cardIntervalMs,
      appStopSent: inputs.commands.flags.appStopSent,
      flooded: inputs.isFlooded(),
    });
    if (d.line) inputs.log('info', d.line);
    if (!d.restart) return;
    inputs.commands.scheduleDelayedStart(AUTO_RESTART_DELAY_MS, () => {
      const n = this.inputs.normalRun;
      void this.inputs.commands.executeStartCommandRaw(n.minutes, n.litres);
    });
  }

  /** The cloud's live document as the reading (when local polling is off, or as fall-back). */
  applyLiveDoc(doc: LiveValveDoc | null): boolean {
    const r = readLiveDoc(doc);
    if (!r) return false;
    const flags = this.inputs.commands.flags;
    const c = confirmReading(flags.expectedWatering, flags.lastCommandAt, r.watering, this.env().clock.now());
    if (c === 'ignore') {
      this.set({ ...this.linkPatch(r), rfDownSince: r.rfDownSince, connectionStatus: 'connected', lastUpdated: r.at });
      return true;
    }
    if (c === 'confirmed') this.inputs.commands.confirm();
    this.set({
      ...this.linkPatch(r),
      rfDownSince: r.rfDownSince,
      faults: r.faults,
      isWatering: r.watering,
      speed: r.speed,
      volumeL: r.volumeL,
      volumeSource: r.volumeSource,
      remainDuration: doc?.remainSecs ?? this.readingState.remainDuration,
      lastUpdated: r.at,
      connectionStatus: 'connected',
      flowHistory: [...this.readingState.flowHistory, { ts: r.at, speed: r.speed ?? 0 }].slice(-FLOW_HISTORY_LIMIT),
    });
    return true;
  }
}

/** The poller of one valve's watch; the inputs are re-read on every render. */
export function useValvePolling(inputs: ValvePollInputs): ValveReadingState & { poller: ValvePoller } {
  const [poller] = useState(() => new ValvePoller(inputs));
  poller.setInputs(inputs);
  const [state, setState] = useState(poller.state);
  const pollerRef = useRef(poller);

  useEffect(() => {
    const p = pollerRef.current;
    const unsubscribe = p.subscribe(setState);
    p.start();
    return () => {
      unsubscribe();
      p.stop();
    };
  }, []);

  // The live document is applied whenever it changes while the card does not poll the hub.
  const doc = inputs.liveDoc;
  const local = inputs.localPolling;
  useEffect(() => {
    if (!local && doc) pollerRef.current.applyLiveDoc(doc);
  }, [doc, local]);

  return { ...state, poller };
}
