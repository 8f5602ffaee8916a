// The modem reporter: reads the app-managed routers on the vessel network on a schedule and
// sends their cellular measurements to the cloud as device reports, so a vessel's signal
// and data use reach the cloud while this page runs aboard. A reading is sent when it
// differs enough from the last one sent, or when the interval has passed. Reachability
// changes go to each router's event log. Everything runs on the injected clock.

import type { Clock, TimerHandle } from '../../core/base/clock';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import type { EventLogEntry } from '../../devices/index';
import { getRouterDriver, routerNeedsPassword } from '../drivers/index';
import type { GpsHealth, ModemStatus, RouterCredential, RouterDriver, WanStatus } from '../drivers/types';

export type ReportField = string | number | boolean | null | undefined;

const MODEM_VENDORS = new Set(['glinet', 'peplink', 'cradlepoint']);
export const FIRST_POLL_MS = 5000;
const MIB = 1_048_576;

export interface ReporterSample {
  sim?: string;
  mode?: string;
  rsrp?: number;
  wan?: string;
  up?: boolean;
  dataMb?: number;
  sats?: number;
}

/** Whether `next` is worth sending after `last` was sent `elapsedMs` ago. */
export function shouldSendSample(last: ReporterSample | null, next: ReporterSample, elapsedMs: number, intervalMs: number): boolean {
  if (!last) return true;
  if (elapsedMs >= intervalMs) return true;
  if (elapsedMs < 60_000) return false;
  if (last.wan !== next.wan || last.up !== next.up || last.sim !== next.sim || last.mode !== next.mode) return true;
  if ((last.rsrp === undefined) !== (next.rsrp === undefined)) return true;
  if (last.rsrp !== undefined && next.rsrp !== undefined && Math.abs(last.rsrp - next.rsrp) >= 6) return true;
  if (next.dataMb !== undefined && next.dataMb - (last.dataMb ?? 0) >= 100) return true;
  return false;
}

/** Bytes counted since the first poll of this page, carried across a counter reset. */
export class DataCounter {
  private base: number | null = null;
  private last = 0;
  private carried = 0;

  add(bytes: number): number {
    if (this.base === null) this.base = bytes;
    else if (bytes < this.last) {
      this.carried += this.last - this.base;
      this.base = 0;
    }
    this.last = bytes;
    return Math.round((this.carried + bytes - this.base) / MIB);
  }
}

export function watchedRouters(devices: readonly DeviceRecord[]): DeviceRecord[] {
  return devices.filter(
    (d) => d.type === 'network_device' && d.enabled !== false && d.netManagedBy !== 'hub' && MODEM_VENDORS.has(String(d.netVendor)) && !!d.id,
  );
}

export function reporterSignature(routers: readonly DeviceRecord[]): string {
  return JSON.stringify(routers.map((r) => [r.id, r.netVendor, r.netHost, r.netPort, r.netPollSec, r.netDataUsage]));
}

export const pollIntervalMs = (r: DeviceRecord): number =>
  Math.max(60, typeof r.netPollSec === 'number' && r.netPollSec > 0 ? r.netPollSec : 300) * 1000;

export interface ModemReporterDeps {
  clock: Clock;
  devices(): DeviceRecord[];
  loadCredential(deviceId: string): Promise<RouterCredential>;
  driverFor?(vendor: unknown): RouterDriver | undefined;
  report(deviceId: string, event: string, fields: Record<string, ReportField>): Promise<boolean>;
  log(deviceId: string, entry: EventLogEntry): void;
}

interface RouterState {
  lastSent: ReporterSample | null;
  lastSentAt: number;
  counter: DataCounter;
  /** The previous poll failed (null before the first poll). */
  failed: boolean | null;
}

const NEEDS_PASSWORD = 'needs the router password again';

export class ModemReporter {
  private timers = new Map<string, TimerHandle>();
  private states = new Map<string, RouterState>();
  private signature: string | null = null;
  private generation = 0;
  private stopped = false;

  constructor(private readonly deps: ModemReporterDeps) {}

