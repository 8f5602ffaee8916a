// The readings of one Shelly sensor while its card is shown: the device itself over the
// LAN (desktop and mobile builds, when its address is known), else the Shelly cloud's
// device status, and between reads the reports the cloud's live document carries. A
// report is not shown within 20 s of a successful LAN read, so the fresher value is not
// replaced by an older report. Battery devices sleep between reports, so they are read
// once and then rely on their reports. The timing runs on an injected clock.

import { isBatterySensor } from '../../core/alarm/index';
import type { Clock } from '../../core/base/clock';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { shellyStatusFromReport, type ShellyStatus } from './shellyReadings';
import { usableShellyStatus } from './shellyStatusStore';
import { isPlainObject as isRecord } from '../../core/base/guards';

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

export type ReaderFailure = 'lan' | 'cloud';

/** What a sensor card adds to the plain reader. */
export interface ShellyReaderOptions {
  /** The LAN hosts tried in turn (default: the record's `localIp`). */
  hosts?: readonly string[];
  /** How long between reads of a mains device; null reads once (default: `intervalMs`). */
  repeatMs?: number | null;
  /** Every document of the cloud's live report, before the local-read precedence is judged. */
  onReport?(doc: Record<string, unknown>): void;
  /** After a LAN read was applied, with the host that answered. */
  onLocalRead?(host: string, status: ShellyStatus): void;
  /** A read found nothing: no LAN host answered and no Shelly cloud is set ("lan"), or the cloud failed too ("cloud"). */
  onFailure?(failure: ReaderFailure): void;
}

/** The reader's handle: calling it stops the reader. */
export interface ShellyReaderControl {
  (): void;
  /** Reads at once (the card's 🔄), outside the schedule. */
  readNow(): Promise<void>;
  /** A LAN status that reached the card some other way (a local event) counts as a read at `at`. */
  noteLocalRead(at: number): void;
  /** When the device was last read on the LAN (ms), or null. */
  lastLocalReadAt(): number | null;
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
  options: ShellyReaderOptions = {},
): ShellyReaderControl {
  let stopped = false;
  let lastLocalOk = Number.NEGATIVE_INFINITY;
  let timer: unknown = null;
  const control = Object.assign(
    () => {
      stopped = true;
      if (timer !== null) deps.clock.clearTimeout(timer);
      stopReport();
    },
    {
      readNow: () => readOnce(),
      noteLocalRead: (at: number) => {
        lastLocalOk = Math.max(lastLocalOk, at);
      },
      lastLocalReadAt: () => (Number.isFinite(lastLocalOk) ? lastLocalOk : null),
    },
  );
  let stopReport: () => void = () => {};

  const shellyId = text(record.shellyDeviceId);
  if (record.enabled === false || !shellyId || !vid) {
    stopped = true;
    return control;
  }
  const hosts = [...new Set((options.hosts ?? [text(record.localIp)]).map(text).filter(Boolean))];
  const role = typeof record.role === 'string' ? record.role : '';

  const emit = (state: ShellyReadings): void => {
    if (!stopped) onChange(state);
  };

  stopReport = deps.subscribeReport(`vehicles/${vid}/sensorState/${shellyId}`, (doc) => {
    if (!doc || stopped) return;
    options.onReport?.(doc);
    if (stopped || deps.clock.now() - lastLocalOk < LOCAL_READ_PRECEDENCE_MS) return;
    const at = typeof doc.at === 'number' && doc.at > 0 ? doc.at : null;
    emit({ data: shellyStatusFromReport(role, doc), source: 'cloud', at });
  });

  const lanHosts = (): string[] => (deps.canDialLan() ? hosts : []);
  const cloudUrl = (): string | null => shellyCloudStatusUrl(deps.shellyServer(), deps.authKey(), shellyId);

  async function readLocal(): Promise<boolean> {
    for (const host of lanHosts()) {
      try {
        const status = usableShellyStatus(await deps.readLocal(host));
        if (stopped) return true;
        if (!status) continue;
        lastLocalOk = deps.clock.now();
        emit({ data: status, source: 'local', at: lastLocalOk });
        options.onLocalRead?.(host, status);
        return true;
      } catch {
        // The next host may answer.
      }
    }
    return false;
  }

  async function readCloud(url: string): Promise<boolean> {
    try {
      const answer = await deps.fetchCloud(url);
      if (answer.ok === false) return false;
      const json = await answer.json();
      if (!isRecord(json) || json.isok !== true || !isRecord(json.data) || !isRecord(json.data.device_status)) return false;
      emit({ data: json.data.device_status, source: 'cloud', at: deps.clock.now() });
      return true;
    } catch {
      return false;
    }
  }

  async function readOnce(): Promise<void> {
    if (stopped) return;
    if (await readLocal()) return;
    if (stopped) return;
    // The Shelly cloud serves as the fall-back when the device could not be read here.
    const url = cloudUrl();
    if (url) {
      if (!(await readCloud(url)) && !stopped) options.onFailure?.('cloud');
    } else if (lanHosts().length > 0) {
      options.onFailure?.('lan');
    }
  }

  // Nothing to ask (no LAN host here and no Shelly cloud): the card shows reports alone.
  if (lanHosts().length === 0 && !cloudUrl()) return control;

  // Battery sensors sleep between reports: one read per mount, then their reports alone.
  const battery = isBatterySensor({ type: 'shelly_sensor', role: record.role, batteryPowered: record.batteryPowered });
  const every = battery ? null : options.repeatMs === undefined ? intervalMs : options.repeatMs;
  const tick = (): void => {
    timer = null;
    void readOnce().finally(() => {
      if (!stopped && every !== null) timer = deps.clock.setTimeout(tick, every);
    });
  };
  tick();

  return control;
}
