// The configuration sync orchestrator for one signed-in user: it watches the user document,
// the vessel list and the active vessel's document through the feed, applies cloud
// changes, pushes local edits 2 s after they are announced (and on a 12 s cycle), creates
// vessels made here, keeps the local vessel list in step and reports trouble in one
// banner. React mounts it through `useVehicleConfigSync`; tests drive it on a manual clock.
//
// Two rules keep one vessel's data away from another: nothing is pushed after a vessel
// switch until the new vessel's document has told us the user's role there (the previous
// vessel's stored role must not authorise a push to this one), and local vessels are only
// removed for vanishing from a complete vessel list that came from the live feed — a
// cached list may be stale and must not delete a vessel and its unpushed edits.

import { systemClock, type Clock, type TimerHandle } from '../base/clock';
import type { CloudCallOptions } from '../cloud/cloudClient';
import { DEMO_VEHICLE_ID } from '../base/constants';
import {
  applyForActiveVessel,
  cloudConfigDiffers,
  cloudDiffersFromBase,
  configKeyLabel,
  docConfigValues,
  localChangesAgainstBase,
  pushLocalConfig,
  readConfigBase,
  type VesselDoc,
} from './configSync';
import {
  PENDING_CREATE_INTERVAL_MS,
  SYNC_FAILED_PREFIX,
  createdAwaitingListing,
  noteListedVessels,
  reconcilePendingCreates,
} from './configSyncCreates';
import { configSyncSeams } from './configSyncSeams';
import { watchFeedReady, watchUserDoc, watchVesselDoc, watchVesselList, type VesselListSnapshot } from './configSyncSource';
import { resetCloudStartupState, updateCloudStartupState } from './configSyncStartup';
import type { ConfigCallContext } from './configSyncBase';
import {
  activateArrivedVessel,
  addCloudVesselsToLocal,
  applyStartVessel,
  removeVanishedVessels,
  storeRoleFromVesselDoc,
  type CloudVessel,
} from './configSyncVessels';
import { getActiveVehicleId, restoreDemoVehicle } from '../store/VehicleManager';
import { NOTIFICATION_KEYS, VEHICLE_KEYS, defaultFor } from '../store/vehicleKeys';
import { WINDOW_EVENTS, announceSettingsUpdated, isSyncingCloud, onWindowEvent, raiseWindowEvent } from '../base/windowEvents';
import { readKey } from '../base/webStorage';
import { messageOf } from '../base/guards';

export const PUSH_DELAY_MS = 2_000;
export const SYNC_CYCLE_MS = 12_000;
export const GAVE_UP_TEXT =
  'Cloud sync failed: the vessel kept changing on another device. Your change will be tried again.';
const HUB_WATCH_KEYS = ['lt_anchor_watch', 'lt_security_zone'];

/** "Not saved: vessel name, unit changed on another device first, so that version was kept." */
export function conflictBannerText(keys: readonly string[]): string {
  const labels = [...new Set(keys)].map(configKeyLabel);
  return `Not saved: ${labels.join(', ')} changed on another device first, so that version was kept.`;
}

/**
 * One message at a time; the next replaces it, "Dismiss" clears it. A message the user
 * dismissed stays away when the same failure is met again (a push retried on every change
 * would bring it back within seconds); a different message shows.
 */
export class SyncBanner {
  private currentMessage: string | null = null;
  private dismissedMessage: string | null = null;
  private readonly listeners = new Set<(message: string | null) => void>();

