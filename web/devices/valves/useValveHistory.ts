// A valve's event log and hourly usage: kept in storage per valve, merged with the cloud's
// month documents (so another device's record shows here too), and rolled up to the cloud
// 10 s after the last change. The usage history and the cloud's documents go by the valve
// key (the gateway's id of the valve); the event log goes by the device record's id, which
// is what the other readers of device logs (the alerts screen, support bundles) look up.

import { useCallback, useEffect, useRef, useState } from 'react';

import { cloudWrite, isCloudWriteError } from '../../core/cloud/cloudClient';
import { cloudGetDoc } from '../../core/cloud/cloudRead';
import type { TimerHandle } from '../../core/base/clock';
import { WINDOW_EVENTS, announceSettingsUpdated, onWindowEvent } from '../../core/base/windowEvents';
import { getWebStorage, type StorageLike } from '../../core/base/webStorage';
import { appendEventLog, readEventLog, writeEventLog, type EventLogEntry } from './eventLog';
import {
  addUsage as addToHistory,
  historyDocPath,
  loadUsageHistory,
  mergeEvents,
  mergeUsage,
  readHistoryDoc,
  rollupBodies,
  rollupMonths,
  saveUsageHistory,
  type UsageHistory,
} from './usageHistory';
import { VALVE_KEYS, VALVE_TEXT, type LogType } from './valveConstants';
import type { Outcome } from '../../core/base/result';
import { devicesEnvironment } from '../devicesEnvironment';

export const ROLLUP_DEBOUNCE_MS = 10_000;
export const ROLLUP_PATH = '/api/history/rollup';
export const ROLLUP_RESET_PATH = '/api/history/rollup/reset';

const rollupTimers = new Map<string, TimerHandle>();

/** Sends the valve's last two months to the cloud, 10 s after the last change. */
export function scheduleRollup(valveKey: string, deviceId: string): void {
  const env = devicesEnvironment().valves;
  const vid = env.activeVid();
  if (!vid || env.isDemoVessel()) return;
  const id = `${vid}\n${valveKey}`;
  const previous = rollupTimers.get(id);
  if (previous !== undefined) env.clock.clearTimeout(previous);
  rollupTimers.set(
    id,
    env.clock.setTimeout(() => {
      rollupTimers.delete(id);
      void sendRollup(vid, valveKey, deviceId);
    }, ROLLUP_DEBOUNCE_MS),
  );
}

export async function sendRollup(vid: string, valveKey: string, deviceId: string): Promise<void> {
  const env = devicesEnvironment().valves;
  const storage = getWebStorage();
  const bodies = rollupBodies(vid, valveKey, loadUsageHistory(valveKey, storage), readEventLog(deviceId, storage), env.clock.now());
  for (const body of bodies) {
    try {
      await cloudWrite(ROLLUP_PATH, body, 'PUT', env.cloudOptions());
    } catch {
      // The next change schedules another roll-up.
    }
  }
}

export type ResetResult = Outcome<{ cloudDocsDeleted: number }, { cloudDocsDeleted: 0; code?: string }>;

/** Removes the valve's usage history here and, when signed in, its cloud documents. */
export async function resetUsageHistory(valveKey: string): Promise<ResetResult> {
  const env = devicesEnvironment().valves;
  const storage = getWebStorage();
  try {
    storage.removeItem(VALVE_KEYS.usageHistory + valveKey);
  } catch {
    // Nothing stored.
  }
  announceSettingsUpdated();
  if (!(await env.isSignedIn())) return { ok: true, cloudDocsDeleted: 0 };
  try {
    const answer = await cloudWrite<{ cloudDocsDeleted?: unknown }>(
      ROLLUP_RESET_PATH,
      { vid: env.activeVid(), deviceId: valveKey },
      'POST',
      env.cloudOptions(),
    );
    const n = Number(answer?.cloudDocsDeleted);
    return { ok: true, cloudDocsDeleted: Number.isFinite(n) ? n : 0 };
  } catch (e) {
    return {
      ok: false,
      cloudDocsDeleted: 0,
      error: e instanceof Error ? e.message : String(e),
      code: isCloudWriteError(e) ? e.code : undefined,
    };
  }
}

export interface UseValveHistoryResult {
  usageHistory: UsageHistory;
  setUsageHistory(next: UsageHistory): void;
  logs: EventLogEntry[];
  setLogs(next: EventLogEntry[]): void;
  addLog(type: LogType, message: string): void;
  addUsage(litres: number, at: number): void;
}

/**
 * Earlier versions kept a valve's log under its valve key. The list moves once to the device
 * id, merged with anything already there (same time and message counted once).
 */
