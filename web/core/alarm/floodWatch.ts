// The flood watch: the page's one listener of flood reports, a plain service the root frame
// starts while a member is signed in, whatever devices the vessel has and whatever view is
// open. A genuine native "flood-alarm" event (a LinkTap gateway or a flood sensor's hook,
// judged by the vessel's web-hook secret) and the reports other parts of the page hand in
// (a Shelly reading that says flood, the event simulator) open a flood episode for their
// vessel (floodEpisodes.ts); the first report of an episode raises the alarm once: the
// siren, the "CRITICAL" alert (latched, so it repeats until acknowledged), its log line and
// its notification. Later reports of an active flood only join it. The valves close their
// water from the episodes (each valve once per episode); the flood layer draws the overlay
// and the banner from them; acknowledging ends the episodes and the sound.
//
// One alarm service (and so one sound context) for every flood: what a report costs the
// page does not grow with the number of reports.

import { useSyncExternalStore } from 'react';

import { listenNative } from '../../shell/index';
import { systemClock, type Clock } from '../base/clock';
import { getWebStorage, type StorageLike } from '../base/webStorage';
import { getActiveVehicleId } from '../store/VehicleManager';
import { readAlarmPrefs } from './alarmPrefs';
import type { AlertLogLevel } from './alertPlan';
import { createAlarmService, type AlarmService, type AlarmServiceDeps } from './alarmService';
import { readStoredEpisodes, stepFloodReport, writeStoredEpisodes, type FloodEpisode, type FloodReport } from './floodEpisodes';
import { isGenuineLocalEvent } from './localEvents';
import { modeAlarmEnabled } from './needs';

export const FLOOD_ALARM_EVENT = 'flood-alarm';
export const FLOOD_ALERT_TITLE = 'CRITICAL';
export const FLOOD_ALERT_MESSAGE = 'Flood Sensor Triggered! Instantly closing the valve.';
/** The source name of the native event. */
export const NATIVE_FLOOD_SOURCE = 'flood-alarm';

export interface FloodWatchState {
  /** The open episodes, oldest first. */
  episodes: readonly FloodEpisode[];
  /** The flood's latched alarm sounds and repeats (the banner shows while it does). */
  sounding: boolean;
}

/** Where the alarm's line goes: the reporting device's log when known, else the vessel's. */
export type FloodLog = (vid: string, deviceId: string | null, level: AlertLogLevel, text: string) => void;

export interface FloodWatchDeps {
  listen?: typeof listenNative;
  /** The `k` test of the native event (default the cached web-hook secret of its vessel). */
  isGenuine?: (payload: unknown) => boolean;
  activeVid?: () => string;
  clock?: Clock;
  storage?: StorageLike;
  /** The flood's alarm service (tests hand in audio and notifications). */
  alarm?: Omit<AlarmServiceDeps, 'log' | 'defaultCategory'>;
  /** Whether the current posture lets a flood sound (default the mode alarm matrix). */
  alarmEnabled?: () => boolean;
  log?: FloodLog;
  warn?: (what: string, failure: unknown) => void;
}

export interface FloodWatch {
  /** A genuine flood report; answers whether it opened an episode ("new") or joined one. */
  report(report: FloodReport): 'new' | 'joined' | 'refused';
  /** Ends the episode of `vid`, or every episode; the sound ends with the last one. */
  acknowledge(vid?: string): void;
  /**
   * A source says its water is gone (the simulator's stand-in ran out): an episode that only
   * this source reported ends; one that others reported too stays.
   */
  endSource(vid: string, source: string): void;
  state(): FloodWatchState;
  /** The episode of `vid` as it stands now (report counters included). */
  episodeOf(vid: string): FloodEpisode | null;
  subscribe(listener: () => void): () => void;
  stop(): void;
}

const EMPTY_STATE: FloodWatchState = Object.freeze({ episodes: Object.freeze([]) as readonly FloodEpisode[], sounding: false });

