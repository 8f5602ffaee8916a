// The feed's one realtime connection per signed-in user: opening with a fresh identity token,
// waiting for the server's ready, keeping alive with pings, backing off with jitter after a
// close, pausing while the page is hidden, and switching to the event-stream transport when
// WebSocket opens keep failing. Topic frames go to the topic store; lease answers stay here.

import type { Clock, TimerHandle } from '../base/clock';
import {
  CLOSE_CODES,
  CLOSE_REASONS,
  PING_FRAME,
  SILENCE_LIMIT_MS,
  authFrame,
  leaseFrame,
  parseServerMessage,
  subFrame,
  subprotocolsFor,
  unsubFrame,
  type FeedParams,
  type FeedPosition,
  type ServerMessage,
  type Topic,
} from './protocol';
import type { FeedTransport, FeedTransports } from './transport';

export type ConnectionStatus = 'idle' | 'connecting' | 'ready' | 'backoff' | 'paused' | 'stopped';

export interface LeaseResult {
  ok: boolean;
  leaseUntil?: number;
  disabled?: boolean;
  error?: string;
}

export type TopicMessage = Exclude<ServerMessage, { t: 'pong' } | { t: 'ready' } | { t: 'lease_ack' }>;

export interface HeldSubscription {
  topic: Topic;
  since: FeedPosition | null;
  params: FeedParams | undefined;
}

export interface ConnectionOptions {
  apiBase: string;
  /** The identity token; `forceRefresh` asks the identity client for a new one. */
  getToken(forceRefresh: boolean): Promise<string | null | undefined>;
  clientId: string;
  appVersion: string;
  transports: FeedTransports;
  clock: Clock;
  /** Every topic the page holds, subscribed again whenever the connection becomes ready. */
  heldTopics(): HeldSubscription[];
  onTopicMessage(msg: TopicMessage): void;
  /** The socket is gone: what was live is now only cached. */
  onDisconnected(): void;
}

export const READY_TIMEOUT_MS = 15_000;
export const PING_INTERVAL_MS = 30_000;
export const HIDDEN_PAUSE_MS = 5 * 60_000;
export const LEASE_TIMEOUT_MS = 10_000;
/** A connection that stayed ready this long starts its back-off again from the first step. */
export const STABLE_READY_MS = 60_000;
export const FAILED_OPENS_BEFORE_FALLBACK = 3;
const MAX_BACKOFF_MS = 30_000;
const RESTART_BACKOFF_MS = 500;

interface PendingLease {
  resolve(result: LeaseResult): void;
  timer: TimerHandle;
}

export class FeedConnection {
  private status: ConnectionStatus = 'idle';
  private attempt = 0;
  private failedOpens = 0;
  private onFallback = false;
  private readyAt = 0;
  private lastMessageAt = 0;
  private forceTokenRefresh = false;
  private everReady = false;
  private visible = true;
  private connectTimer: TimerHandle | null = null;
  private pingTimer: TimerHandle | null = null;
  private readyTimer: TimerHandle | null = null;
  private hiddenTimer: TimerHandle | null = null;
  private readonly leases = new Map<string, PendingLease>();
  private readonly subscribed = new Set<Topic>();
  private readonly statusListeners = new Set<(status: ConnectionStatus) => void>();
  /** Bumped by every attempt and every close so late results of an abandoned socket do nothing. */
  private generation = 0;
  private transport: FeedTransport | null = null;

  constructor(private readonly opts: ConnectionOptions) {}

  getStatus(): ConnectionStatus {
    return this.status;
  }

  /** Counters for diagnostics and tests. */
  describe(): { status: ConnectionStatus; attempt: number; failedOpens: number; onFallback: boolean; everReady: boolean } {
    return {
      status: this.status,
      attempt: this.attempt,
      failedOpens: this.failedOpens,
      onFallback: this.onFallback,
      everReady: this.everReady,
    };
  }

  subscribeStatus(listener: (status: ConnectionStatus) => void): () => void {
    this.statusListeners.add(listener);
    return () => this.statusListeners.delete(listener);
  }

  start(): void {
    if (this.status === 'idle') void this.connect();
  }

  stop(): void {
    if (this.status === 'stopped') return;
    this.clearAllTimers();
    const transport = this.transport;
    this.dropSocket();
    transport?.close(CLOSE_CODES.normal, CLOSE_REASONS.clientStopped);
    this.setStatus('stopped');
  }

  setVisible(visible: boolean): void {
    this.visible = visible;
    if (!visible) {
      if (this.hiddenTimer === null && this.status !== 'stopped') {
        this.hiddenTimer = this.opts.clock.setTimeout(() => this.pauseWhileHidden(), HIDDEN_PAUSE_MS);
      }
      return;
    }
    this.clearTimer('hiddenTimer');
    this.reconnectNowIfWaiting();
  }

