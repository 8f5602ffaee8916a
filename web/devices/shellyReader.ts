// The readings of one Shelly sensor while its card is shown: the device itself over the
// LAN (desktop and mobile builds, when its address is known), else the Shelly cloud's
// device status, and between reads the reports the cloud's live document carries. A
// report is not shown within 20 s of a successful LAN read, so the fresher value is not
// replaced by an older report. Battery devices sleep between reports, so they are read
// once and then rely on their reports. The timing runs on an injected clock.

import { isBatterySensor } from '../core/alarm/index';
import type { Clock } from '../core/base/clock';
import type { DeviceRecord } from '../core/store/VehicleManager';
import { shellyStatusFromReport, type ShellyStatus } from './shellyReadings';
import { usableShellyStatus } from './shellyStatusStore';
import { isPlainObject as isRecord } from '../core/base/guards';

export const SHELLY_READ_INTERVAL_MS = 12_000;
/** A report arriving this soon after a good LAN read is older news and is not shown. */
export const LOCAL_READ_PRECEDENCE_MS = 20_000;

export type ReadingSource = 'local' | 'cloud';

export interface ShellyReadings {
  data: ShellyStatus | null;
  source: ReadingSource | null;
  at: number | null;
}

export const NO_READINGS: ShellyReadings = Object.freeze({ data: null, source: null, at: null });

export interface CloudAnswer {
  ok?: boolean;
  json(): Promise<unknown>;
}

export interface ShellyReaderDeps {
  clock: Clock;
  canDialLan(): boolean;
  /** `Shelly.GetStatus` on the device at `ip`, with the vessel's device password. */
  readLocal(ip: string): Promise<unknown>;
  /** GET of an https URL of the Shelly cloud. */
  fetchCloud(url: string): Promise<CloudAnswer>;
  /** `sh_server` and `sh_auth_key`. */
  shellyServer(): string;
  authKey(): string;
  /** The cloud's live document of the sensor; the callback gets its data or null. */
  subscribeReport(path: string, onDoc: (doc: Record<string, unknown> | null) => void): () => void;
}

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** The Shelly cloud's device-status URL, or null when the server or key is not set. */
export function shellyCloudStatusUrl(server: string, authKey: string, shellyId: string): string | null {
  const host = server.trim().replace(/^https?:\/\//i, '').replace(/\/+$/, '');
  if (!host || !authKey) return null;
  return `https://${host}/device/status?id=${encodeURIComponent(shellyId)}&auth_key=${encodeURIComponent(authKey)}`;
}

/**
 * Starts reading `record` on vessel `vid`; `onChange` receives each new state. Answers the
 * stop function; nothing reaches `onChange` after it was called.
 */
export function startShellyReader(
  record: Pick<DeviceRecord, 'role' | 'enabled'> & { shellyDeviceId?: unknown; localIp?: unknown; batteryPowered?: unknown },
  vid: string,
  intervalMs: number,
  deps: ShellyReaderDeps,
  onChange: (state: ShellyReadings) => void,
): () => void {
  const shellyId = text(record.shellyDeviceId);
  if (record.enabled === false || !shellyId || !vid) return () => {};
  const ip = text(record.localIp);
  const role = typeof record.role === 'string' ? record.role : '';
  let stopped = false;
  let lastLocalOk = Number.NEGATIVE_INFINITY;
  let timer: unknown = null;

  const emit = (state: ShellyReadings): void => {
    if (!stopped) onChange(state);
  };

  const stopReport = deps.subscribeReport(`vehicles/${vid}/sensorState/${shellyId}`, (doc) => {
    if (!doc || stopped) return;
    if (deps.clock.now() - lastLocalOk < LOCAL_READ_PRECEDENCE_MS) return;
    const at = typeof doc.at === 'number' && doc.at > 0 ? doc.at : null;
    emit({ data: shellyStatusFromReport(role, doc), source: 'cloud', at });
  });

  async function readLocal(): Promise<boolean> {
    if (!deps.canDialLan() || !ip) return false;
    try {
      const status = usableShellyStatus(await deps.readLocal(ip));
      if (!status || stopped) return false;
      lastLocalOk = deps.clock.now();
      emit({ data: status, source: 'local', at: lastLocalOk });
      return true;
    } catch {
      return false;
    }
  }

  async function readCloud(): Promise<void> {
    const url = shellyCloudStatusUrl(deps.shellyServer(), deps.authKey(), shellyId);
    if (!url) return;
    try {
      const answer = await deps.fetchCloud(url);
      if (answer.ok === false) return;
      const json = await answer.json();
      if (!isRecord(json) || json.isok !== true || !isRecord(json.data) || !isRecord(json.data.device_status)) return;
      emit({ data: json.data.device_status, source: 'cloud', at: deps.clock.now() });
    } catch {
      // Silent: the last good reading stays.
    }
  }

  async function readOnce(): Promise<void> {
    if (stopped) return;
    // The Shelly cloud serves as the fall-back when the device could not be read here.
    if (!(await readLocal()) && !stopped) await readCloud();
  }

  // Battery sensors sleep between reports: one read per mount, then their reports alone.
  const repeat = !isBatterySensor({ type: 'shelly_sensor', role: record.role, batteryPowered: record.batteryPowered });
  const tick = (): void => {
    timer = null;
    void readOnce().finally(() => {
      if (!stopped && repeat) timer = deps.clock.setTimeout(tick, intervalMs);
    });
  };
  tick();

  return () => {
    stopped = true;
    if (timer !== null) deps.clock.clearTimeout(timer);
    stopReport();
  };
}
