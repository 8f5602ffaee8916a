// The live state of one sensor card: the reader (LAN hosts in turn, then the Shelly cloud,
// and the cloud's live report), the stored last status and each `shelly_status` event for
// this device, all applied alike — data, source and time, the Wi-Fi signal, the trend of
// the last 40 values and, for a flood sensor, when it last turned wet or dry. After a LAN
// read it keeps the device's report hooks current (sensorHookUpkeep.ts). Switch control
// goes to the card's first host. Nothing reaches the card after it stopped.

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { isPlainObject as isRecord, messageOf } from '../../core/base/guards';
import { startShellyReader, type ReaderFailure, type ShellyReaderDeps, type ShellyReaderControl, type ReadingSource } from './shellyReader';
import type { SettingsReader, ShellyStatus } from './shellyReadings';
import { shellyRssi, shellyStatusFromReport } from './shellyReadings';
import { switchChannelOf } from './shellySetup';
import type { StoredShellyStatus } from './shellyStatusStore';
import { ensureReportTarget, rearmLocalHooks, type HookUpkeepDeps } from './sensorHookUpkeep';
import { floodWet, isBatteryCard, mainsReadEveryMs, readFailureText, sensorHosts, trendValueOf } from './sensorCardModel';

export const TREND_POINTS = 40;

export interface SensorCardState {
  data: ShellyStatus | null;
  source: ReadingSource | null;
  error: string | null;
  updatedAt: number | null;
  trend: number[];
  rssi: { value: number; at: number } | null;
  floodChangedAt: number | null;
  lastReport: { event: string; at: number } | null;
  lastLocalReadAt: number | null;
  switching: boolean;
}

export const EMPTY_CARD: SensorCardState = Object.freeze({
  data: null,
  source: null,
  error: null,
  updatedAt: null,
  trend: [],
  rssi: null,
  floodChangedAt: null,
  lastReport: null,
  lastLocalReadAt: null,
  switching: false,
}) as SensorCardState;

export interface SensorCardDeps {
  reader: ShellyReaderDeps;
  upkeep: HookUpkeepDeps;
  lanBuild: boolean;
  desktopShell: boolean;
  /** The iPhone and iPad builds (their own wording of a failed read). */
  ios: boolean;
  storage: SettingsReader;
  readStored(shellyId: string): StoredShellyStatus | null;
  /** Each `shelly_status` window event; answers the unsubscribe function. */
  onShellyStatus(listener: (detail: { deviceId?: unknown; status?: unknown }) => void): () => void;
  setSwitch(host: string, channel: number, on: boolean): Promise<unknown>;
  updateDevice(id: string, fields: Partial<DeviceRecord>): void;
  /** The record as stored now (its hook fields change while the card is shown). */
  recordNow(id: string): DeviceRecord | null;
}

export interface SensorCardControl {
  stop(): void;
  /** The 🔄 button: a read now. */
  readNow(): Promise<void>;
  /** Switches the relay and reads the device again; a failure becomes the card's error. */
  setSwitch(on: boolean): Promise<void>;
  hosts: readonly string[];
}

/**
 * The card of a demo device: what its demo reading stands for, as though the cloud had just
 * reported it (a demo device has no other source).
 */
export function demoCardState(record: DeviceRecord, reading: { doc: Readonly<Record<string, unknown>> | null; at: number }): SensorCardState {
  if (!reading.doc) return EMPTY_CARD;
  return { ...EMPTY_CARD, trend: [], data: shellyStatusFromReport(record.role, reading.doc), source: 'cloud', updatedAt: reading.at };
}

const DOTTED_QUAD = /^(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)$/;
const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

