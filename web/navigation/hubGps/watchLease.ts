// The watch lease: while a person actively looks at a vessel whose hub (or router agent)
// watches its GPS, the page asks the cloud to have the hub watch closely. The request goes
// out once a minute while the cloud agrees and once every 5 minutes otherwise, and only
// while the lease is eligible: its screen shown, the page visible and focused, and a user
// interaction within the last hour.

import { DEMO_VEHICLE_ID } from '../../core/base/constants';
import type { Clock, TimerHandle } from '../../core/base/clock';
import { isTrustedCloudBase } from '../../core/cloud/cloudClient';
import { getActiveVehicleId } from '../../core/store/VehicleManager';
import { positionEnvironment } from '../position/positionEnvironment';

export type WatchLeaseReason = 'disabled' | 'signed-out' | 'unsupported' | 'backstop' | 'error';
export type WatchLeaseAnswer = { ok: true; leaseUntil: number } | { ok: false; reason: WatchLeaseReason };

export const WATCH_LEASE_SEC = 120;
const LEASE_LIMIT_MS = 15_000;

let leaseEnd = 0;

/** True while the last lease answer's end lies in the future. */
export function hubWatchLeaseActive(now: number = positionEnvironment().clock.now()): boolean {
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
  const env = positionEnvironment();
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
  private readonly m_clock: Clock;
  private readonly m_request: () => Promise<WatchLeaseAnswer>;
  private m_active = false;
  private m_visible = true;
  private m_focused = true;
  private m_lastInteraction: number;
  private m_lastSend: number | null = null;
  private m_interval = LEASE_OK_INTERVAL_MS;
  private m_timer: TimerHandle | null = null;
  private m_inFlight = false;
  private m_stopped = false;

  constructor(options: WatchLeaseSchedulerOptions) {
    this.m_clock = options.clock;
    this.m_request = options.request;
    // Opening the screen is the first interaction.
    this.m_lastInteraction = options.clock.now();
  }

  eligible(): boolean {
    return (
      !this.m_stopped &&
      this.m_active &&
      this.m_visible &&
      this.m_focused &&
      this.m_clock.now() - this.m_lastInteraction < LEASE_IDLE_MS
    );
  }

  setActive(active: boolean): void {
    this.m_active = active;
    this.reschedule();
  }

  setVisible(visible: boolean): void {
    this.m_visible = visible;
    this.reschedule();
  }

  setFocused(focused: boolean): void {
    this.m_focused = focused;
    this.reschedule();
  }

  /** A pointer, key, touch or wheel: records the time; reschedules when the lease was idle. */
  noteInteraction(): void {
    const wasEligible = this.eligible();
    this.m_lastInteraction = this.m_clock.now();
    if (!wasEligible || this.m_timer === null) this.reschedule();
  }

  stop(): void {
    this.m_stopped = true;
    this.cancel();
  }

  private cancel(): void {
    if (this.m_timer !== null) this.m_clock.clearTimeout(this.m_timer);
    this.m_timer = null;
  }

  private reschedule(): void {
    this.cancel();
    if (!this.eligible() || this.m_inFlight) return;
    const now = this.m_clock.now();
    const due = this.m_lastSend === null ? now : this.m_lastSend + this.m_interval;
    this.m_timer = this.m_clock.setTimeout(() => {
      this.m_timer = null;
      void this.send();
    }, Math.max(0, due - now));
  }

  private async send(): Promise<void> {
    if (!this.eligible() || this.m_inFlight) return;
    this.m_inFlight = true;
    this.m_lastSend = this.m_clock.now();
    let answer: WatchLeaseAnswer;
    try {
      answer = await this.m_request();
    } catch {
      answer = { ok: false, reason: 'error' };
    }
    this.m_inFlight = false;
    if (this.m_stopped) return;
    this.m_interval = answer.ok ? LEASE_OK_INTERVAL_MS : LEASE_RETRY_INTERVAL_MS;
    this.reschedule();
  }
}