  message(): string | null {
    return this.currentMessage;
  }
  subscribe(listener: (message: string | null) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
  show(message: string | null): void {
    if (message !== null && message === this.dismissedMessage) return;
    if (message !== null) this.dismissedMessage = null;
    if (message === this.currentMessage) return;
    this.currentMessage = message;
    for (const l of [...this.listeners]) l(message);
  }
  dismiss(): void {
    this.dismissedMessage = this.currentMessage;
    this.show(null);
  }
  /** Nothing shown and nothing remembered as dismissed (a new session). */
  clear(): void {
    this.dismissedMessage = null;
    this.show(null);
  }
}

export interface VehicleConfigSyncOptions {
  uid: string;
  email?: string | null;
  clock?: Clock;
  /** Options for every cloud call (token source, fetch). */
  cloud?: CloudCallOptions;
  appVersion?: string;
  banner?: SyncBanner;
}

export const NOT_SYNCING_TEXT = 'This vessel’s settings are not syncing with the cloud right now.';

export interface VehicleConfigSync {
  readonly banner: SyncBanner;
  /**
   * Pushes this device's edits of `vid` now instead of after the delay, and answers once a
   * push started after this call has finished: null when it went through, else the
   * sentence of what stopped it.
   */
  pushNow(vid: string): Promise<string | null>;
  /** Resolves once no cloud call started by the sync is still running (tests). */
  whenIdle(): Promise<void>;
  stop(): void;
}

function flatValues(): Record<string, string> {
  const out: Record<string, string> = {};
  for (const key of VEHICLE_KEYS) out[key] = readKey(key) ?? defaultFor(key);
  return out;
}

function isEmptyDoc(doc: VesselDoc | null): doc is null {
  return doc === null || Object.keys(doc).length === 0;
}

export function startVehicleConfigSync(opts: VehicleConfigSyncOptions): VehicleConfigSync {
  const clock = opts.clock ?? systemClock;
  const banner = opts.banner ?? new SyncBanner();
  const uid = opts.uid;
  const ctx: ConfigCallContext = { uid, cloud: opts.cloud, appVersion: opts.appVersion };
  const notifications = () => configSyncSeams.notifications;

  let stopped = false;
  const inFlight = new Set<Promise<unknown>>();
  const track = <T>(p: Promise<T>): Promise<T> => {
    inFlight.add(p);
    const done = () => inFlight.delete(p);
    p.then(done, done);
    return p;
  };

  // ---- the active vessel ----
  let activeVid: string | null = null;
  let stopDoc: (() => void) | null = null;
  let lastDoc: { vid: string; data: VesselDoc | null } | null = null;
  let applied = false;
  let roleKnownFor: string | null = null;
  let pushTimer: TimerHandle | null = null;
  let pushing = false;
  let pushAgain = false;
  // Pushes are numbered as they start; `pushNow` waits for the first one after its call.
  let pushesStarted = 0;
  let pushesFinished = 0;
  let lastPushError: string | null = null;
  const pushWaiters: (() => void)[] = [];

  // ---- the vessel list and the user document ----
  let list: { loaded: boolean; partial: boolean; live: boolean; vessels: CloudVessel[]; ids: Set<string> } = {
    loaded: false,
    partial: false,
    live: false,
    vessels: [],
    ids: new Set(),
  };
  let user: Record<string, unknown> | null = null;
  let startChosen = false;
  let startupResolved = false;

  const showConflicts = (keys: readonly string[]) => {
    if (keys.length > 0) banner.show(conflictBannerText(keys));
  };

  const cancelPushTimer = () => {
    if (pushTimer !== null) clock.clearTimeout(pushTimer);
    pushTimer = null;
  };

  const differsFromCloud = (vid: string, doc: VesselDoc): boolean => {
    const base = readConfigBase(vid);
    return base ? cloudDiffersFromBase(base, doc) : cloudConfigDiffers(flatValues(), doc);
  };

  const localEditsPending = (vid: string): boolean =>
    localChangesAgainstBase(uid, readConfigBase(vid)).length > 0;

  const applyAndShow = (vid: string, doc: VesselDoc): void => {
    showConflicts(applyForActiveVessel(vid, doc));
  };

  const mayPush = (vid: string): boolean =>
    !stopped && vid !== '' && vid !== DEMO_VEHICLE_ID && vid === getActiveVehicleId() && applied && roleKnownFor === vid;

  /** Answers the sentence of what stopped the push, or null. */
  async function runPush(vid: string): Promise<string | null> {
    let result;
    try {
      result = await pushLocalConfig(vid, ctx);
    } catch (e) {
      // A push cut short by a vessel switch is not a failure the user needs to hear of.
      if (!stopped && vid === getActiveVehicleId()) banner.show(SYNC_FAILED_PREFIX + messageOf(e));
      return messageOf(e) || NOT_SYNCING_TEXT;
    }
    if (stopped) return NOT_SYNCING_TEXT;
    showConflicts(result.conflicts);
    if (result.status === 'gave-up') banner.show(GAVE_UP_TEXT);
    if (result.status === 'pushed' && result.pushed?.some((k) => HUB_WATCH_KEYS.includes(k))) {
      configSyncSeams.hub.refreshAfterPush(vid);
    }
    if (
      (result.status === 'pushed' || result.status === 'clean') &&
      vid === getActiveVehicleId() &&
      notifications().isPushPending(vid) &&
      !localEditsPending(vid)
    ) {
      notifications().clearPushPending(vid);
    }
    if (result.status === 'gave-up') return GAVE_UP_TEXT;
    if (result.status === 'no-base') return NOT_SYNCING_TEXT;
    return result.conflicts.length > 0 ? conflictBannerText(result.conflicts) : null;
  }

  /** Pushes now; a push asked for while one runs runs once more after it. */
  function requestPush(): void {
    const vid = activeVid ?? '';
    if (!mayPush(vid)) return;
    if (pushing) {
      pushAgain = true;
      return;
    }
    pushing = true;
    const seq = ++pushesStarted;
    void track(
      runPush(vid)
        .then((error) => {
          lastPushError = error;
        })
        .finally(() => {
          pushing = false;
          pushesFinished = seq;
          if (pushAgain) {
            pushAgain = false;
            if (vid === getActiveVehicleId()) requestPush();
          }
          for (const wake of pushWaiters.splice(0)) wake();
        }),
    );
  }

  async function pushNow(vid: string): Promise<string | null> {
    if (!mayPush(vid) || vid !== activeVid) return NOT_SYNCING_TEXT;
    cancelPushTimer();
    const wanted = pushesStarted + 1;
    if (pushing) pushAgain = true;
    else requestPush();
    while (pushesFinished < wanted) {
      // Nothing will start the push waited for (the vessel changed, or sync stopped).
      if (stopped || (!pushing && pushesStarted < wanted)) return NOT_SYNCING_TEXT;
      await new Promise<void>((wake) => pushWaiters.push(wake));
    }
    return lastPushError;
  }

  function schedulePush(): void {
    cancelPushTimer();
    const vid = activeVid;
    pushTimer = clock.setTimeout(() => {
      pushTimer = null;
      if (vid === getActiveVehicleId()) requestPush();
    }, PUSH_DELAY_MS);
  }

  function onVesselDoc(vid: string, doc: VesselDoc | null): void {
    if (stopped || vid !== activeVid) return;
    lastDoc = { vid, data: doc };
    storeRoleFromVesselDoc(vid, doc, { uid, email: opts.email, cloud: opts.cloud });
    roleKnownFor = vid;
    if (!isEmptyDoc(doc)) updateCloudStartupState({ activeDocSeenFor: vid });
    if (doc && !notifications().isSyncOn()) {
      const values = docConfigValues(doc);
      const shadow: Record<string, string> = {};
      for (const key of NOTIFICATION_KEYS) shadow[key] = values[key];
      notifications().storeShadow(vid, shadow);
    }

    if (!applied) {
      if (isEmptyDoc(doc)) {
        runReconcile();
        return;
      }
      try {
        const base = readConfigBase(vid);
        if (!base || cloudDiffersFromBase(base, doc)) applyAndShow(vid, doc);
      } catch {
        return;
      }
      applied = true;
      if (localEditsPending(vid) || notifications().isPushPending(vid)) requestPush();
      return;
    }
    if (pushTimer === null && !isEmptyDoc(doc) && differsFromCloud(vid, doc)) {
      try {
        applyAndShow(vid, doc);
      } catch {
        // The vessel changed under us; the new one's document follows.
      }
    }
  }

  function followActiveVessel(): void {
    const vid = getActiveVehicleId();
    if (vid === activeVid) return;
    activeVid = vid;
    applied = false;
    roleKnownFor = null;
    lastDoc = null;
    pushAgain = false;
    cancelPushTimer();
    stopDoc?.();
    stopDoc = null;
    if (vid) {
      stopDoc = watchVesselDoc(
        vid,
        (doc) => onVesselDoc(vid, doc),
        () => {
          // A feed that cannot read the document now leaves the local values as they are.
        },
      );
    }
  }

  function cycle(): void {
    cycleTimer = clock.setTimeout(cycle, SYNC_CYCLE_MS);
    const vid = activeVid;
    if (stopped || pushTimer !== null || !vid || !lastDoc || lastDoc.vid !== vid || !applied) return;
    try {
      const doc = lastDoc.data;
      if (!isEmptyDoc(doc) && differsFromCloud(vid, doc)) applyAndShow(vid, doc);
    } catch {
      return;
    }
    if (vid !== DEMO_VEHICLE_ID && (localEditsPending(vid) || notifications().isPushPending(vid))) requestPush();
  }

  function runReconcile(): void {
    if (stopped) return;
    void track(
      reconcilePendingCreates({
        ...ctx,
        list: { loaded: list.loaded, partial: list.partial, ids: list.ids },
        now: () => clock.now(),
        report: (message) => {
          if (!stopped) banner.show(message);
        },
      }),
    );
  }

  function onListOrUser(): void {
    if (stopped) return;
    const listChanged = list.loaded ? addCloudVesselsToLocal(list.vessels) : false;
    let switched = false;
    if (!startChosen && user !== null && list.loaded) {
      startChosen = true;
      switched = applyStartVessel({ user, cloudIds: list.vessels.map((v) => v.id) });
    }
    if (!switched && listChanged) switched = activateArrivedVessel(list.vessels.map((v) => v.id));
    if (!switched && listChanged) announceSettingsUpdated({ fromSync: true });
    if (user?.showDemoVessel === true) restoreDemoVehicle();
    if (!startupResolved && user !== null && list.loaded) {
      startupResolved = true;
      raiseWindowEvent(WINDOW_EVENTS.cloudStartupResolved);
    }
    if (user !== null && list.loaded) {
      configSyncSeams.notifications.receiveContact(user.contact, {
        uid,
        email: opts.email ?? null,
        vesselIds: list.vessels.map((v) => v.id),
        call: ctx,
      });
    }
    followActiveVessel();
  }

  function onList(snapshot: VesselListSnapshot): void {
    if (stopped) return;
    list = {
      loaded: true,
      partial: snapshot.partial,
      live: snapshot.live,
      vessels: snapshot.vessels,
      ids: new Set(snapshot.vessels.map((v) => v.id)),
    };
    updateCloudStartupState({
      list: 'loaded',
      listCount: snapshot.vessels.length,
      listError: null,
      listPartial: snapshot.partial,
    });
    noteListedVessels(list.ids);
    onListOrUser();
    if (list.live && !list.partial) {
      removeVanishedVessels(list.ids, createdAwaitingListing());
      followActiveVessel();
    }
    runReconcile();
  }

  function onUser(data: Record<string, unknown> | null): void {
    if (stopped) return;
    user = data ?? { accessibleVehicles: [], activeVehicleId: '' };
    updateCloudStartupState({ user: 'loaded', userError: null });
    configSyncSeams.quietMode.receive(user.quietMode);
    onListOrUser();
  }

  const stops: (() => void)[] = [];
  stops.push(
    onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => {
      if (stopped) return;
      // Read the flag first: following a vessel switch may raise events of its own.
      const fromSync = isSyncingCloud();
      followActiveVessel();
      const vid = activeVid ?? '';
      if (fromSync || !applied || !vid || vid === DEMO_VEHICLE_ID) return;
      schedulePush();
    }),
  );
  stops.push(onWindowEvent(WINDOW_EVENTS.pendingCreatesChanged, runReconcile));
  stops.push(
    onWindowEvent(WINDOW_EVENTS.cloudSyncError, (detail) => {
      if (!stopped && typeof detail === 'string' && detail !== '') banner.show(detail);
    }),
  );
  stops.push(watchFeedReady(runReconcile));
  stops.push(
    watchVesselList(uid, onList, (error) =>
      updateCloudStartupState({ list: 'error', listError: error.code }),
    ),
  );
  stops.push(
    watchUserDoc(uid, onUser, (error) => updateCloudStartupState({ user: 'error', userError: error.code })),
  );