export function startSensorCard(
  record: DeviceRecord,
  vid: string,
  deps: SensorCardDeps,
  onChange: (state: SensorCardState) => void,
): SensorCardControl {
  const now = () => deps.reader.clock.now();
  const shellyId = text(record.shellyDeviceId);
  const battery = isBatteryCard(record);
  const hosts = sensorHosts(record, { lanBuild: deps.lanBuild, desktopShell: deps.desktopShell });
  let state: SensorCardState = { ...EMPTY_CARD, trend: [] };
  let stopped = false;
  const takenIps = new Set<string>();

  const set = (patch: Partial<SensorCardState>): void => {
    if (stopped) return;
    state = { ...state, ...patch };
    onChange(state);
  };

  function apply(data: ShellyStatus, source: ReadingSource, at: number | null): void {
    if (stopped) return;
    const time = at ?? now();
    const patch: Partial<SensorCardState> = { data, source, updatedAt: time, error: null };
    const rssi = shellyRssi(data);
    if (rssi !== null) patch.rssi = { value: rssi, at: time };
    if (source === 'local') {
      // A status without a time of its own was just read.
      const readAt = at ?? now();
      reader.noteLocalRead(readAt);
      patch.lastLocalReadAt = reader.lastLocalReadAt();
    }
    const value = trendValueOf(record, data, deps.storage);
    if (value !== null) patch.trend = [...state.trend, value].slice(-TREND_POINTS);
    if (record.role === 'Flood Sensor') {
      const before = floodWet(state.data);
      const after = floodWet(data);
      if (before !== null && after !== null && before !== after) patch.floodChangedAt = time;
    }
    set(patch);
  }

  function onReport(doc: Record<string, unknown>): void {
    const at = typeof doc.at === 'number' && doc.at > 0 ? doc.at : now();
    if (typeof doc.event === 'string' && doc.event !== '') set({ lastReport: { event: doc.event, at } });
    const ip = text(doc.ip);
    const current = deps.recordNow(record.id) ?? record;
    if (DOTTED_QUAD.test(ip) && ip !== text(current.localIp) && !takenIps.has(ip)) {
      takenIps.add(ip);
      deps.updateDevice(record.id, { localIp: ip });
    }
  }

  async function afterLocalRead(host: string): Promise<void> {
    if (battery && deps.desktopShell) await rearmLocalHooks(deps.recordNow(record.id) ?? record, vid, host, deps.upkeep);
    if (!stopped) await ensureReportTarget(deps.recordNow(record.id) ?? record, vid, host, deps.upkeep);
  }

  function onFailure(failure: ReaderFailure): void {
    // The cloud's own report stays shown as it is; a mains card says why it has nothing
    // fresh, a battery card (asleep, as a rule) says so once it has nothing to show.
    if (state.source === 'cloud' && !battery) return;
    if (battery && state.data) return;
    set({ error: readFailureText(failure, deps.ios) });
  }

  const reader: ShellyReaderControl = startShellyReader(
    record,
    vid,
    mainsReadEveryMs(hosts),
    deps.reader,
    (r) => {
      if (r.data) apply(r.data, r.source ?? 'cloud', r.at);
    },
    {
      hosts,
      onReport,
      onLocalRead: (host) => void afterLocalRead(host),
      onFailure,
    },
  );

  if (shellyId && record.enabled !== false) {
    const stored = deps.readStored(shellyId);
    if (stored && !state.data) apply(stored.status, 'local', stored.at);
  }
  const stopStatus = deps.onShellyStatus((detail) => {
    if (!shellyId || detail.deviceId !== shellyId || !isRecord(detail.status)) return;
    apply(detail.status, 'local', null);
  });

  return {
    hosts,
    stop() {
      stopped = true;
      reader();
      stopStatus();
    },
    readNow: () => reader.readNow(),
    async setSwitch(on: boolean) {
      const host = hosts[0];
      if (!host || state.switching) return;
      set({ switching: true });
      try {
        await deps.setSwitch(host, switchChannelOf(record.switchChannel), on);
        set({ switching: false });
        await reader.readNow();
      } catch (e) {
        set({ switching: false, error: messageOf(e) });
      }
    },
  };
}