  /** Rebuilds the schedule when the watched routers changed (at start and on every settings change). */
  refresh(): void {
    if (this.stopped) return;
    const routers = watchedRouters(this.deps.devices());
    const signature = reporterSignature(routers);
    if (signature === this.signature) return;
    this.signature = signature;
    this.clearTimers();
    const generation = ++this.generation;
    for (const r of routers) this.schedule(r.id, FIRST_POLL_MS, generation);
  }

  stop(): void {
    this.stopped = true;
    this.generation++;
    this.clearTimers();
  }

  private clearTimers(): void {
    for (const t of this.timers.values()) this.deps.clock.clearTimeout(t);
    this.timers.clear();
  }

  private schedule(id: string, ms: number, generation: number): void {
    this.timers.set(
      id,
      this.deps.clock.setTimeout(() => {
        void this.poll(id, generation).finally(() => {
          if (generation !== this.generation) return;
          const router = watchedRouters(this.deps.devices()).find((r) => r.id === id);
          if (router) this.schedule(id, pollIntervalMs(router), generation);
        });
      }, ms),
    );
  }

  private stateOf(id: string): RouterState {
    let s = this.states.get(id);
    if (!s) {
      s = { lastSent: null, lastSentAt: 0, counter: new DataCounter(), failed: null };
      this.states.set(id, s);
    }
    return s;
  }

  /** One poll of one router (public for the tests that drive single polls). */
  async poll(id: string, generation = this.generation): Promise<void> {
    const router = watchedRouters(this.deps.devices()).find((r) => r.id === id);
    if (!router) return;
    const driver = (this.deps.driverFor ?? getRouterDriver)(router.netVendor);
    if (!driver?.login || !driver.readModem) return;
    const state = this.stateOf(id);
    const name = typeof router.name === 'string' && router.name !== '' ? router.name : 'Router';
    const current = () => generation === this.generation && !this.stopped;

    let modem: ModemStatus;
    let wan: WanStatus | null = null;
    let gps: GpsHealth | null = null;
    try {
      const credential = await this.deps.loadCredential(id);
      if (routerNeedsPassword(driver, credential)) throw new Error(NEEDS_PASSWORD);
      const session = await driver.login(router, credential);
      modem = await driver.readModem(session);
      wan = driver.readWan ? await driver.readWan(session).catch(() => null) : null;
      if (router.netProvidesGps === true && driver.readGpsHealth) gps = await driver.readGpsHealth(session).catch(() => null);
    } catch (e) {
      if (!current()) return;
      if (state.failed !== true) {
        const message = e instanceof Error && e.message ? e.message : 'could not be reached';
        this.deps.log(id, { ts: this.deps.clock.now(), type: 'warning', message: `${name}: ${message}` });
      }
      state.failed = true;
      return;
    }
    if (!current()) return;
    if (state.failed === true) this.deps.log(id, { ts: this.deps.clock.now(), type: 'info', message: `${name}: connection restored` });
    state.failed = false;

    const bytes = modem.txBytes !== undefined || modem.rxBytes !== undefined ? (modem.txBytes ?? 0) + (modem.rxBytes ?? 0) : undefined;
    const dataMb = bytes !== undefined ? state.counter.add(bytes) : undefined;
    const sample: ReporterSample = {
      sim: modem.sim,
      mode: modem.mode,
      rsrp: modem.rsrp,
      wan: wan?.wan,
      up: wan ? wan.up : modem.connected,
      dataMb: router.netDataUsage === false ? undefined : dataMb,
      sats: gps?.sats,
    };
    const now = this.deps.clock.now();
    if (!shouldSendSample(state.lastSent, sample, now - state.lastSentAt, pollIntervalMs(router))) return;
    const sent = await this.deps.report(id, 'modem.measurement', {
      rssi: modem.rssi,
      rsrp: modem.rsrp,
      rsrq: modem.rsrq,
      sinr: modem.sinr,
      mode: modem.mode,
      carrier: modem.carrier,
      sim: modem.sim,
      wan: sample.wan,
      up: sample.up === undefined ? undefined : sample.up ? 1 : 0,
      dataMb: sample.dataMb,
      sats: sample.sats,
    });
    if (sent && current()) {
      state.lastSent = sample;
      state.lastSentAt = now;
    }
  }
}