export function createFloodWatch(deps: FloodWatchDeps = {}): FloodWatch {
  const clock = deps.clock ?? systemClock;
  const storage = deps.storage ?? getWebStorage();
  const listen = deps.listen ?? listenNative;
  const isGenuine = deps.isGenuine ?? ((p: unknown) => isGenuineLocalEvent(p));
  const activeVid = deps.activeVid ?? getActiveVehicleId;
  const alarmEnabled = deps.alarmEnabled ?? (() => modeAlarmEnabled('flood'));
  const warn = deps.warn ?? ((what: string, failure: unknown) => console.error(what, failure));
  const log: FloodLog = deps.log ?? (() => {});

  // The line of the alert being raised goes to the log of its report.
  let logTarget: { vid: string; deviceId: string | null } = { vid: '', deviceId: null };
  const alarm: AlarmService = createAlarmService({
    ...deps.alarm,
    clock: deps.alarm?.clock ?? clock,
    storage: deps.alarm?.storage ?? storage,
    defaultCategory: 'flood',
    log: (level, text) => log(logTarget.vid, logTarget.deviceId, level, text),
  });

  const episodes = new Map<string, FloodEpisode>();
  const listeners = new Set<() => void>();
  let state: FloodWatchState = EMPTY_STATE;
  let stopped = false;
  let seq = 0;
  const newId = () => `f${clock.now().toString(36)}${(seq++).toString(36)}`;

  function announce(): void {
    const sounding = alarm.activeAlarmSound() !== null && alarm.alarmRepeatInterval() !== 'once';
    const list = [...episodes.values()];
    const same = state.sounding === sounding && state.episodes.length === list.length && state.episodes.every((e, i) => e.id === list[i].id);
    if (same) return;
    state = Object.freeze({ episodes: Object.freeze(list), sounding });
    for (const l of [...listeners]) l();
  }

  const persist = () => writeStoredEpisodes(storage, [...episodes.values()]);

  function sound(fresh: { vid: string; deviceId: string | null } | null): void {
    if (!alarmEnabled()) return;
    try {
      // Judged as a flood by quiet mode, so "non_emergency" never silences it.
      alarm.playSynthesizedAlarm('siren', 'flood');
      if (fresh) {
        logTarget = fresh;
        alarm.triggerAlert(FLOOD_ALERT_TITLE, FLOOD_ALERT_MESSAGE, false, { category: 'flood', latch: true });
      } else {
        // Brought back after a reload: the alarm sounds on as it did, without a second line
        // or notification for the same flood.
        alarm.setActiveAlarmSound(readAlarmPrefs(storage).sound);
      }
    } catch (failure) {
      warn('Flood alert failed:', failure);
    }
  }

  const stopAlarmWatch = alarm.subscribe(announce);

  // Episodes the page held when its web process ended come back with it, still sounding.
  for (const e of readStoredEpisodes(storage)) episodes.set(e.vid, e);
  if (episodes.size > 0) sound(null);
  announce();

  const watch: FloodWatch = {
    report(report) {
      if (stopped || !report.vid) return 'refused';
      const step = stepFloodReport(episodes.get(report.vid), report, clock.now(), newId, episodes.size);
      if (step.kind === 'refused') return 'refused';
      episodes.set(report.vid, step.episode);
      if (step.kind === 'new') {
        persist();
        sound({ vid: report.vid, deviceId: report.deviceId ?? null });
        announce();
      }
      return step.kind;
    },
    acknowledge(vid) {
      if (stopped) return;
      if (vid === undefined) episodes.clear();
      else if (!episodes.delete(vid)) return;
      persist();
      if (episodes.size === 0) alarm.setActiveAlarmSound(null);
      announce();
    },
    endSource(vid, source) {
      const e = episodes.get(vid);
      if (!e) return;
      if (e.sources.length === 1 && e.sources[0] === source) watch.acknowledge(vid);
    },
    state: () => state,
    episodeOf: (vid) => episodes.get(vid) ?? null,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    stop() {
      if (stopped) return;
      stopped = true;
      unlisten?.();
      unlisten = null;
      stopAlarmWatch();
      alarm.dispose();
      episodes.clear();
      state = EMPTY_STATE;
      for (const l of [...listeners]) l();
      listeners.clear();
    },
  };

  let unlisten: (() => void) | null = null;
  const onNative = (payload: unknown) => {
    if (stopped || !isGenuine(payload)) return;
    const given = (payload as { vid?: unknown }).vid;
    const vid = typeof given === 'string' && given !== '' ? given : activeVid();
    watch.report({ vid, source: NATIVE_FLOOD_SOURCE });
  };
  try {
    listen<unknown>(FLOOD_ALARM_EVENT, (e) => onNative(e.payload)).then(
      (end) => {
        if (stopped) end();
        else unlisten = end;
      },
      (failure: unknown) => warn('Failed to setup flood listener:', failure),
    );
  } catch (failure) {
    warn('Failed to setup flood listener:', failure);
  }

  return watch;
}