  /** The browser is back online. */
  online(): void {
    this.reconnectNowIfWaiting();
  }

  /** The identity token changed: hand the server the new one. */
  async reauth(): Promise<void> {
    if (this.status !== 'ready') return;
    const gen = this.generation;
    let token: string | null | undefined;
    try {
      token = await this.opts.getToken(false);
    } catch {
      token = null;
    }
    if (gen !== this.generation || this.status !== 'ready' || !token) return;
    this.transport?.send(authFrame(token, this.opts.clientId, this.opts.appVersion));
  }

  /** Reconnects at once when waiting; answers whether the connection is ready. */
  retryNow(): boolean {
    this.reconnectNowIfWaiting();
    return this.status === 'ready';
  }

  subscribe(topic: Topic, since: FeedPosition | null, params: FeedParams | undefined): void {
    if (this.status !== 'ready' || !this.transport) return;
    this.transport.send(subFrame(topic, since, params));
    this.subscribed.add(topic);
  }

  unsubscribe(topic: Topic): void {
    if (this.status !== 'ready' || !this.transport || !this.subscribed.has(topic)) return;
    this.transport.send(unsubFrame(topic));
    this.subscribed.delete(topic);
  }

  lease(vid: string, leaseSec: number): Promise<LeaseResult> {
    const transport = this.transport;
    if (this.status !== 'ready' || !transport) return Promise.resolve({ ok: false, error: 'not_connected' });
    const previous = this.leases.get(vid);
    if (previous) {
      this.leases.delete(vid);
      this.opts.clock.clearTimeout(previous.timer);
      previous.resolve({ ok: false, error: 'superseded' });
    }
    return new Promise<LeaseResult>((resolve) => {
      const entry: PendingLease = {
        resolve,
        timer: this.opts.clock.setTimeout(() => {
          if (this.leases.get(vid) !== entry) return;
          this.leases.delete(vid);
          resolve({ ok: false, error: 'timeout' });
        }, LEASE_TIMEOUT_MS),
      };
      this.leases.set(vid, entry);
      transport.send(leaseFrame(vid, leaseSec));
    });
  }

  // ---- attempts ---------------------------------------------------------------------------

  private async connect(): Promise<void> {
    if (this.status === 'stopped') return;
    this.clearTimer('connectTimer');
    const gen = ++this.generation;
    this.transport = null;
    this.subscribed.clear();
    this.setStatus('connecting');
    if (!this.onFallback && this.opts.transports.fallback && this.failedOpens >= FAILED_OPENS_BEFORE_FALLBACK) {
      this.onFallback = true;
    }

    const force = this.forceTokenRefresh;
    let token: string | null | undefined;
    try {
      token = await this.opts.getToken(force);
    } catch {
      token = null;
    }
    if (gen !== this.generation || this.status !== 'connecting') return;
    if (!token) {
      this.handleClose(CLOSE_CODES.authentication, 'no token');
      return;
    }
    if (force) this.forceTokenRefresh = false;

    const factory = this.onFallback && this.opts.transports.fallback ? this.opts.transports.fallback : this.opts.transports.primary;
    let transport: FeedTransport;
    try {
      transport = factory(this.opts.apiBase, subprotocolsFor(token), {
        onOpen: () => {},
        onMessage: (text) => {
          if (gen === this.generation) this.handleMessage(text);
        },
        onClose: (code, reason) => {
          if (gen === this.generation) this.handleClose(code, reason);
        },
      });
    } catch {
      if (gen === this.generation) this.handleClose(CLOSE_CODES.transportFailure, 'open threw');
      return;
    }
    if (gen !== this.generation) {
      // The transport reported its own close while being built.
      return;
    }
    this.transport = transport;
    this.readyTimer = this.opts.clock.setTimeout(() => {
      this.readyTimer = null;
      if (gen === this.generation && this.status === 'connecting') this.closeCurrent(CLOSE_CODES.normal, CLOSE_REASONS.noReady);
    }, READY_TIMEOUT_MS);
  }

  private handleMessage(text: string): void {
    const msg = parseServerMessage(text);
    if (!msg) return;
    this.lastMessageAt = this.opts.clock.now();
    switch (msg.t) {
      case 'pong':
        return;
      case 'ready':
        if (this.status === 'connecting') this.becomeReady();
        return;
      case 'lease_ack': {
        const pending = this.leases.get(msg.vid);
        if (!pending) return;
        this.leases.delete(msg.vid);
        this.opts.clock.clearTimeout(pending.timer);
        const result: LeaseResult = { ok: msg.ok };
        if (msg.leaseUntil !== undefined) result.leaseUntil = msg.leaseUntil;
        if (msg.disabled) result.disabled = true;
        if (msg.error !== undefined) result.error = msg.error;
        pending.resolve(result);
        return;
      }
      case 'error':
        if (msg.topic === undefined) return;
        this.opts.onTopicMessage(msg);
        return;
      default:
        this.opts.onTopicMessage(msg);
    }
  }

