// The hub's live GPS answers, read into a fix and a GPS heartbeat. The hub link asks the hub
// (or a router's agent) for them; the position pipeline keeps what they say. The parsers
// are pure (the current time is handed in); below them sit the one heartbeat the page holds
// and the poller that long-polls the feed on the page's clock.

import { systemClock, type Clock, type TimerHandle } from '../base/clock';
import { isPlainObject as isRecord } from '../base/guards';
import { WINDOW_EVENTS, raiseWindowEvent } from '../base/windowEvents';
import type { LiveFix } from './position';

export type { LiveFix } from './position';

/** What the hub or a router agent says about its own GPS. */
export interface GpsHeartbeat {
  /** ms since the epoch, above 0. */
  at: number;
  fixValid: boolean;
  sats?: number;
  hdop?: number;
  fixAgeS?: number;
  distFromCenterM?: number;
  inside?: boolean;
  /** True when the sender says so, or when it has no valid fix. */
  unreliable: boolean;
  /** Signature of the watch settings the sender enforces: 1 to 16 decimal digits, "0" when unknown. */
  sig: string;
}

export interface GpsLiveParse {
  fix: LiveFix | null;
  hb: GpsHeartbeat | null;
}

/** A number from a number or a numeric text; an empty text is missing. */
function num(v: unknown): number | undefined {
  if (typeof v === 'number') return Number.isFinite(v) ? v : undefined;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

function bool(v: unknown): boolean | undefined {
  if (v === true || v === 1 || v === '1' || v === 'true') return true;
  if (v === false || v === 0 || v === '0' || v === 'false') return false;
  return undefined;
}

/** A valid position: both coordinates in range and not the point 0, 0. */
export function validCoordinates(lat: unknown, lon: unknown): { lat: number; lon: number } | null {
  const la = num(lat);
  const lo = num(lon);
  if (la === undefined || lo === undefined) return null;
  if (Math.abs(la) > 90 || Math.abs(lo) > 180) return null;
  if (la === 0 && lo === 0) return null;
  return { lat: la, lon: lo };
}

function parseFix(body: Record<string, unknown>, now: number): LiveFix | null {
  const src = isRecord(body.fix) ? body.fix : 'lat' in body ? body : null;
  if (!src) return null;
  const coords = validCoordinates(src.lat, src.lon);
  if (!coords) return null;
  const fix: LiveFix = { ...coords, at: num(src.at) ?? num(src.ts) ?? now };
  const acc = num(src.acc);
  if (acc !== undefined && acc >= 0) fix.acc = acc;
  return fix;
}

const SIG = /^\d{1,16}$/;

/**
 * A heartbeat object; `now` stamps one without `at` (pass undefined to refuse those, as
 * the cloud's health documents must carry their own time).
 */
export function parseGpsHeartbeat(src: unknown, now?: number): GpsHeartbeat | null {
  if (!isRecord(src)) return null;
  const at = num(src.at) ?? now;
  if (at === undefined || !(at > 0)) return null;
  const fixValid = bool(src.fixValid) ?? false;
  const hb: GpsHeartbeat = {
    at,
    fixValid,
    unreliable: bool(src.unreliable) === true || !fixValid,
    sig: '0',
  };
  for (const field of ['sats', 'hdop', 'fixAgeS', 'distFromCenterM'] as const) {
    const n = num(src[field]);
    if (n !== undefined) hb[field] = n;
  }
  const inside = bool(src.inside);
  if (inside !== undefined) hb.inside = inside;
  const sigText = src.sig ?? src.anchorsig;
  const sig = typeof sigText === 'number' && Number.isInteger(sigText) && sigText >= 0 ? String(sigText) : sigText;
  if (typeof sig === 'string' && SIG.test(sig)) hb.sig = sig;
  return hb;
}

/** One live GPS answer: its fix (from `fix`, or the body itself when it has `lat`) and heartbeat. */
export function parseGpsLive(body: unknown, now: number): GpsLiveParse {
  if (!isRecord(body)) return { fix: null, hb: null };
  const hbSource = isRecord(body.hb) ? body.hb : body.heartbeat;
  return { fix: parseFix(body, now), hb: parseGpsHeartbeat(hbSource, now) };
}

// ---- The held heartbeat -------------------------------------------------------------------

let heldHeartbeat: GpsHeartbeat | null = null;

/**
 * Keeps `hb` unless the held one is at least as new and enforces the same watch settings;
 * a replacement fires `gps_feed_updated`. A time later than this device's clock is stored
 * as now: the anchor watch measures the feed's age from it, and a future time would keep a
 * dead feed looking fresh.
 */
export function storeGpsHeartbeat(hb: GpsHeartbeat, now: number = Date.now()): boolean {
  const stored = hb.at > now ? { ...hb, at: now } : { ...hb };
  if (heldHeartbeat && heldHeartbeat.sig === stored.sig && heldHeartbeat.at >= stored.at) return false;
  heldHeartbeat = stored;
  raiseWindowEvent(WINDOW_EVENTS.gpsFeedUpdated);
  return true;
}

export function currentGpsHeartbeat(): GpsHeartbeat | null {
  return heldHeartbeat ? { ...heldHeartbeat } : null;
}

export function clearGpsHeartbeat(): void {
  heldHeartbeat = null;
}

// ---- The poller ---------------------------------------------------------------------------

/** One poll's answer, as the hub link gives it ("data", "empty", "unreachable", …). */
export type GpsLivePollAnswer = { kind: 'data'; fix: LiveFix | null; hb: GpsHeartbeat | null } | { kind: string };

export interface GpsLiveFeedPollerOptions {
  poll(since: number): Promise<GpsLivePollAnswer>;
  onFix(fix: LiveFix): void;
  onHeartbeat(hb: GpsHeartbeat): void;
  clock?: Clock;
}

/** After data (or nothing new) the next poll starts 2 s after the last one started. */
const PACE_MS = 2_000;
const UNREACHABLE_MS = 60_000;
const REFUSED_MS = 10 * 60_000;

/**
 * Long-polls the live GPS feed while active and visible: one poll at a time, paced at 2 s
 * after data, 60 s after an unreachable feed, 10 minutes after a refusal or a feed that
 * cannot serve live GPS. Answers that arrive after `stop` are dropped.
 */
export class GpsLiveFeedPoller {
  private readonly opts: GpsLiveFeedPollerOptions;
  private readonly clock: Clock;
  private active = false;
  private visible = true;
  private stopped = false;
  private inFlight = false;
  private timer: TimerHandle | null = null;
  private sinceTs = 0;
  private polls = 0;

  constructor(options: GpsLiveFeedPollerOptions) {
    this.opts = options;
    this.clock = options.clock ?? systemClock;
  }

  get since(): number {
    return this.sinceTs;
  }

  get pollCount(): number {
    return this.polls;
  }

  private mayRun(): boolean {
    return !this.stopped && this.active && this.visible;
  }

  setActive(active: boolean): void {
    this.active = active;
    this.changed();
  }

  setVisible(visible: boolean): void {
    this.visible = visible;
    this.changed();
  }

  stop(): void {
    this.stopped = true;
    this.cancel();
  }

  private changed(): void {
    if (this.mayRun()) {
      if (!this.inFlight && this.timer === null) void this.pollNow();
    } else {
      this.cancel();
    }
  }

  private cancel(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(ms: number): void {
    this.cancel();
    if (!this.mayRun()) return;
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.pollNow();
    }, Math.max(0, ms));
  }

  private async pollNow(): Promise<void> {
    if (!this.mayRun() || this.inFlight) return;
    this.inFlight = true;
    this.polls++;
    const started = this.clock.now();
    let answer: GpsLivePollAnswer;
    try {
      answer = await this.opts.poll(this.sinceTs);
    } catch {
      answer = { kind: 'unreachable' };
    }
    this.inFlight = false;
    if (this.stopped) return;
    const paced = () => started + PACE_MS - this.clock.now();
    if (answer.kind === 'data') {
      const { fix, hb } = answer as Extract<GpsLivePollAnswer, { kind: 'data' }>;
      if (fix) {
        if (fix.at > this.sinceTs) this.sinceTs = fix.at;
        this.opts.onFix(fix);
      }
      if (hb) this.opts.onHeartbeat(hb);
      this.schedule(paced());
    } else if (answer.kind === 'empty') {
      this.schedule(paced());
    } else if (answer.kind === 'unreachable') {
      this.schedule(UNREACHABLE_MS);
    } else {
      this.schedule(REFUSED_MS);
    }
  }
}