export function moveValveEventLog(valveKey: string, deviceId: string, storage: StorageLike = getWebStorage()): void {
  if (!valveKey || !deviceId || valveKey === deviceId) return;
  let stored: string | null;
  try {
    stored = storage.getItem(VALVE_KEYS.eventLog + valveKey);
  } catch {
    return;
  }
  if (stored === null) return;
  const moved = readEventLog(valveKey, storage);
  const merged = mergeEvents(readEventLog(deviceId, storage), moved);
  writeEventLog(deviceId, merged, storage);
  try {
    storage.removeItem(VALVE_KEYS.eventLog + valveKey);
  } catch {
    // The old list stays; the next mount tries again and merges nothing twice.
  }
}

function initialLog(valveKey: string, deviceId: string, now: number): EventLogEntry[] {
  moveValveEventLog(valveKey, deviceId);
  const stored = readEventLog(deviceId);
  if (stored.length > 0) return stored;
  return appendEventLog(deviceId, { ts: now, type: 'info', message: VALVE_TEXT.logInitialized });
}

/** `valveKey` is the record's `linktapDeviceId` (else its id), `deviceId` the record's id. */
export function useValveHistory(valveKey: string, deviceId: string): UseValveHistoryResult {
  const [usageHistory, setHistoryState] = useState<UsageHistory>(() => loadUsageHistory(valveKey, getWebStorage()));
  const [logs, setLogsState] = useState<EventLogEntry[]>(() => initialLog(valveKey, deviceId, devicesEnvironment().valves.clock.now()));
  const keyRef = useRef(valveKey);
  keyRef.current = valveKey;
  const idRef = useRef(deviceId);
  idRef.current = deviceId;

  const setUsageHistory = useCallback((next: UsageHistory) => {
    saveUsageHistory(keyRef.current, next, getWebStorage());
    setHistoryState(next);
    scheduleRollup(keyRef.current, idRef.current);
  }, []);

  const setLogs = useCallback((next: EventLogEntry[]) => {
    writeEventLog(idRef.current, next);
    setLogsState(next.slice(0, 50));
    scheduleRollup(keyRef.current, idRef.current);
  }, []);

  const addLog = useCallback((type: LogType, message: string) => {
    const next = appendEventLog(idRef.current, { ts: devicesEnvironment().valves.clock.now(), type, message });
    setLogsState(next);
    scheduleRollup(keyRef.current, idRef.current);
  }, []);

  const addUsage = useCallback((litres: number, at: number) => {
    const storage = getWebStorage();
    const next = addToHistory(loadUsageHistory(keyRef.current, storage), at, litres);
    saveUsageHistory(keyRef.current, next, storage);
    setHistoryState(next);
    scheduleRollup(keyRef.current, idRef.current);
  }, []);

  // Storage is the record: a reset (or another screen's write) announces itself with
  // settings_updated, and the card then shows what storage holds.
  useEffect(
    () =>
      onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => {
        const storage = getWebStorage();
        const history = loadUsageHistory(keyRef.current, storage);
        setHistoryState((prev) => (JSON.stringify(prev) === JSON.stringify(history) ? prev : history));
        const log = readEventLog(idRef.current, storage);
        setLogsState((prev) => (JSON.stringify(prev) === JSON.stringify(log) ? prev : log));
      }),
    [],
  );

  // The cloud's copies of the previous and the current month, merged in once per valve.
  useEffect(() => {
    let cancelled = false;
    const env = devicesEnvironment().valves;
    void (async () => {
      if (!(await env.isSignedIn()) || cancelled) return;
      const vid = env.activeVid();
      if (!vid) return;
      let usage: UsageHistory = {};
      let events: EventLogEntry[] = [];
      for (const month of rollupMonths(env.clock.now())) {
        try {
          const snap = await cloudGetDoc(historyDocPath(vid, valveKey, month), env.cloudOptions());
          const m = readHistoryDoc(snap.data() as Record<string, unknown> | undefined);
          usage = { ...usage, ...m.usage };
          events = [...events, ...m.events];
        } catch {
          // A month that cannot be read is skipped.
        }
      }
      if (cancelled) return;
      const storage = getWebStorage();
      const local = loadUsageHistory(valveKey, storage);
      const merged = mergeUsage(local, usage);
      const changed = JSON.stringify(merged) !== JSON.stringify(local);
      if (changed) {
        saveUsageHistory(valveKey, merged, storage);
        setHistoryState(merged);
      }
      const log = readEventLog(deviceId, storage);
      const mergedLog = mergeEvents(log, events);
      if (mergedLog.length !== log.length || mergedLog.some((e, i) => e !== log[i])) {
        writeEventLog(deviceId, mergedLog, storage);
        setLogsState(mergedLog);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [valveKey, deviceId]);

  return { usageHistory, setUsageHistory, logs, setLogs, addLog, addUsage };
}