  private becomeReady(): void {
    this.clearTimer('readyTimer');
    this.everReady = true;
    this.failedOpens = 0;
    this.readyAt = this.lastMessageAt = this.opts.clock.now();
    this.setStatus('ready');
    for (const held of this.opts.heldTopics()) this.subscribe(held.topic, held.since, held.params);
    this.schedulePing();
  }

  private schedulePing(): void {
    const gen = this.generation;
    this.pingTimer = this.opts.clock.setTimeout(() => {
      this.pingTimer = null;
      if (gen !== this.generation || this.status !== 'ready') return;
      if (this.opts.clock.now() - this.lastMessageAt >= SILENCE_LIMIT_MS) {
        this.closeCurrent(CLOSE_CODES.normal, CLOSE_REASONS.noPong);
        return;
      }
      this.transport?.send(PING_FRAME);
      this.schedulePing();
    }, PING_INTERVAL_MS);
  }

  /** Closes the current socket from this side and handles the close at once. */
  private closeCurrent(code: number, reason: string): void {
    this.transport?.close(code, reason);
    this.handleClose(code, reason);
  }

  private handleClose(code: number, _reason: string): void {
    const wasReady = this.status === 'ready';
    this.clearTimer('readyTimer');
    this.clearTimer('pingTimer');
    this.dropSocket();
    if (this.status === 'stopped') return;

    if (code === CLOSE_CODES.disabled) {
      // The account may not use the feed: retrying would only be refused again.
      this.clearAllTimers();
      this.setStatus('stopped');
      return;
    }
    if (!wasReady) this.failedOpens++;
    if (code === CLOSE_CODES.authentication) this.forceTokenRefresh = true;
    if (wasReady && this.opts.clock.now() - this.readyAt > STABLE_READY_MS) this.attempt = 0;

    if (!this.visible) {
      this.setStatus('paused');
      return;
    }
    const base =
      code === CLOSE_CODES.restarting && this.attempt === 0 ? RESTART_BACKOFF_MS : Math.min(MAX_BACKOFF_MS, 1000 * 2 ** this.attempt);
    this.attempt++;
    const wait = Math.round(base * (0.7 + 0.6 * this.opts.clock.random()));
    this.setStatus('backoff');
    this.clearTimer('connectTimer');
    this.connectTimer = this.opts.clock.setTimeout(() => {
      this.connectTimer = null;
      void this.connect();
    }, wait);
  }

  private pauseWhileHidden(): void {
    this.hiddenTimer = null;
    if (this.visible || this.status === 'stopped' || this.status === 'paused' || this.status === 'idle') return;
    this.clearTimer('connectTimer');
    this.clearTimer('readyTimer');
    this.clearTimer('pingTimer');
    const transport = this.transport;
    this.dropSocket();
    transport?.close(CLOSE_CODES.normal, CLOSE_REASONS.hidden);
    this.setStatus('paused');
  }

  private reconnectNowIfWaiting(): void {
    if (this.status !== 'paused' && this.status !== 'backoff') return;
    this.attempt = 0;
    void this.connect();
  }

  /** Forgets the socket: later events of it are ignored, topics fall back to cached, leases end. */
  private dropSocket(): void {
    this.generation++;
    this.transport = null;
    this.subscribed.clear();
    this.opts.onDisconnected();
    const waiting = [...this.leases.values()];
    this.leases.clear();
    for (const lease of waiting) {
      this.opts.clock.clearTimeout(lease.timer);
      lease.resolve({ ok: false, error: 'closed' });
    }
  }

  private clearTimer(name: 'connectTimer' | 'pingTimer' | 'readyTimer' | 'hiddenTimer'): void {
    const handle = this[name];
    if (handle !== null) {
      this.opts.clock.clearTimeout(handle);
      this[name] = null;
    }
  }

  private clearAllTimers(): void {
    this.clearTimer('connectTimer');
    this.clearTimer('pingTimer');
    this.clearTimer('readyTimer');
    this.clearTimer('hiddenTimer');
  }

  private setStatus(status: ConnectionStatus): void {
    if (this.status === status) return;
    this.status = status;
    for (const listener of [...this.statusListeners]) listener(status);
  }
}
