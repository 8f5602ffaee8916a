// The watch lease: while a person actively looks at a vessel whose hub (or router agent)
// watches its GPS, the page asks the cloud to have the hub watch closely. The request goes
// out once a minute while the cloud agrees and once every 5 minutes otherwise, and only
// while the lease is eligible: its screen shown, the page visible and focused, and a user
// interaction within the last hour.

import { DEMO_VEHICLE_ID } from '../../core/base/constants';
import type { Clock, TimerHandle } from '../../core/base/clock';
import { isTrustedCloudBase } from '../../core/cloud/cloudClient';
import { getActiveVehicleId } from '../../core/store/VehicleManager';
import { navigationEnvironment } from '../navigationEnvironment';

export type WatchLeaseReason = 'disabled' | 'signed-out' | 'unsupported' | 'backstop' | 'error';
export type WatchLeaseAnswer = { ok: true; leaseUntil: number } | { ok: false; reason: WatchLeaseReason };

export const WATCH_LEASE_SEC = 120;
const LEASE_LIMIT_MS = 15_000;

let leaseEnd = 0;

/** True while the last lease answer's end lies in the future. */
export function hubWatchLeaseActive(now: number = navigationEnvironment().position.clock.now()): boolean {
  return leaseEnd > now;
}

/** Forgets the held lease end (tests, sign-out). */
export function resetHubWatchLease(): void {
  leaseEnd = 0;
}

function settle(answer: WatchLeaseAnswer): WatchLeaseAnswer {
  leaseEnd = answer.ok && answer.leaseUntil > 0 ? answer.leaseUntil : 0;
  return answer;
}

export async function requestHubWatchLease(): Promise<WatchLeaseAnswer> {
  const env = navigationEnvironment().position;
  const vid = getActiveVehicleId();
  if (!vid || vid === DEMO_VEHICLE_ID) return settle({ ok: false, reason: 'disabled' });
  const token = await env.idToken();
  if (!token) return settle({ ok: false, reason: 'signed-out' });
  const base = env.workerBase();
  // The identity token goes only to the page's own API (or the hub that served the page).
  if (!isTrustedCloudBase(base)) return settle({ ok: false, reason: 'error' });
  try {
    const res = await env.lanFetch(`${base}/api/hub/watch`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ vid, leaseSec: WATCH_LEASE_SEC }),
      timeoutMs: LEASE_LIMIT_MS,
    });
    if (res.status === 404) return settle({ ok: false, reason: 'unsupported' });
    if (res.status === 429) return settle({ ok: false, reason: 'backstop' });
    if (res.status < 200 || res.status > 299) return settle({ ok: false, reason: 'error' });
    const body = JSON.parse(await res.text()) as Record<string, unknown> | null;
    if (body && body.ok === true) {
      const until = typeof body.leaseUntil === 'number' && Number.isFinite(body.leaseUntil) ? body.leaseUntil : 0;
      return settle({ ok: true, leaseUntil: until });
    }
    if (body && body.disabled) return settle({ ok: false, reason: 'disabled' });
    return settle({ ok: false, reason: 'error' });
  } catch {
    return settle({ ok: false, reason: 'error' });
  }
}

export const LEASE_OK_INTERVAL_MS = 60_000;
export const LEASE_RETRY_INTERVAL_MS = 5 * 60_000;
export const LEASE_IDLE_MS = 60 * 60_000;

export interface WatchLeaseSchedulerOptions {
  clock: Clock;
  request(): Promise<WatchLeaseAnswer>;
}

/**
 * When the lease goes out. The state (active, visible, focused, last interaction) is fed in
 * by the hook; the first send goes as soon as the lease is eligible, each next one interval
 * after the last send, one request at a time.
 */
export class WatchLeaseScheduler {
  private readonly clock: Clock;
  private readonly request: () => Promise<WatchLeaseAnswer>;
  private active = false;
  private visible = true;
  private focused = true;
  private lastInteraction: number;
  private lastSend: number | null = null;
  private interval = LEASE_OK_INTERVAL_MS;
  private timer: TimerHandle | null = null;
  private inFlight = false;
  private stopped = false;

  constructor(options: WatchLeaseSchedulerOptions) {
    this.clock = options.clock;
    this.request = options.request;
    // Opening the screen is the first interaction.
    this.lastInteraction = options.clock.now();
  }

  eligible(): boolean {
    return (
      !this.stopped &&
      this.active &&
      this.visible &&
      this.focused &&
      this.clock.now() - this.lastInteraction < LEASE_IDLE_MS
    );
  }

  setActive(active: boolean): void {
    this.active = active;
    this.reschedule();
  }

  setVisible(visible: boolean): void {
    this.visible = visible;
    this.reschedule();
  }

  setFocused(focused: boolean): void {
    this.focused = focused;
    this.reschedule();
  }

  /** A pointer, key, touch or wheel: records the time; reschedules when the lease was idle. */
  noteInteraction(): void {
    const wasEligible = this.eligible();
    this.lastInteraction = this.clock.now();
    if (!wasEligible || this.timer === null) this.reschedule();
  }

  stop(): void {
    this.stopped = true;
    this.cancel();
  }

  private cancel(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private reschedule(): void {
    this.cancel();
    if (!this.eligible() || this.inFlight) return;
    const now = this.clock.now();
    const due = this.lastSend === null ? now : this.lastSend + this.interval;
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.send();
    }, Math.max(0, due - now));
  }

  private async send(): Promise<void> {
    if (!this.eligible() || this.inFlight) return;
    this.inFlight = true;
    this.lastSend = this.clock.now();
    let answer: WatchLeaseAnswer;
    try {
      answer = await this.request();
    } catch {
      answer = { ok: false, reason: 'error' };
    }
    this.inFlight = false;
    if (this.stopped) return;
    this.interval = answer.ok ? LEASE_OK_INTERVAL_MS : LEASE_RETRY_INTERVAL_MS;
    this.reschedule();
  }
}