  let cycleTimer: TimerHandle | null = clock.setTimeout(cycle, SYNC_CYCLE_MS);
  let createTimer: TimerHandle | null = null;
  const createLoop = () => {
    createTimer = clock.setTimeout(createLoop, PENDING_CREATE_INTERVAL_MS);
    runReconcile();
  };
  createTimer = clock.setTimeout(createLoop, PENDING_CREATE_INTERVAL_MS);
  followActiveVessel();

  const running: VehicleConfigSync = {
    banner,
    pushNow,
    async whenIdle() {
      while (inFlight.size > 0) await Promise.allSettled([...inFlight]);
    },
    stop() {
      if (stopped) return;
      stopped = true;
      cancelPushTimer();
      if (cycleTimer !== null) clock.clearTimeout(cycleTimer);
      if (createTimer !== null) clock.clearTimeout(createTimer);
      cycleTimer = createTimer = null;
      for (const s of stops.splice(0)) s();
      stopDoc?.();
      stopDoc = null;
      resetCloudStartupState();
      for (const wake of pushWaiters.splice(0)) wake();
      if (current === running) current = null;
    },
  };
  current = running;
  return running;
}

// The sync this page runs (one per signed-in page), for the screens that need an edit in the
// cloud at once rather than after the push delay.
let current: VehicleConfigSync | null = null;

/** Pushes the active vessel's edits now through the running sync (see `pushNow`). */
export function pushVesselConfigNow(vid: string): Promise<string | null> {
  return current ? current.pushNow(vid) : Promise.resolve(NOT_SYNCING_TEXT);
}
