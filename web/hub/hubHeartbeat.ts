// The hub's heartbeat as the cloud sees it: when the cloud last heard from the vessel's hub
// (and, for a plain web page on the boat's network, where the hub's own copy of the app is).
// One poll is shared by every screen that shows it: a fetch at once, then every 2 minutes
// and whenever the page becomes visible or the settings change; never two at a time, and
// an answer for a vessel that is no longer active is dropped.

import { getActiveVehicleId } from '../core/store/VehicleManager';
import { WINDOW_EVENTS, onWindowEvent } from '../core/base/windowEvents';
import type { Clock } from '../core/base/clock';
import { cloudRequest, idTokenOf, isRecord, withQuery, type HubContext } from './hubContext';
import { hubEnvironment } from './hubEnvironment';

const ONLINE_FETCH_MS = 10_000;
export const HUB_ONLINE_POLL_MS = 2 * 60_000;

/**
 * The cloud's view of the vessel's hub, null when it refused or there is nothing to ask;
 * throws when the cloud could not be reached.
 */
async function askHubOnline(vid: string | undefined, ctx: HubContext): Promise<Record<string, unknown> | null> {
  const v = vid ?? ctx.vid ?? getActiveVehicleId();
  if (!v) return null;
  const token = await idTokenOf(ctx);
  if (!token) return null;
  const answer = await cloudRequest(withQuery('/api/hub/online', { vid: v }), token, { timeoutMs: ONLINE_FETCH_MS }, ctx);
  return answer.ok && isRecord(answer.json) ? answer.json : null;
}

/** The cloud's view of the vessel's hub, or null on any failure. */
export async function fetchHubOnline({ vid }: { vid?: string } = {}, ctx: HubContext = {}): Promise<Record<string, unknown> | null> {
  try {
    return await askHubOnline(vid, ctx);
  } catch {
    return null;
  }
}

const LOCAL_APP = /^http:\/\/\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}:\d{1,5}\/$/;

/** The hub's copy of the app on this network, when the cloud says the page is on the hub's network. */
export function hubLocalApp(answer: unknown): { url: string; webVersion: string | null } | null {
  if (!isRecord(answer) || answer.sameNetwork !== true) return null;
  if (typeof answer.localApp !== 'string' || !LOCAL_APP.test(answer.localApp)) return null;
  const hub = isRecord(answer.hub) ? answer.hub : {};
  return { url: answer.localApp, webVersion: typeof hub.webVersion === 'string' ? hub.webVersion : null };
}

/** The last heartbeat the cloud reported, for one vessel; `at` null when unknown. */
export interface CloudHeartbeat {
  vid: string;
  at: number | null;
}

export interface HubOnlinePollDeps {
  clock: Clock;
  /** Null when the cloud refused; a throw when it could not be reached. */
  fetchOnline(vid: string): Promise<Record<string, unknown> | null>;
  activeVid(): string;
  isVisible(): boolean;
  /** Calls `fn` on `visibilitychange` and `settings_updated`; answers the function that stops. */
  onWake(fn: () => void): () => void;
}

/** The shared poll; `subscribe` starts it for the first subscriber and stops it after the last. */
export class HubOnlinePoll {
  private readonly listeners = new Set<(beat: CloudHeartbeat | null) => void>();
  private timer: unknown = null;
  private stopWake: (() => void) | null = null;
  private inFlight = false;
  private last: CloudHeartbeat | null = null;
  /** Whether the last attempt for a vessel reached the cloud. */
  private lastReach: { vid: string; reached: boolean } | null = null;

  constructor(private readonly deps: HubOnlinePollDeps) {}

  current(): CloudHeartbeat | null {
    return this.last;
  }

  /** Whether this page reached the cloud at its last attempt for `vid`; null before one. */
  reached(vid: string): boolean | null {
    return this.lastReach?.vid === vid ? this.lastReach.reached : null;
  }

  subscribe(listener: (beat: CloudHeartbeat | null) => void): () => void {
    this.listeners.add(listener);
    if (this.listeners.size === 1) this.start();
    return () => {
      if (!this.listeners.delete(listener)) return;
      if (this.listeners.size === 0) this.stop();
    };
  }

  private start(): void {
    this.stopWake = this.deps.onWake(() => void this.poll());
    void this.poll();
  }

  private stop(): void {
    this.stopWake?.();
    this.stopWake = null;
    if (this.timer !== null) this.deps.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(): void {
    if (this.timer !== null) this.deps.clock.clearTimeout(this.timer);
    this.timer = this.deps.clock.setTimeout(() => {
      this.timer = null;
      void this.poll();
    }, HUB_ONLINE_POLL_MS);
  }

  /** One attempt (skipped while hidden or while one is in flight). */
  async poll(): Promise<void> {
    if (this.listeners.size === 0) return;
    this.schedule();
    if (this.inFlight || !this.deps.isVisible()) return;
    const vid = this.deps.activeVid();
    if (!vid) return;
    this.inFlight = true;
    let answer: Record<string, unknown> | null = null;
    let reached = true;
    try {
      answer = await this.deps.fetchOnline(vid);
    } catch {
      answer = null;
      reached = false;
    } finally {
      this.inFlight = false;
    }
    if (this.listeners.size === 0) return;
    if (this.deps.activeVid() === vid) {
      const heard = answer?.lastHeardAt;
      const at = typeof heard === 'number' && Number.isFinite(heard) && heard > 0 ? heard : null;
      // The same heartbeat stays the same object, so a screen holding it is not drawn again.
      if (answer) {
        if (this.last?.vid !== vid || this.last.at !== at) this.last = { vid, at };
      } else if (this.last?.vid !== vid) this.last = { vid, at: null };
      this.lastReach = { vid, reached };
    }
    for (const l of [...this.listeners]) l(this.last);
  }
}

function pageVisible(): boolean {
  const doc = (globalThis as { document?: { visibilityState?: string } }).document;
  return !doc || doc.visibilityState !== 'hidden';
}

function onPageWake(fn: () => void): () => void {
  const doc = (globalThis as { document?: EventTarget }).document;
  doc?.addEventListener?.('visibilitychange', fn);
  const stopSettings = onWindowEvent(WINDOW_EVENTS.settingsUpdated, fn);
  return () => {
    doc?.removeEventListener?.('visibilitychange', fn);
    stopSettings();
  };
}

let sharedPoll: HubOnlinePoll | null = null;

/** The page's one heartbeat poll. */
export function hubOnlinePoll(): HubOnlinePoll {
  sharedPoll ??= new HubOnlinePoll({
    clock: hubEnvironment().clock,
    fetchOnline: (vid) => askHubOnline(vid, {}),
    activeVid: getActiveVehicleId,
    isVisible: pageVisible,
    onWake: onPageWake,
  });
  return sharedPoll;
}

/** The hub's live document with `at` raised to the cloud's heartbeat when that is later. */
export function mergeCloudHeartbeat(doc: Record<string, unknown> | null, heardAt: number | null): Record<string, unknown> | null {
  if (!doc) return heardAt !== null ? { at: heardAt } : null;
  const at = typeof doc.at === 'number' && Number.isFinite(doc.at) ? doc.at : null;
  if (heardAt !== null && (at === null || heardAt > at)) return { ...doc, at: heardAt };
  return doc;
}
