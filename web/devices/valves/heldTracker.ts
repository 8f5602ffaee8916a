// Follows a valve command that the cloud relay holds for an offline hub, until it is
// delivered, expires, fails, is cancelled or replaced, and keeps the card's display of it.
// One tracker per valve's watch; one poll loop per command id, running only while the page
// is visible. The loop never throws: a failed poll only slows it to one poll per 5 s.

import { sleepOn } from '../../core/base/clock';
import { formatMinSec } from '../../core/store/vesselTime';
import { isHoldPending, type HeldState, type HeldView } from '../../hub/index';
import { VALVE_TEXT, type ValveLog } from './valveConstants';
import { type ValveEnvironment } from './valveEnvironment';

export type HeldAction = 'open' | 'close';
export type HeldEndKind = 'expired' | 'failed' | 'cancelled' | 'superseded';

export type HeldDisplay =
  | null
  | { kind: 'waiting'; id: string; action: HeldAction; until: number; cancelling: boolean }
  | { kind: HeldEndKind; action: HeldAction };

export const HELD_END_TEXT: Readonly<Record<HeldEndKind, string>> = Object.freeze({
  expired: VALVE_TEXT.heldExpired,
  failed: VALVE_TEXT.heldFailed,
  cancelled: VALVE_TEXT.heldCancelled,
  superseded: VALVE_TEXT.heldSuperseded,
});

/** "m:ss left" until the hold runs out, rounded up to whole seconds. */
export const heldCountdownText = (until: number, now: number): string => `${formatMinSec(until - now)} left`;

/** A stop held on this device: "next try in m:ss". */
export const stopRetryText = (nextTryAt: number, now: number): string => `next try in ${formatMinSec(Math.max(0, nextTryAt - now))}`;

const HELD_POLL_WAIT_SECS = 25;
const LOOP_PERIOD_MS = 2000;
const ERROR_BACKOFF_MS = 5000;

/** How the tracked command ended: "delivered" with the hub's answer, or another end state. */
export type HeldEnd = { state: 'delivered'; view: HeldView } | { state: HeldEndKind | 'unknown'; view: HeldView | null };

export interface HeldTrack {
  id: string;
  action: HeldAction;
  until: number;
  onEnd(end: HeldEnd): void;
}

export interface HeldTrackerDeps {
  env: () => ValveEnvironment;
  vid: () => string;
  log: ValveLog;
  onDisplay(display: HeldDisplay): void;
}

export class HeldTracker {
  private tracked: HeldTrack | null = null;
  private heldDisplay: HeldDisplay = null;
  private readonly loops = new Set<string>();
  private disposed = false;
  private readonly stopVisibility: () => void;

  constructor(private readonly deps: HeldTrackerDeps) {
    this.stopVisibility = deps.env().onVisibilityChange(() => {
      if (this.deps.env().isVisible() && this.tracked) void this.loop(this.tracked.id);
    });
  }

  get display(): HeldDisplay {
    return this.heldDisplay;
  }

  get trackedId(): string | null {
    return this.tracked?.id ?? null;
  }

  get trackedAction(): HeldAction | null {
    return this.tracked?.action ?? null;
  }

  private show(display: HeldDisplay): void {
    this.heldDisplay = display;
    if (!this.disposed) this.deps.onDisplay(display);
  }

  track(t: HeldTrack): void {
    if (this.disposed) return;
    this.tracked = t;
    this.deps.log('info', VALVE_TEXT.heldWaiting);
    this.show({ kind: 'waiting', id: t.id, action: t.action, until: t.until, cancelling: false });
    void this.loop(t.id);
  }

  /** Ends tracking of `id` by the state the cloud reported. */
  private end(id: string, state: HeldState | 'unknown', view: HeldView | null): void {
    const t = this.tracked;
    if (!t || t.id !== id || isHoldPending(state)) return;
    this.tracked = null;
    switch (state) {
      case 'delivered':
        this.show(null);
        t.onEnd({ state: 'delivered', view: view! });
        return;
      case 'unknown':
        this.show(null);
        break;
      case 'expired':
      case 'failed':
        this.show({ kind: state, action: t.action });
        this.deps.log('danger', HELD_END_TEXT[state]);
        break;
      case 'cancelled':
      case 'superseded':
        this.show({ kind: state, action: t.action });
        this.deps.log('info', HELD_END_TEXT[state]);
        break;
    }
    t.onEnd({ state: state as HeldEndKind | 'unknown', view });
  }

  private async loop(id: string): Promise<void> {
    if (this.loops.has(id)) return;
    this.loops.add(id);
    try {
      const env = this.deps.env();
      while (!this.disposed && this.tracked?.id === id && env.isVisible()) {
        const began = env.clock.now();
        let wait = ERROR_BACKOFF_MS;
        try {
          const r = await env.hub.pollHeldCommand(this.deps.vid(), id, HELD_POLL_WAIT_SECS, env.hubContext());
          if (this.disposed || this.tracked?.id !== id) break;
          if (r.kind === 'view') {
            if (!isHoldPending(r.view.state)) {
              this.end(id, r.view.state, r.view);
              break;
            }
            wait = Math.max(0, LOOP_PERIOD_MS - (env.clock.now() - began));
          } else if (r.kind === 'unknown') {
            this.end(id, 'unknown', null);
            break;
          }
        } catch {
          // A poll that throws counts as an error: slow down and try again.
        }
        if (wait > 0) await sleepOn(env.clock, wait);
      }
    } finally {
      this.loops.delete(id);
    }
  }

  async cancel(): Promise<void> {
    const d = this.heldDisplay;
    const t = this.tracked;
    if (!t || !d || d.kind !== 'waiting' || d.cancelling) return;
    const env = this.deps.env();
    this.show({ ...d, cancelling: true });
    const r = await env.hub.cancelHeldCommand(this.deps.vid(), t.id, env.hubContext());
    if (this.tracked?.id !== t.id) return;
    const unmark = () => {
      const now = this.heldDisplay;
      if (now && now.kind === 'waiting' && now.id === t.id) this.show({ ...now, cancelling: false });
      void this.loop(t.id);
    };
    if (r.kind === 'cancelled') return this.end(t.id, r.view.state, r.view);
    if (r.kind === 'unknown') return this.end(t.id, 'unknown', null);
    if (r.kind === 'error') return unmark();
    // "already": the command left the hold before the cancel arrived; see where it went.
    const p = await env.hub.pollHeldCommand(this.deps.vid(), t.id, 0, env.hubContext());
    if (this.tracked?.id !== t.id) return;
    if (p.kind === 'unknown') return this.end(t.id, 'unknown', null);
    const view = p.kind === 'view' ? p.view : r.view;
    if (view && !isHoldPending(view.state)) return this.end(t.id, view.state, view);
    unmark();
  }

  dismiss(): void {
    if (this.heldDisplay && this.heldDisplay.kind !== 'waiting') this.show(null);
  }

  dispose(): void {
    this.disposed = true;
    this.tracked = null;
    this.stopVisibility();
  }
}