// ---- The page's running watch -------------------------------------------------------------

let running: FloodWatch | null = null;
let stopForwarding: (() => void) | null = null;
const pageListeners = new Set<() => void>();
const tellPage = () => {
  for (const l of [...pageListeners]) l();
};

/**
 * Starts the page's flood watch (the root frame, once a member is signed in); answers the
 * function that stops it (signed out). A second start replaces the first.
 */
export function startFloodWatch(deps: FloodWatchDeps = {}): () => void {
  stopRunning();
  const watch = createFloodWatch(deps);
  running = watch;
  stopForwarding = watch.subscribe(tellPage);
  tellPage();
  return () => {
    if (running === watch) stopRunning();
  };
}

function stopRunning(): void {
  const watch = running;
  if (!watch) return;
  running = null;
  stopForwarding?.();
  stopForwarding = null;
  watch.stop();
  tellPage();
}

/** The page's running flood watch, or null while nobody is signed in. */
export const runningFloodWatch = (): FloodWatch | null => running;

/** A report from another part of the page (a Shelly reading, the simulator); nothing while no watch runs. */
export const reportFlood = (report: FloodReport): 'new' | 'joined' | 'refused' => running?.report(report) ?? 'refused';

export const acknowledgeFloods = (vid?: string): void => running?.acknowledge(vid);

export const floodWatchState = (): FloodWatchState => running?.state() ?? EMPTY_STATE;

/** Calls `listener` whenever the running watch's episodes or sound change, or another starts. */
export function subscribeFloodWatch(listener: () => void): () => void {
  pageListeners.add(listener);
  return () => pageListeners.delete(listener);
}

export function useFloodWatchState(): FloodWatchState {
  return useSyncExternalStore(subscribeFloodWatch, floodWatchState, () => EMPTY_STATE);
}

export interface VesselFloodFollower {
  /** The vessel's flood opened (once per episode). */
  opened(episode: FloodEpisode): void;
  /** The vessel's flood was acknowledged. */
  ended(): void;
}

/**
 * Follows the active vessel's flood in the page's watch: `opened` once for each episode,
 * however many reports join it, `ended` when it is acknowledged. What a valve's watch closes
 * its valve by. Answers the function that stops following.
 */
export function followVesselFlood(follower: VesselFloodFollower, activeVid: () => string = getActiveVehicleId): () => void {
  let openFor: string | null = null;
  const follow = () => {
    const vid = activeVid();
    const episode = floodWatchState().episodes.find((e) => e.vid === vid) ?? null;
    if (!episode) {
      if (openFor === null) return;
      openFor = null;
      follower.ended();
      return;
    }
    if (episode.id === openFor) return;
    openFor = episode.id;
    follower.opened(episode);
  };
  follow();
  return subscribeFloodWatch(follow);
}
